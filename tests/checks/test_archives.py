"""The release's files and its programs' archives, read as a user gets them:
the release holds exactly its files and a sums file that lists them all;
each archive, read with tarfile or zipfile, holds its one folder with
exactly its members in name order, owned by 0/0, with a release's modes and
dated with the release's time; a zip carries no builder's ids and ends each
line of its text files with CR LF; a tarball's README is the user's part of
README.md, and its manual page's NAME line the project's description; a
zip's README.txt is plain text for Windows that names each file of the zip,
its own zip, installer, install folder and machines, and no other target's
file; and every relative link of a paper names a file of the same download.

The archives are unpacked with GNU tar and unzip, as a user unpacks them,
into the tree's folder shipped/, one folder each, which later tests read
(CTest's fixture `shipped`).
"""

import hashlib
import os
import posixpath
import re
import shutil
import stat
import struct
import tarfile
import zipfile
from datetime import datetime, timezone

import pytest

from conftest import run, targets_of


def pytest_generate_tests(metafunc):
    """`tarball` and `zipped` are the targets whose download is of that kind."""
    for name, kind in (("tarball", "tar.gz"), ("zipped", "zip")):
        if name in metafunc.fixturenames:
            chosen = [target for target in targets_of(metafunc.config)
                      if target.record["archive"] == kind]
            metafunc.parametrize(name, chosen, ids=[target.name for target in chosen])

# What each kind of download holds under its folder, in this order; a
# folder's name ends with a slash, as tar and unzip list it.
TARBALL_MEMBERS = [
    "", "bin/", "bin/hello", "share/", "share/doc/", "share/doc/hello/",
    "share/doc/hello/CHANGELOG.md", "share/doc/hello/LICENSE", "share/doc/hello/README.md",
    "share/doc/hello/THIRD-PARTY-NOTICES", "share/doc/hello/hello.cdx.json",
    "share/man/", "share/man/man1/", "share/man/man1/hello.1",
]
ZIP_MEMBERS = [
    "", "CHANGELOG.txt", "LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt", "hello.cdx.json",
    "hello.exe",
]
PROGRAMS = {"bin/hello", "hello.exe"}
FOLDER_MODE = "drwxr-xr-x"
PROGRAM_MODE = "-rwxr-xr-x"
PAPER_MODE = "-rw-r--r--"

# The papers of each kind of download. Each links the others by their names
# there: a tarball's README links the licence as LICENSE, as in the source;
# a zip's papers are all .txt files, and its README.txt names them without
# links.
TARBALL_PAPERS = ["share/doc/hello/CHANGELOG.md", "share/doc/hello/LICENSE",
                  "share/doc/hello/README.md", "share/doc/hello/THIRD-PARTY-NOTICES"]
ZIP_PAPERS = ["CHANGELOG.txt", "LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt"]
LICENCE_LINK = "LICENSE"
# The name in a zip of each paper that the source names otherwise.
ZIP_NAME_OF = {"README.md": "README.txt", "LICENSE": "LICENSE.txt",
               "CHANGELOG.md": "CHANGELOG.txt", "THIRD-PARTY-NOTICES": "THIRD-PARTY-NOTICES.txt"}

# What the source's README.md opens with for those who build from source,
# which a download's README leaves out.
BUILDERS_OPENING = ["cmake --preset", "libgtest-dev", "[CONTRIBUTING.md](CONTRIBUTING.md)"]

# Zip extra fields that carry the builder's user and group ids: PKWARE's
# Unix field, and Info-ZIP's old and new Unix fields.
OWNER_FIELDS = {0x000d: "PKWARE Unix", 0x5855: "Info-ZIP Unix (UX)", 0x7875: "Info-ZIP Unix (ux)"}

# A Markdown inline link, [text](target "title"): the target up to a
# section (#) or the end. Markdown has no parser among the checks' packages.
MARKDOWN_LINK = re.compile(r"\]\(([^)#\s]*)[^)]*\)")
WEB_ADDRESS = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:")


