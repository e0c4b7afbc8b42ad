"""The release's .rpm packages, read without installing them: the header with
rpm's own Python module, as rpm and dnf read it, and the payload unpacked by
rpm2cpio and cpio in the tree's tests/packages/rpm.<arch>.unpacked, where
the bill's check reads its program.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_rpm.py \
      --build build/release [--arch ARCH]
"""

import email.utils
import os
import shutil
import stat

import pytest
import rpm
from debian.debian_support import Version
from license_expression import get_spdx_licensing

from conftest import run
from package_files import archive, digest, gzip_9n, linked_packages, links_held, unpacked

DOC = "/usr/share/doc/hello-static"
LICENCES = "/usr/share/licenses/hello-static"
# Its files in rpm's order, each with its mode and its flag: a licence (l),
# a document (d) or neither.
FILES = [
    ("/usr/bin/hello", "-rwxr-xr-x", ""),
    (DOC, "drwxr-xr-x", ""),
    (f"{DOC}/CHANGELOG.md", "-rw-r--r--", "d"),
    (f"{DOC}/README.md", "-rw-r--r--", "d"),
    (f"{DOC}/hello.cdx.json", "-rw-r--r--", "d"),
    (LICENCES, "drwxr-xr-x", ""),
    (f"{LICENCES}/LICENSE", "-rw-r--r--", "l"),
    (f"{LICENCES}/THIRD-PARTY-NOTICES", "-rw-r--r--", "l"),
    ("/usr/share/man/man1/hello.1.gz", "-rw-r--r--", "d"),
]
# The Fedora package that bundles what each Debian package holds: musl, and
# GCC's runtime, which Fedora calls libgcc.
FEDORA = {"musl": "musl", "libgcc": "libgcc"}


@pytest.fixture
def package_file(build, release, target, rpm_arch):
    """The package file; `target` is the record that has `rpm_arch`."""
    path = build / f"hello-static-{release.version}-1.{rpm_arch}.rpm"
    if not path.is_file():
        pytest.fail(f"no {path}: the release makes it", pytrace=False)
    return path


@pytest.fixture
def header(package_file):
    # Read, not verified: the signed release's tests check its signatures.
    transactions = rpm.TransactionSet()
    transactions.setVSFlags(rpm._RPMVSF_NOSIGNATURES | rpm._RPMVSF_NODIGESTS)
    with open(package_file, "rb") as handle:
        return transactions.hdrFromFdno(handle.fileno())


@pytest.fixture
def shipped(build, release, target):
    return archive(build, release, target)


@pytest.fixture
def tree(build, package_file, rpm_arch):
    into = unpacked(build, "rpm", rpm_arch)
    shutil.rmtree(into, ignore_errors=True)
    into.mkdir(parents=True)
    # rpm keeps a database in ~/.rpmdb for a user who is not root, even to
    # read a package file: a folder of this check's own stands in for HOME.
    home = into.parent / f"rpm.{rpm_arch}.home"
    home.mkdir(exist_ok=True)
    payload = into.parent / f"rpm.{rpm_arch}.cpio"
    payload.write_bytes(run(["rpm2cpio", package_file], env=dict(os.environ, HOME=str(home))).stdout)
    with open(payload, "rb") as stream:
        run(["cpio", "--extract", "--make-directories", "--quiet"], cwd=into, stdin=stream)
    payload.unlink()
    return into


def test_header_names_the_release(header, release, rpm_arch):
    assert header[rpm.RPMTAG_NAME] == "hello-static"
    assert header[rpm.RPMTAG_VERSION] == release.version
    assert header[rpm.RPMTAG_RELEASE] == "1"
    assert header[rpm.RPMTAG_ARCH] == rpm_arch
    epoch = release.epoch
    assert header[rpm.RPMTAG_BUILDTIME] == epoch
    # A fixed host, so that two builds make the same bytes.
    assert header[rpm.RPMTAG_BUILDHOST] == "reproducible"
    name, address = email.utils.parseaddr(header[rpm.RPMTAG_PACKAGER])
    assert name and "@" in address, f"its Packager '{header[rpm.RPMTAG_PACKAGER]}'"
    group = header[rpm.RPMTAG_GROUP]
    assert group[:1].isupper(), f"its Group is '{group}'"


def test_changelog_entry_is_of_the_release_day(header, release):
    # rpm dates an entry at noon, UTC, of the day it names.
    epoch = release.epoch
    noon = epoch - epoch % 86400 + 43200
    assert header[rpm.RPMTAG_CHANGELOGTIME] == [noon]


def test_summary_and_url_are_the_projects(header):
    assert header[rpm.RPMTAG_SUMMARY] == "Greets, echoes its first argument and waits for Enter"
    url = header[rpm.RPMTAG_URL]
    assert url.startswith(("https://", "http://")) and " " not in url, f"its URL is '{url}'"
    assert url.endswith("/hello")


def test_summary_and_url_follow_the_release(header, release):
    assert header[rpm.RPMTAG_SUMMARY] == release.data["description"]
    assert header[rpm.RPMTAG_URL] == release.data["homepage"]


