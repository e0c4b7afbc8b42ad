"""The release's .deb packages, read without installing them, as for an
architecture this machine does not run: each read with python-debian, as
dpkg reads it, and left unpacked by dpkg-deb in the tree's
tests/packages/deb.<arch>.unpacked for the bill's check.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_deb.py \
      --build build/release [--arch ARCH]
"""

import email.utils
import hashlib
import shutil

import pytest
from debian import changelog, copyright, debfile
from debian.debian_support import Version

from conftest import run
from package_files import archive, digest, gzip_9n, linked_packages, links_held, unpacked

DOC = "usr/share/doc/hello-static"
# The data archive, in dpkg-deb's order: folders with a slash, as tar keeps them.
MEMBERS = [
    "./", "./usr/", "./usr/bin/", "./usr/bin/hello", "./usr/share/", "./usr/share/doc/",
    f"./{DOC}/", f"./{DOC}/README.md", f"./{DOC}/changelog.Debian.gz", f"./{DOC}/changelog.gz",
    f"./{DOC}/copyright", f"./{DOC}/hello.cdx.json",
    "./usr/share/lintian/", "./usr/share/lintian/overrides/",
    "./usr/share/lintian/overrides/hello-static",
    "./usr/share/man/", "./usr/share/man/man1/", "./usr/share/man/man1/hello.1.gz",
]
# Fields a package that stands beside Debian's hello must not have: it
# neither replaces nor stands in for it, and needs nothing.
ABSENT = ["Replaces", "Provides", "Breaks", "Depends", "Pre-Depends"]


def tar_name(member):
    """A tar member's name as dpkg-deb --contents lists it: a folder ends
    in a slash."""
    name = member.name if member.name.startswith(".") else f"./{member.name}"
    if member.isdir() and not name.endswith("/"):
        name += "/"
    return name


@pytest.fixture
def deb(build, release, target, deb_arch):
    """The package file; `target` is the record that has `deb_arch`."""
    path = build / f"hello-static_{release.version}-1_{deb_arch}.deb"
    if not path.is_file():
        pytest.fail(f"no {path}: the release makes it", pytrace=False)
    return path


@pytest.fixture
def package(deb):
    return debfile.DebFile(str(deb))


@pytest.fixture
def control(package):
    return package.debcontrol()


@pytest.fixture
def data(package):
    """The data archive's members, by name as dpkg lists them, in order."""
    members = {}
    for member in package.data.tgz().getmembers():
        members[tar_name(member)] = member
    return members


@pytest.fixture
def tree(build, deb, deb_arch):
    """The package's files as dpkg-deb unpacks them."""
    into = unpacked(build, "deb", deb_arch)
    shutil.rmtree(into, ignore_errors=True)
    into.parent.mkdir(parents=True, exist_ok=True)
    run(["dpkg-deb", "--extract", deb, into])
    return into


@pytest.fixture
def shipped(build, release, target):
    return archive(build, release, target)


def test_ar_members_are_a_binary_package_dated_by_the_release(package, release):
    # dpkg-deb dates each member when it builds the package: a member dated
    # by the clock, not by SOURCE_DATE_EPOCH, makes each build other bytes.
    epoch = release.epoch
    members = [package.getmember(name) for name in package.getnames()]
    assert [member.name for member in members] == [
        "debian-binary", "control.tar.xz", "data.tar.xz"]
    for member in members:
        mode = int(member.fmode.strip(), 8)
        assert (member.mtime, member.owner, member.group, mode) == (epoch, 0, 0, 0o100644), (
            f"ar member {member.name}: time, owner, group and mode are not the release's "
            f"time {epoch}, root's 0 and 0, and 100644")


def test_control_has_what_policy_asks(control, release, deb_arch):
    assert control["Package"] == "hello-static"
    assert control["Version"] == f"{release.version}-1"
    assert control["Architecture"] == deb_arch
    assert control["Priority"] == "optional"
    assert control["Conflicts"] == "hello"
    section = control.get("Section", "")
    assert section.isalpha() and section.islower(), f"its Section is '{section}'"
    name, address = email.utils.parseaddr(control.get("Maintainer", ""))
    assert name and "@" in address, f"its Maintainer '{control.get('Maintainer')}' is not a name <address>"
    present = [field for field in ABSENT if field in control]
    assert present == [], f"its control file has {present}, which it must not"