def _folder(release, target):
    return f"{release.project}-{release.version}-{target.name}"


def _archive(build, release, target):
    return build / f"{_folder(release, target)}.{target.record['archive']}"


def _is_zip(target):
    return target.record["archive"] == "zip"


def _expected_files(release, targets):
    """The release's files, as a reader of its records expects them."""
    version = release.version
    files = {f"hello-{version}.cdx.json", f"hello-{version}.buildinfo", f"hello-{version}-oci.tar"}
    for target in targets:
        files.add(f"hello-{version}-{target.name}.{target.record['archive']}")
        if target.system == "Windows":
            files.add(f"hello-{version}-{target.name}.msi")
        files.update(f"hello-static_{version}-1_{arch}.deb" for arch in target.record["deb"])
        files.update(f"hello-static-{version}-1.{arch}.rpm" for arch in target.record["rpm"])
    # The source archive is made from a git checkout alone.
    if release.data["tools"].get("git"):
        files.add(f"hello-{version}.tar.gz")
    return files


def _signed(build, release):
    return (build / f"{release.project}-{release.version}-sha256sums.txt.asc").is_file()


@pytest.fixture(scope="module")
def expected(build, release, targets):
    files = _expected_files(release, targets)
    # A signed release has its public key and the files that add its
    # repositories too; tests/packages/repositories.py checks them.
    if _signed(build, release):
        files |= {"hello-archive-keyring.asc", "hello-archive-keyring.gpg", "hello.repo",
                  "hello.sources"}
    return sorted(files)


# The kinds of file the release folder may hold among its own.
KINDS = (".tar.gz", ".tgz", ".zip", ".cdx.json", ".buildinfo", ".deb", ".rpm", ".tar", ".msi",
         ".repo", ".sources")


def test_the_release_holds_exactly_its_files(build, expected):
    found = sorted(path.name for path in build.iterdir() if path.is_file()
                   and (path.name.endswith(KINDS) or "-archive-keyring." in path.name))
    assert found == expected, (f"{build} holds other files than a release's: lacking "
                               f"{sorted(set(expected) - set(found))}, not wanted "
                               f"{sorted(set(found) - set(expected))}: build the release first "
                               "(cmake --workflow --preset release)")


def test_the_sums_list_every_file(build, release, expected):
    sums = build / f"{release.project}-{release.version}-sha256sums.txt"
    assert sums.is_file(), f"the release has no {sums.name}"
    want = "".join(f"{hashlib.sha256((build / name).read_bytes()).hexdigest()}  {name}\n"
                   for name in expected)
    assert sums.read_text(encoding="utf-8") == want, \
        f"{sums.name} does not give the release's files, each by its SHA-256, in name order"


def test_the_source_archive_records_its_commit_time(build, release):
    path = build / f"{release.project}-{release.version}.tar.gz"
    if not release.data["tools"].get("git"):
        # Made outside a git checkout, it has none.
        assert not path.exists(), f"{path.name} is there, but the release had no git checkout"
        return
    name = f"{release.project}-{release.version}/cmake/commit-time"
    with tarfile.open(path) as archive:
        try:
            recorded = archive.extractfile(name).read().decode("ascii")
        except KeyError:
            pytest.fail(f"{path.name} has no {name}", pytrace=False)
    seconds = recorded.removesuffix("\n")
    assert recorded.endswith("\n") and seconds.isascii() and seconds.isdigit(), \
        f"{path.name} does not record its commit's time in cmake/commit-time: {recorded!r}"


def _zip_time(epoch):
    """The release's time as a zip dates it: in UTC, by 2 s, rounded up."""
    rounded = (epoch + 1) // 2 * 2
    return datetime.fromtimestamp(rounded, timezone.utc).timetuple()[:6]


