"""The release's build information, <project>-<version>.buildinfo, as whoever
rebuilds the release reads it: with Debian's parser, python3-debian's
BuildInfo, in Debian's format (deb-buildinfo(5)). One stanza with dpkg's
fields in dpkg's order; the .deb packages' name, version and architectures;
every file the sums list but the source archive and itself, by MD5, SHA-1,
SHA-256 and size; this machine's architecture and dpkg's vendor; the
release's time as RFC 5322 dates it; what taints the build, as dpkg itself
says it here; SOURCE_DATE_EPOCH alone in the environment; and its packages,
each installed here at the version it gives, in name order, the compilers,
C libraries and tools that make each download among them, and none of those
that only test them.
"""

import hashlib
import re
import shutil
from datetime import datetime, timezone
from email.utils import format_datetime

import pytest
from debian import deb822, debfile

from conftest import run, unavailable

# dpkg-genbuildinfo's fields, in its order; Build-Tainted-By only where
# something taints the build.
FIELDS_BEFORE_TAINT = ["Format", "Source", "Binary", "Architecture", "Version", "Checksums-Md5",
                       "Checksums-Sha1", "Checksums-Sha256", "Build-Origin", "Build-Architecture",
                       "Build-Date"]
FIELDS_AFTER_TAINT = ["Installed-Build-Depends", "Environment"]

# What a reader expects the packages to hold, whatever the build found: for
# each Linux CPU, musl and its cross compiler's parts; for Windows,
# mingw-w64's; and the tools that pack and date the downloads. A package of
# the build machine's own architecture has no :arch; this machine is amd64.
# Each is a package name, or a pattern where the name holds GCC's version.
MAKES_THE_DOWNLOADS = [
    "musl-dev", "musl-dev:arm64", "musl-dev:armel", "musl-dev:i386", "musl-dev:ppc64el",
    "musl-dev:s390x",
    "binutils-aarch64-linux-gnu", "binutils-arm-linux-gnueabi", "binutils-i686-linux-gnu",
    "binutils-powerpc64le-linux-gnu", "binutils-s390x-linux-gnu", "binutils-x86-64-linux-gnu",
    r"g\+\+-[0-9]+-aarch64-linux-gnu", r"g\+\+-[0-9]+-arm-linux-gnueabi",
    r"g\+\+-[0-9]+-i686-linux-gnu", r"g\+\+-[0-9]+-powerpc64le-linux-gnu",
    r"g\+\+-[0-9]+-s390x-linux-gnu", r"g\+\+-[0-9]+",
    "libgcc-[0-9]+-dev-arm64-cross", "libgcc-[0-9]+-dev-armel-cross",
    "libgcc-[0-9]+-dev-i386-cross", "libgcc-[0-9]+-dev-ppc64el-cross",
    "libgcc-[0-9]+-dev-s390x-cross", "libgcc-[0-9]+-dev",
    r"g\+\+-mingw-w64-i686-posix", r"g\+\+-mingw-w64-x86-64-posix", "gcc-mingw-w64-i686-posix",
    "binutils-mingw-w64-i686", "binutils-mingw-w64-x86-64", "mingw-w64-i686-dev",
    "mingw-w64-x86-64-dev", "mingw-w64-common",
    "cmake", "cmake-data", "ninja-build", "tar", "gzip", "zip", "git", "coreutils", "dpkg", "rpm",
    "base-files", "libc6",
]
# What makes the installers' bytes: wixl and msitools' msibuild, their
# libraries (libmsi, libgcab), and faketime with the library it preloads
# into them, which stops their clock at the release's time. And what runs
# the release program, which writes the notices, bills and packages'
# control data: Python and Debian's modules it imports. Patterns where a
# name holds a version or a t64 of Debian's time_t move.
MAKES_THE_INSTALLERS_AND_RUNS_THE_RELEASE = [
    "wixl", "msitools", r"libmsi[0-9]+(t64)?", r"libgcab-1\.0-0(t64)?", "faketime", "libfaketime",
    "python3-debian", "python3-license-expression", "python3-boolean",
    r"python3\.[0-9]+-minimal", r"libpython3\.[0-9]+-stdlib",
]
# Packages whose modules a site folder's .pth file loads at Python's
# start-up, whatever program runs: the release program uses none of them.
LOADED_AT_START_UP = ["python3-setuptools", "python3-matplotlib"]
# Packages that run or check the downloads and make no byte of them.
ONLY_TEST = ["qemu-user", "wine", "wine32", "wine64", "nodejs", "npm", "unzip", "libgtest-dev",
             "mandoc", "shellcheck", "clang-format"]