def test_description_is_the_projects_with_a_small_letter(control):
    # The project's description, Greets..., as Debian's synopses begin.
    synopsis, _, extended = control["Description"].partition("\n")
    assert synopsis == "greets, echoes its first argument and waits for Enter"
    assert extended.strip(), "its Description has no extended description"


def test_built_using_names_the_source_of_each_linked_file(control, target):
    # Each source package as Debian's static packages name them, at its
    # version, and each one its package was built using (a cross compiler's
    # runtime names gcc-12), each once, in name order.
    using = set()
    for linked in linked_packages(target.manifest["map"]):
        using.add(f"{linked.source} (= {linked.source_version})")
        if linked.built_using:
            using.update(part.strip() for part in linked.built_using.split(","))
    assert control.get("Built-Using") == ", ".join(sorted(using))


def test_built_using_names_musl_and_gcc(control, deb_arch):
    # In the test's own words: musl, from Debian's musl package or built here
    # from its source (riscv64), and GCC's runtime.
    sources = {part.split(" (= ")[0] for part in control.get("Built-Using", "").split(", ")}
    assert {"musl", "gcc-12"} <= sources


def test_data_members_owned_by_root_with_release_modes(data, release):
    epoch = release.epoch
    assert list(data) == MEMBERS
    for name, member in data.items():
        assert (member.uid, member.gid, member.uname, member.gname) == (0, 0, "root", "root"), (
            f"{name} is owned by {member.uname}/{member.gname}, not root/root")
        if member.isdir() or name == "./usr/bin/hello":
            want = 0o755
        else:
            assert member.isfile(), f"{name} is neither a folder nor a file"
            want = 0o644
        assert member.mode == want, f"{name} has mode {oct(member.mode)}, not {oct(want)}"
        assert member.mtime == epoch, (
            f"{name} is dated {member.mtime}, not the release's time {epoch}")


def test_control_archive_holds_control_and_md5sums_alone(package, release):
    # Nothing that dpkg would run (a maintainer script) or keep as a
    # configuration file.
    epoch = release.epoch
    members = package.control.tgz().getmembers()
    files = sorted(tar_name(member) for member in members if not member.isdir())
    assert files == ["./control", "./md5sums"]
    for member in members:
        assert member.mtime == epoch, (
            f"control archive's {member.name} is dated {member.mtime}, not {epoch}")


def test_installed_size_counts_as_dpkg_gencontrol(control, data):
    # The tree and each folder in it 1 KiB, each file its size rounded up.
    kib = 0
    for member in data.values():
        kib += 1 if member.isdir() else (member.size + 1023) // 1024
    assert control["Installed-Size"] == str(kib)


def test_md5sums_lists_every_file_by_its_digest(package, data):
    sums = {f"./{name}": want for name, want in package.md5sums(encoding="utf-8").items()}
    files = sorted(name for name, member in data.items() if member.isfile())
    assert sorted(sums) == files, "md5sums does not list every file, and only them"
    contents = package.data.tgz()
    for name, want in sums.items():
        got = hashlib.md5(contents.extractfile(data[name]).read()).hexdigest()
        assert got == want, f"md5sums gives {name} as {want}, and it is {got}"


def test_program_bill_and_page_are_the_archives(tree, shipped):
    assert digest(tree / "usr/bin/hello") == digest(shipped.program), (
        f"its /usr/bin/hello is not the archive's program {shipped.program}")
    assert digest(tree / DOC / "hello.cdx.json") == digest(shipped.bill), (
        f"its {DOC}/hello.cdx.json is not the download's bill {shipped.bill}")
    assert gzip_9n(tree / "usr/share/man/man1/hello.1.gz") == shipped.man.read_bytes(), (
        f"its manual page is not {shipped.man}")


@pytest.mark.parametrize("name", ["changelog.gz", "changelog.Debian.gz"])
def test_changelogs_compressed_by_gzip_9n(tree, name):
    assert gzip_9n(tree / DOC / name)


def test_readme_links_files_it_holds(tree):
    targets = links_held(tree, f"{DOC}/README.md")
    assert f"/{DOC}/copyright" in targets, f"its README does not link the licence as /{DOC}/copyright"


@pytest.fixture
def copyright_file(tree):
    with open(tree / DOC / "copyright", encoding="utf-8") as handle:
        return copyright.Copyright(handle, strict=True)