def _tar_members(path):
    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            kind = stat.S_IFDIR if member.isdir() else stat.S_IFREG if member.isfile() else None
            yield {"name": member.name + ("/" if member.isdir() else ""),
                   "kind": "folder" if member.isdir() else "file" if member.isfile() else "other",
                   "mode": stat.filemode(member.mode | (kind or 0)),
                   "owner": (member.uid, member.gid), "time": member.mtime}


def _zip_members(path):
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            mode = info.external_attr >> 16
            yield {"name": info.filename,
                   "kind": "folder" if stat.S_ISDIR(mode) else "file" if stat.S_ISREG(mode)
                   else "other",
                   "mode": stat.filemode(mode), "time": info.date_time, "extra": info.extra}


def _want_mode(name):
    if name.endswith("/"):
        return FOLDER_MODE
    return PROGRAM_MODE if name.split("/", 1)[1] in PROGRAMS else PAPER_MODE


def test_an_archive_holds_its_folder_and_members_in_name_order(build, release, target):
    path = _archive(build, release, target)
    folder = _folder(release, target)
    members = list(_zip_members(path) if _is_zip(target) else _tar_members(path))
    want = ZIP_MEMBERS if _is_zip(target) else TARBALL_MEMBERS
    names = [member["name"] for member in members]
    want = [f"{folder}/{name}" for name in want]
    assert names == want, (f"{path.name} holds, in this order:\n  {names}\nnot:\n  {want}\n"
                           f"missing {sorted(set(want) - set(names))}, "
                           f"not wanted {sorted(set(names) - set(want))}")
    for member in members:
        assert member["kind"] != "other", \
            f"{path.name}: {member['name']} is neither file nor folder"


def test_an_archive_has_a_releases_modes_owners_and_times(build, release, target):
    path = _archive(build, release, target)
    wrong = []
    if _is_zip(target):
        date = _zip_time(release.epoch)
        for member in _zip_members(path):
            if member["mode"] != _want_mode(member["name"]):
                wrong.append(f"{member['name']} has mode {member['mode']}, "
                             f"not {_want_mode(member['name'])}")
            if member["time"] != date:
                wrong.append(f"{member['name']} is dated {member['time']}, not {date} (UTC)")
    else:
        for member in _tar_members(path):
            if member["mode"] != _want_mode(member["name"]):
                wrong.append(f"{member['name']} has mode {member['mode']}, "
                             f"not {_want_mode(member['name'])}")
            if member["owner"] != (0, 0):
                wrong.append(f"{member['name']} is owned by {member['owner']}, not (0, 0)")
            if member["time"] != release.epoch:
                wrong.append(f"{member['name']} is dated {member['time']}, not {release.epoch}")
    assert not wrong, f"{path.name}:\n  " + "\n  ".join(wrong)


def _extra_fields(extra):
    """The ids of a zip entry's extra fields, each a little-endian id and size."""
    ids = []
    while len(extra) >= 4:
        field, size = struct.unpack("<HH", extra[:4])
        ids.append(field)
        extra = extra[4 + size:]
    return ids


def test_a_zip_carries_no_builders_ids(build, release, zipped):
    target = zipped
    path = _archive(build, release, target)
    found = [f"{member['name']}: {OWNER_FIELDS[field]}" for member in _zip_members(path)
             for field in _extra_fields(member["extra"]) if field in OWNER_FIELDS]
    assert not found, f"{path.name} carries its builder's user and group ids:\n  " + \
        "\n  ".join(found)


def _read(path, target, member):
    """A member's bytes, read from the archive itself."""
    if _is_zip(target):
        with zipfile.ZipFile(path) as archive:
            return archive.read(member)
    with tarfile.open(path) as archive:
        return archive.extractfile(member).read()


def test_a_zips_text_files_end_each_line_with_cr_lf(build, release, zipped):
    target = zipped
    path = _archive(build, release, target)
    folder = _folder(release, target)
    wrong = []
    for name in ZIP_MEMBERS:
        if name.endswith(".txt"):
            data = _read(path, target, f"{folder}/{name}")
            if b"\r\n" not in data or b"\n" in data.replace(b"\r\n", b""):
                wrong.append(name)
    assert not wrong, f"{path.name}: these do not end every line with CR LF: {wrong}"