def test_licence_names_each_licence_the_program_holds(header, rpm_arch):
    # hello's licence, musl's and GCC's runtime's; on 32-bit ARM, musl's
    # memcpy is The Android Open Source Project's, under BSD-2-Clause.
    want = "MIT AND GPL-3.0-or-later WITH GCC-exception-3.1"
    if rpm_arch.startswith("armv"):
        want += " AND BSD-2-Clause"
    licensing = get_spdx_licensing()
    got = header[rpm.RPMTAG_LICENSE]
    same = licensing.is_equivalent(licensing.parse(got, validate=True, strict=True), want)
    assert same, f"its licence is '{got}', not '{want}'"
    assert len(got.split(" AND ")) == len(want.split(" AND ")), f"'{got}' names one twice"


def test_requires_only_rpms_own_features(header):
    # No loader, no library, no shell: a static program needs nothing.
    needs = list(zip(header[rpm.RPMTAG_REQUIRENAME], header[rpm.RPMTAG_REQUIREFLAGS]))
    assert needs, "it requires nothing, not even rpm's own features: rpm always names some"
    others = [name for name, flags in needs
              if not (flags & rpm.RPMSENSE_RPMLIB and name.startswith("rpmlib("))
              or flags & (rpm.RPMSENSE_LESS | rpm.RPMSENSE_EQUAL | rpm.RPMSENSE_GREATER)
              != rpm.RPMSENSE_LESS | rpm.RPMSENSE_EQUAL]
    assert others == [], f"it requires {others}, which a static program does not need"


def test_conflicts_with_hello_and_obsoletes_nothing(header):
    conflicts = list(zip(header[rpm.RPMTAG_CONFLICTNAME], header[rpm.RPMTAG_CONFLICTVERSION]))
    assert conflicts == [("hello", "")]
    assert header[rpm.RPMTAG_OBSOLETENAME] == []


def provided(header):
    return sorted(zip(header[rpm.RPMTAG_PROVIDENAME], header[rpm.RPMTAG_PROVIDEVERSION]))


def test_provides_itself_and_what_it_bundles(header, release, target):
    # Fedora's guidelines ask a package that bundles a library to say so:
    # bundled(NAME) at the library's upstream version, for each Debian
    # package the link took from.
    bundled = set()
    for linked in linked_packages(target.manifest["map"]):
        fedora = [FEDORA[prefix] for prefix in FEDORA if linked.package.startswith(prefix)]
        assert fedora, f"the program links {linked.package}, which this check names no Fedora package for"
        bundled.add((f"bundled({fedora[0]})", Version(linked.version).upstream_version))
    own = {name for name, version in provided(header)
           if name == "hello-static" or name.startswith("hello-static(")}
    others = [entry for entry in provided(header) if entry[0] not in own]
    assert others == sorted(bundled)
    for name, version in provided(header):
        if name in own:
            assert version == f"{release.version}-1", f"it provides {name} = {version}"


def test_provides_bundled_musl_and_libgcc(header):
    names = [name for name, _ in provided(header) if name.startswith("bundled(")]
    assert names == ["bundled(libgcc)", "bundled(musl)"]


def test_files_owned_by_root_with_modes_and_flags(header, release):
    epoch = release.epoch
    files = []
    for entry in rpm.files(header):
        flag = ("l" if entry.fflags & rpm.RPMFILE_LICENSE
                else "d" if entry.fflags & rpm.RPMFILE_DOC else "")
        files.append((entry.name, stat.filemode(entry.mode), flag))
        assert (entry.user, entry.group) == ("root", "root"), (
            f"{entry.name} is owned by {entry.user}:{entry.group}, not root:root")
        assert entry.mtime <= epoch, (
            f"{entry.name} is dated {entry.mtime}, after the release's {epoch}")
    assert files == FILES


def test_program_and_bill_are_the_archives(tree, shipped):
    assert digest(tree / "usr/bin/hello") == digest(shipped.program), (
        f"its /usr/bin/hello is not the archive's program {shipped.program}")
    assert digest(tree / DOC.lstrip("/") / "hello.cdx.json") == digest(shipped.bill), (
        f"its {DOC}/hello.cdx.json is not the download's bill {shipped.bill}")


def test_manual_page_is_the_archives_compressed_by_gzip_9n(tree, shipped):
    assert gzip_9n(tree / "usr/share/man/man1/hello.1.gz") == shipped.man.read_bytes(), (
        f"its manual page is not {shipped.man}")


@pytest.mark.parametrize("paper", [f"{LICENCES}/LICENSE", f"{LICENCES}/THIRD-PARTY-NOTICES",
                                   f"{DOC}/CHANGELOG.md"])
def test_papers_are_those_of_its_programs_archive(tree, shipped, paper):
    # Each package carries the notices of the program it holds. (Its README
    # differs by its licence links, which the next test reads.)
    name = paper.rsplit("/", 1)[1]
    assert digest(tree / paper.lstrip("/")) == digest(shipped.papers / name), (
        f"its {paper} is not {shipped.papers / name}, its program's archive's")


def test_readme_links_files_it_holds(tree):
    targets = links_held(tree, f"{DOC}/README.md")
    assert f"{LICENCES}/LICENSE" in targets, (
        f"its README does not link the licence as {LICENCES}/LICENSE")