# The reasons dpkg gives for a tainted build (deb-buildinfo(5)).
TAINT_REASONS = {"merged-usr-via-aliased-dirs", "usr-local-has-configs", "usr-local-has-includes",
                 "usr-local-has-libraries", "usr-local-has-programs",
                 "can-execute-cross-built-programs"}


@pytest.fixture(scope="module")
def path(build, release):
    path = build / f"{release.project}-{release.version}.buildinfo"
    if not path.is_file():
        pytest.fail(f"the release has no {path.name}", pytrace=False)
    return path


@pytest.fixture(scope="module")
def info(path):
    with open(path, encoding="utf-8") as file:
        return deb822.BuildInfo(file)


@pytest.fixture(scope="module")
def listed(build, release):
    """The files the release's sums list, in their order."""
    sums = build / f"{release.project}-{release.version}-sha256sums.txt"
    # sha256sum's lines: 64 hex digits, two blanks, the name.
    return [line[66:] for line in sums.read_text(encoding="utf-8").splitlines()]


@pytest.fixture(scope="module")
def build_arch():
    return run(["dpkg", "--print-architecture"]).stdout.decode().strip()


def _field_lines(info, name):
    return [line.strip() for line in info.get(name, "").splitlines() if line.strip()]


def test_it_is_one_stanza_of_dpkgs_fields_in_dpkgs_order(path, info, build_arch):
    text = path.read_text(encoding="utf-8")
    assert text.endswith("\n") and "\n\n" not in text, \
        "it is not one stanza of lines that each end with a line feed"
    with open(path, encoding="utf-8") as file:
        assert len(list(deb822.BuildInfo.iter_paragraphs(file))) == 1
    tainted = ["Build-Tainted-By"] if "Build-Tainted-By" in info else []
    assert list(info.keys()) == FIELDS_BEFORE_TAINT + tainted + FIELDS_AFTER_TAINT


def test_it_names_the_packages_source_and_version(info, release):
    assert info["Format"] == "1.0"
    assert info.get_source() == ("hello", None)
    assert info.get_binary() == ["hello-static"]
    assert info["Version"] == f"{release.version}-1"


def test_its_architectures_are_the_debs_and_all(build, info, listed):
    debs = [name for name in listed if name.endswith(".deb")]
    assert len(debs) >= 2, f"the sums list {len(debs)} .deb packages"
    arches = {debfile.DebFile(str(build / name)).debcontrol()["Architecture"] for name in debs}
    assert info.get_architecture() == sorted(arches | {"all"})


@pytest.mark.parametrize("field, digest", [("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"),
                                           ("Checksums-Sha256", "sha256")])
def test_it_sums_every_file_of_the_release_but_the_source_and_itself(build, release, info, listed,
                                                                     field, digest):
    left_out = {f"hello-{release.version}.tar.gz", f"hello-{release.version}.buildinfo"}
    files = [name for name in listed if name not in left_out]
    assert len(files) >= 2, f"the sums list {len(files)} files besides those it leaves out"
    want = [{digest: hashlib.new(digest, (build / name).read_bytes()).hexdigest(),
             "size": str((build / name).stat().st_size), "name": name} for name in files]
    assert info[field] == want


def test_it_names_the_machine_and_the_release_time(info, release, build_arch):
    with open("/etc/dpkg/origins/default", encoding="utf-8") as file:
        vendor = deb822.Deb822(file)["Vendor"]
    assert info["Build-Origin"] == vendor
    assert info["Build-Architecture"] == build_arch
    assert info["Build-Date"] == format_datetime(datetime.fromtimestamp(release.epoch,
                                                                        timezone.utc))
    assert info.get_build_date().timestamp() == release.epoch


def test_it_is_tainted_by_what_dpkg_says_taints_a_build_here(info):
    """dpkg's own answer, from its vendor hook, which dpkg-genbuildinfo asks."""
    perl = shutil.which("perl")
    if not perl:
        unavailable("asking dpkg what taints a build here needs perl")
    said = run([perl, "-e", "eval { require Dpkg::Vendor; 1 } or exit 3;"
                " print map { \"$_\\n\" } Dpkg::Vendor::run_vendor_hook('build-tainted-by')"],
               check=False)
    if said.returncode == 3:
        unavailable("asking dpkg what taints a build here needs its Perl modules: "
                    "apt-get install libdpkg-perl (lintian brings it)")
    assert said.returncode == 0, f"dpkg's vendor hook failed: {said.stderr.decode()}"
    dpkg_says = sorted(said.stdout.decode().split())
    found = _field_lines(info, "Build-Tainted-By")
    unknown = set(found) - TAINT_REASONS
    assert not unknown, f"Build-Tainted-By gives reasons dpkg does not know: {sorted(unknown)}"
    assert found == dpkg_says