def test_a_tarballs_readme_is_the_users_part_of_readme_md(build, release, tarball):
    target = tarball
    path = _archive(build, release, target)
    text = _read(path, target, f"{_folder(release, target)}/share/doc/hello/README.md").decode()
    assert text.startswith("# hello\n\n## What it does\n"), \
        (f"{path.name}: its README does not begin with the title '# hello' and then the section "
         f"'## What it does', but:\n{text[:200]}")
    held = [opening for opening in BUILDERS_OPENING if opening in text]
    assert not held, f"{path.name}: its README holds {held}, of the opening for those who build"
    markers = [line for line in text.split("\n") if line.startswith(("<!-- generated:", "<!-- end"))]
    assert not markers, f"{path.name}: its README holds the documents' part markers {markers}"


def test_a_zips_readme_is_plain_text_for_windows(build, release, zipped):
    target = zipped
    path = _archive(build, release, target)
    text = _read(path, target, f"{_folder(release, target)}/README.txt").decode()
    text = text.replace("\r\n", "\n")
    title = f"hello {release.version} for Windows\n"
    assert text.startswith(title), \
        f"{path.name}: its README.txt does not begin with {title!r}, but:\n{text[:200]}"
    markdown = [line for line in text.split("\n") if line.startswith(("#", "```"))
                or (len(line) > 1 and line.startswith("|") and line.endswith("|"))]
    assert not markdown, f"{path.name}: its README.txt is Markdown, not plain text: {markdown}"
    markers = [line for line in text.split("\n") if line.startswith("[generated:") or line == "[end]"]
    assert not markers, f"{path.name}: its README.txt holds the documents' part markers {markers}"
    unlisted = [name for name in ZIP_MEMBERS if name and f"\n  {name} " not in text]
    assert not unlisted, f"{path.name}: its README.txt does not list {unlisted}, files of the zip"


# Where a zip's installer puts it, by the program's CPU, as Windows names
# the folders: a 32-bit program goes into Program Files (x86) on 64-bit
# Windows.
INSTALL_FOLDERS = {"i686": ["C:\\Program Files\\hello", "C:\\Program Files (x86)\\hello"],
                   "x86_64": ["C:\\Program Files\\hello"]}
README_WIDTH = 72


def test_a_zips_readme_is_its_own(build, release, zipped, targets):
    """It names its own zip, folder and installer, that installer's folder,
    and the machines it runs on, and no other target's file."""
    target = zipped
    path = _archive(build, release, target)
    folder = _folder(release, target)
    text = _read(path, target, f"{folder}/README.txt").decode().replace("\r\n", "\n")
    lines = text.split("\n")
    if target.record["arch"] not in INSTALL_FOLDERS:
        pytest.fail(f"{target.name}: this check does not know where Windows installs a "
                    f"{target.record['arch']} program: give it in INSTALL_FOLDERS", pytrace=False)
    wanted = [f"  certutil -hashfile {folder}.zip SHA256",
              f"  {folder}\\{folder}\\hello.exe",
              f"  msiexec /x {folder}.msi /qn"]
    wanted += [f"  {where}" for where in INSTALL_FOLDERS[target.record["arch"]]]
    missing = [line for line in wanted if not any(held.startswith(line) for held in lines)]
    missing += [f"  {machine}" for machine in target.record["machines"]
                if not any(held == f"  {machine}" or held.startswith(f"  {machine}, ")
                           for held in lines)]
    others = [name for other in targets if other.name != target.name
              for name in (_folder(release, other), other.name) if name in text]
    others += sorted({where for folders in INSTALL_FOLDERS.values() for where in folders
                      if where not in INSTALL_FOLDERS[target.record["arch"]] and where in text})
    long = [line for line in lines if len(line) > README_WIDTH]
    assert not (missing or others or long), (
        f"{path.name}: its README.txt\n  lacks the lines {missing}\n  names "
        f"{others}, of another target\n  has lines longer than {README_WIDTH}: {long}")


