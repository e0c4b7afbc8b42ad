"""The bill of materials of a tree: a release's hello-<version>.cdx.json,
or outside a release the one that the test bom.write makes of the programs
as built (tests/hello-<version>.cdx.json, dated 1970). It keeps every rule
of bill_rules.py, for every program; in a release, every program as its
archive holds it. test_release_bom.py checks the release's own files in it.
"""

import posixpath
from pathlib import Path

import pytest

from bill import File, component_of_file, is_release as _is_release, member_of_archive, tree_bill_of
from bill_rules import *  # noqa: F401,F403 (the rules, collected here as this bill's tests)


def release_files(build, release, targets):
    """The release's files that its bill must describe, named as a reader
    expects them: each target's archive, hello-<version>-<target>.<tar.gz or
    zip>, and a Windows target's installer, .msi; each .deb and .rpm of a
    record's architectures, hello-static with the revision 1; the container
    image, hello-<version>-oci.tar."""
    stem = f"{release.project}-{release.version}"
    files = []
    for target in targets:
        files.append(build / f"{stem}-{target.name}.{target.record['archive']}")
        if target.system == "Windows":
            files.append(build / f"{stem}-{target.name}.msi")
        for arch in target.record.get("deb") or ():
            files.append(build / f"{release.project}-static_{release.version}-1_{arch}.deb")
        for arch in target.record.get("rpm") or ():
            files.append(build / f"{release.project}-static-{release.version}-1.{arch}.rpm")
    if any(target.system == "Linux" for target in targets):
        files.append(build / f"{stem}-oci.tar")
    return files


def program_in_archive(archive, release, target, installed):
    """The program of `target`, as its archive holds it under `installed`."""
    member = posixpath.normpath(f"{release.project}-{release.version}-{target.name}/{installed}")
    return File.of(Path(installed).name, member_of_archive(archive, member))


@pytest.fixture(scope="session")
def bill(build, request):
    return tree_bill_of(build, request)


@pytest.fixture(scope="session")
def epoch(build, request):
    return request.getfixturevalue("release").epoch if _is_release(build) else 0


@pytest.fixture(scope="session")
def programs(build, targets, request):
    if not _is_release(build):
        return {target.name: File.of(target.program.name, target.program.read_bytes()) for target in targets}
    release = request.getfixturevalue("release")
    return {target.name: program_in_archive(
                build / f"{release.project}-{release.version}-{target.name}.{target.record['archive']}",
                release, target, target.manifest["installed"])
            for target in targets}


@pytest.fixture(scope="session")
def described(build, targets, bill, request):
    """The bom-refs of the release's own files, each found by its digests."""
    if not _is_release(build):
        return []
    release = request.getfixturevalue("release")
    return [component_of_file(bill, path)["bom-ref"] for path in release_files(build, release, targets)]