def test_copyright_names_hello_and_what_the_program_holds(copyright_file, target, deb_arch):
    header = copyright_file.header
    assert header.format == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    everything = copyright_file.find_files_paragraph("debian/anything")
    assert everything.files == ("*",)
    assert everything.license.synopsis == "Expat"
    assert everything.copyright.endswith(" the hello authors")
    assert everything.copyright.split(" ")[0].isdigit()
    program = copyright_file.find_files_paragraph("usr/bin/hello")
    assert program.files == ("usr/bin/hello",)
    arm = deb_arch in ("armel", "armhf")
    # On 32-bit ARM the program also holds musl's memcpy, The Android Open
    # Source Project's, under the BSD 2-clause licence.
    want = "Expat and GPL-3+ with GCC-Runtime-Library-3.1 exception"
    assert program.license.synopsis == (want + " and BSD-2-clause" if arm else want)
    holders = program.copyright
    assert "Free Software Foundation, Inc." in holders
    assert "Rich Felker" in holders
    assert ("The Android Open Source Project" in holders) == arm
    comment = program.comment or ""
    assert "GCC's runtime library" in comment
    # musl comes from musl-dev, but for riscv64, which Debian 12 does not
    # build: its musl is built here from Debian's source package.
    musl = [linked for linked in linked_packages(target.manifest["map"]) if linked.source == "musl"]
    assert musl, "the link map names no file of musl's"
    musl = musl[0]
    if deb_arch == "riscv64":
        assert (musl.package, musl.architecture) == ("musl", "source")
    else:
        assert musl.package == "musl-dev"
    upstream = Version(musl.version).upstream_version
    told = f"The musl C library {upstream}, from {musl.package} {musl.version} ({musl.architecture})"
    flat = " ".join(comment.split())
    assert told in flat, f"its copyright file does not say '{told}':\n{comment}"


def test_copyright_holds_each_licence_it_names(copyright_file, deb_arch):
    texts = {}
    for paragraph in copyright_file.all_license_paragraphs():
        texts[paragraph.license.synopsis] = paragraph.license.text
    arm = deb_arch in ("armel", "armhf")
    names = ["Expat", "GPL-3+ with GCC-Runtime-Library-3.1 exception"]
    assert sorted(texts) == sorted(names + ["BSD-2-clause"] if arm else names)
    assert texts["Expat"].startswith("Permission is hereby granted")
    gpl = texts["GPL-3+ with GCC-Runtime-Library-3.1 exception"]
    # The GPL referred to, not held: its text is in common-licenses.
    assert "`/usr/share/common-licenses/GPL-3'" in gpl
    assert "GCC RUNTIME LIBRARY EXCEPTION" in gpl
    assert "TERMS AND CONDITIONS" not in gpl and "Preamble" not in gpl
    if arm:
        assert texts["BSD-2-clause"].startswith(
            "Redistribution and use in source and binary forms")


def test_copyright_does_not_hold_the_gpl(tree):
    text = (tree / DOC / "copyright").read_text(encoding="utf-8")
    assert "TERMS AND CONDITIONS" not in text and "Preamble" not in text, (
        "its copyright file holds the GPL's text, which it must refer to instead")


def test_debian_changelog_is_an_entry_of_the_release(tree, release):
    text = gzip_9n(tree / DOC / "changelog.Debian.gz").decode()
    entries = list(changelog.Changelog(text, strict=True))
    assert len(entries) == 1
    entry = entries[0]
    assert entry.package == "hello-static"
    assert str(entry.version) == f"{release.version}-1"
    assert entry.distributions.isalpha() and entry.distributions.islower()
    assert entry.urgency.isalpha() and entry.urgency.islower()
    assert any(line.startswith("  * ") for line in entry.changes()), entry.changes()
    name, address = email.utils.parseaddr(entry.author)
    assert name and "@" in address, f"its author '{entry.author}' is not a name <address>"
    when = email.utils.parsedate_to_datetime(entry.date)
    assert when.utcoffset().total_seconds() == 0 and entry.date.endswith(" +0000")


def test_lintian_override_of_the_static_program_has_its_reason(tree):
    lines = (tree / "usr/share/lintian/overrides/hello-static").read_text(
        encoding="utf-8").splitlines()
    override = "hello-static: shared-library-lacks-prerequisites [usr/bin/hello]"
    assert override in lines, f"it has no override '{override}': {lines}"
    above = lines[:lines.index(override)]
    comment = []
    while above and above[-1].startswith("#"):
        comment.insert(0, above.pop())
    assert comment and comment[0].startswith("# ") and comment[0][2:].strip(), (
        f"its override '{override}' has no reason in a comment above it: {lines}")