def test_a_tarballs_manual_page_is_named_by_the_projects_description(build, release, tarball):
    target = tarball
    path = _archive(build, release, target)
    page = _read(path, target, f"{_folder(release, target)}/share/man/man1/hello.1").decode()
    names = [line for line in page.split("\n") if line.startswith(".Nd ")]
    description = release.data["description"]
    # What whatis and apropos show: the description, its first letter small.
    want = ".Nd " + description[:1].lower() + description[1:]
    assert names == [want], f"{path.name}: its manual page's NAME line is not the description"


def test_a_papers_links_name_files_of_the_download(build, release, target):
    path = _archive(build, release, target)
    folder = _folder(release, target)
    if _is_zip(target):
        members, papers = ZIP_MEMBERS, ZIP_PAPERS
    else:
        members, papers = TARBALL_MEMBERS, TARBALL_PAPERS
    files = {name for name in members if name and not name.endswith("/")}
    broken = []
    licence_linked = False
    for paper in papers:
        text = _read(path, target, f"{folder}/{paper}").decode()
        for link in MARKDOWN_LINK.findall(text):
            if not link or WEB_ADDRESS.match(link):
                continue            # a section of the paper itself, or a web address
            if paper.endswith("/README.md") and link == LICENCE_LINK:
                licence_linked = True
            named = posixpath.normpath(posixpath.join(posixpath.dirname(paper), link))
            if named not in files:
                hint = ""
                if _is_zip(target) and link in ZIP_NAME_OF:
                    hint = f": in a zip, {link} is {ZIP_NAME_OF[link]}"
                broken.append(f"{paper} links {link}, which is no file of the download{hint}")
    assert not broken, f"{path.name}:\n  " + "\n  ".join(broken)
    if not _is_zip(target):
        assert licence_linked, \
            f"{path.name}: its README does not link the licence as {LICENCE_LINK}"


def test_the_archives_unpack_into_shipped(build, release, targets):
    """Unpacks every archive as a user does, with GNU tar or unzip, into
    shipped/ (CTest's fixture `shipped`), and checks what came out."""
    tar, unzip = shutil.which("tar"), shutil.which("unzip")
    if not tar or not unzip:
        pytest.fail("unpacking the archives needs GNU tar and unzip: apt-get install tar unzip",
                    pytrace=False)
    into = build / "shipped"
    shutil.rmtree(into, ignore_errors=True)
    into.mkdir()
    # unzip reads a zip's times as local time, which for a release is UTC.
    env = dict(os.environ, TZ="UTC", LC_ALL="C")
    wrong = []
    for target in targets:
        path = _archive(build, release, target)
        # By its name in the release folder: a listing by absolute path can
        # come out empty in the C locale when the path is not ASCII.
        if _is_zip(target):
            run([unzip, "-q", path.name, "-d", into], cwd=build, env=env)
            date, members = (release.epoch + 1) // 2 * 2, ZIP_MEMBERS
        else:
            # With the archive's modes, whatever the user's umask.
            run([tar, "--extract", "--preserve-permissions", f"--file={path.name}",
                 f"--directory={into}"], cwd=build, env=env)
            date, members = release.epoch, TARBALL_MEMBERS
        for name in members:
            unpacked = into / _folder(release, target) / name
            status = unpacked.lstat()
            if int(status.st_mtime) != date:
                wrong.append(f"{unpacked} is dated {int(status.st_mtime)}, not {date}")
            if stat.filemode(status.st_mode) != _want_mode(f"x/{name}"):
                wrong.append(f"{unpacked} has mode {stat.filemode(status.st_mode)}")
    assert not wrong, "unpacked:\n  " + "\n  ".join(wrong)
