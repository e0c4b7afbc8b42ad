"""A download's own bill, share/doc/hello/hello.cdx.json (hello.cdx.json
in a Windows zip), of its program as the download holds it: in a release,
read from the target's archive; outside one, from the target's install in
tests/<target>-installed. It keeps every rule of bill_rules.py, and its
program is the same component, by its bom-ref, as in the tree's bill.

  pytest tests/checks/test_download_bom.py --build TREE --target NAME
"""

import json
import posixpath

import pytest

from bill import File, bill_of, is_release as _is_release, member_of_archive, tree_bill_of
from bill_rules import *  # noqa: F401,F403 (the rules, collected here as this bill's tests)


@pytest.fixture(scope="session")
def download(targets):
    if len(targets) != 1:
        pytest.fail(f"a download's bill is checked for one --target, not {len(targets)}", pytrace=False)
    return targets[0]


def _read(build, request, target, installed):
    """The bytes of `installed`, a path inside the download of `target`,
    and where they were read."""
    if _is_release(build):
        release = request.getfixturevalue("release")
        archive = build / f"{release.project}-{release.version}-{target.name}.{target.record['archive']}"
        member = posixpath.normpath(f"{release.project}-{release.version}-{target.name}/{installed}")
        return member_of_archive(archive, member), f"{archive.name}:{member}"
    path = build / "tests" / f"{target.name}-installed" / installed
    return path.read_bytes(), path


@pytest.fixture(scope="session")
def bill(build, request, download):
    data, where = _read(build, request, download, download.manifest["installed_bom"])
    return bill_of(where, json.loads(data))


@pytest.fixture(scope="session")
def epoch(build, request):
    # Outside a release, dated as the environment of its install says.
    return request.getfixturevalue("release").epoch if _is_release(build) else None


@pytest.fixture(scope="session")
def programs(build, request, download):
    installed = download.manifest["installed"]
    data, _ = _read(build, request, download, installed)
    return {download.name: File.of(posixpath.basename(installed), data)}


@pytest.fixture(scope="session")
def described():
    return []


@pytest.fixture(scope="session")
def tree_bill(build, request):
    return tree_bill_of(build, request)


def test_program_has_the_bom_ref_it_has_in_the_tree_bill(target, bill, program, tree_bill):
    here = [part.get("bom-ref") for part in bill.with_sha256(program.sha256)]
    there = [part.get("bom-ref") for part in tree_bill.with_sha256(program.sha256)]
    assert here[:1] == there[:1] and here, \
        f"the program of {target.name} is {here} in {bill.path}, and {there} in {tree_bill.path}"