def test_its_environment_is_the_release_time_alone(info, release):
    # The release gives none of the builder's variables to what makes its
    # files, so the build information is the same from every builder too.
    assert info["Environment"].strip() == f'SOURCE_DATE_EPOCH="{release.epoch}"'
    assert info.get_environment() == {"SOURCE_DATE_EPOCH": str(release.epoch)}


@pytest.fixture(scope="module")
def depends(info):
    return info.relations["installed-build-depends"]


def test_its_packages_are_one_a_line_and_enough(info, depends):
    lines = _field_lines(info, "Installed-Build-Depends")
    # Each line its own relation: a lost comma joins two.
    assert len(depends) == len(lines), \
        f"Installed-Build-Depends has {len(lines)} lines but {len(depends)} packages"
    assert len(depends) >= 10, \
        f"Installed-Build-Depends lists {len(depends)} packages: far too few to build the release"


def _qualified(package):
    return package["name"] + (f":{package['archqual']}" if package["archqual"] else "")


def test_its_packages_are_each_one_exact_version_in_name_order(depends):
    wrong = [relation for relation in depends
             if len(relation) != 1 or relation[0]["version"] is None
             or relation[0]["version"][0] != "=" or relation[0]["arch"]
             or relation[0]["restrictions"]]
    assert not wrong, \
        f"Installed-Build-Depends has entries that are no 'package (= version)': {wrong}"
    names = [_qualified(relation[0]) for relation in depends]
    assert names == sorted(set(names)), "Installed-Build-Depends is not in name order, each once"


def _installed():
    """dpkg's database: the version of each installed package, by name and
    architecture."""
    installed = {}
    with open("/var/lib/dpkg/status", encoding="utf-8") as file:
        for stanza in deb822.Deb822.iter_paragraphs(file):
            if stanza.get("Status", "").endswith(" installed"):
                installed[(stanza["Package"], stanza["Architecture"])] = stanza["Version"]
    return installed


def test_its_packages_are_installed_here_at_their_versions(depends, build_arch):
    installed = _installed()
    wrong = []
    for [package, *_] in depends:
        if package["version"] is None:
            wrong.append(f"{_qualified(package)} has no version")
            continue
        arch = package["archqual"] or build_arch
        found = installed.get((package["name"], arch))
        if found is None and not package["archqual"]:
            found = installed.get((package["name"], "all"))
        want = package["version"][1]
        if found != want:
            wrong.append(f"{_qualified(package)} (= {want}) is "
                         + (f"installed at {found}" if found else "not installed here"))
    assert not wrong, "\n  ".join(["Installed-Build-Depends:"] + wrong)


def test_its_packages_make_the_downloads_and_none_only_tests_them(depends):
    names = [_qualified(relation[0]) for relation in depends]
    lacking = [pattern for pattern in MAKES_THE_DOWNLOADS
               if not any(re.fullmatch(pattern, name) for name in names)]
    assert not lacking, f"Installed-Build-Depends lacks packages that make the downloads: {lacking}"
    testing = [name for name in names if name.split(":")[0] in ONLY_TEST]
    assert not testing, f"Installed-Build-Depends lists packages that only test: {testing}"


def test_its_packages_make_the_installers_and_run_the_release_program(depends):
    names = [_qualified(relation[0]) for relation in depends]
    lacking = [pattern for pattern in MAKES_THE_INSTALLERS_AND_RUNS_THE_RELEASE
               if not any(re.fullmatch(pattern, name) for name in names)]
    unrelated = [name for name in names if name in LOADED_AT_START_UP]
    problems = []
    if lacking:
        problems.append("it lacks packages that make the installers or run the release program: "
                        f"{lacking}")
    if unrelated:
        problems.append("it lists packages that only a .pth file loaded at Python's start-up: "
                        f"{unrelated}")
    assert not problems, "Installed-Build-Depends:\n  " + "\n  ".join(problems)
