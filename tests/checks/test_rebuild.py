"""cmake/rebuild's own tests, fast, with no network and no root: each case
runs it on a small release of its own making, hello 0.0.1 with one archive
(and, where a case adds them, a Windows zip, or the public key and a signed
.rpm of a signed release), with tests/stand-in/rebuild-root in place of
debootstrap, chroot, mount, umount and wget, and checks its exit status, the lines it says and which of
those tools it called. The table CASES says what each case changes and
expects; CTest runs each case as rebuild.<case>.

A case past the sums needs root's user id, which a user who is not root
gets in a user namespace of its own through unshare; where the kernel
refuses one, the case cannot run here (`unavailable`).
"""

import hashlib
import os
import shutil
import tarfile
import zipfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import pytest

from conftest import SOURCE, run, unavailable

RECIPE = SOURCE / "cmake/rebuild"
STAND_IN = SOURCE / "tests/stand-in/rebuild-root"
TOOLS = ("debootstrap", "chroot", "mount", "umount", "wget")
RELEASE = "hello-0.0.1"
ARCHIVE = f"{RELEASE}-linux-x.tar.gz"
ZIP = f"{RELEASE}-windows-x.zip"
# What a signed release lists besides: its public key, and a signed .rpm.
KEYRING = "hello-archive-keyring.gpg"
RPM = "hello-static-0.0.1-1.x86_64.rpm"
# The variables that give the rebuild the release's keys; a case gives
# only those it names, whatever the environment that runs the tests holds.
KEY_VARIABLES = ("HELLO_SIGNING_KEY", "HELLO_AUTHENTICODE_CERT", "HELLO_AUTHENTICODE_KEY")

BUILDINFO = """\
Format: 1.0
Source: hello
Version: 0.0.1-1
Build-Architecture: amd64
Installed-Build-Depends:
 base-files (= 12.4+deb12u5),
 cmake (= 3.25.1-1),
 musl-dev:arm64 (= 1.2.3-1)
Environment:
 SOURCE_DATE_EPOCH="1700000000"
"""
# What the stand-in's archive has (apt-cache madison), and the reused root
# holds (dpkg-query --show).
MADISON = """\
base-files | 12.4+deb12u5 | http://deb.debian.org/debian bookworm/main amd64 Packages
     cmake |   3.25.1-1 | http://deb.debian.org/debian bookworm/main amd64 Packages
musl-dev:arm64 |    1.2.3-1 | http://deb.debian.org/debian bookworm/main arm64 Packages
"""
INSTALLED = "base-files:amd64 12.4+deb12u5\ncmake:amd64 3.25.1-1\nmusl-dev:arm64 1.2.3-1\n"


@dataclass
class Scene:
    """One case's folders: the release, what the rebuild makes, and what the
    stand-in's archive and root hold."""
    work: Path
    release: Path
    rebuilt: Path
    root: Path
    release_files: list
    rebuilt_files: list
    madison: str = MADISON
    installed: str = INSTALLED


def _tar_gz(archive, top, folder):
    """`folder` of `top` packed into `archive`, owned by root: unpacked by the
    rebuild as root of a user namespace, which has no other user to give
    files to."""
    def as_root(member):
        member.uid = member.gid = 0
        member.uname = member.gname = ""
        return member
    with tarfile.open(archive, "w:gz") as packed:
        packed.add(top / folder, arcname=folder, filter=as_root)


def _make_archive(scene, into, program, notes):
    """A download into `into`: a folder with bin/hello and share/doc/hello/NOTES."""
    stage = scene.work / "stage"
    shutil.rmtree(stage, ignore_errors=True)
    top = stage / f"{RELEASE}-linux-x"
    (top / "bin").mkdir(parents=True)
    (top / "share/doc/hello").mkdir(parents=True)
    (top / "bin/hello").write_text(program)
    (top / "share/doc/hello/NOTES").write_text(notes)
    _tar_gz(into / ARCHIVE, stage, f"{RELEASE}-linux-x")


def _make_zip(into, program, notes):
    """A Windows download into `into`: a folder with hello.exe and README.txt."""
    top = f"{RELEASE}-windows-x"
    with zipfile.ZipFile(into / ZIP, "w") as packed:
        packed.writestr(f"{top}/README.txt", notes)
        packed.writestr(f"{top}/hello.exe", program)


def _write_sums(folder, files):
    """The sums of `files` in `folder`, as the release writes them."""
    text = "".join(f"{hashlib.sha256((folder / name).read_bytes()).hexdigest()}  {name}\n"
                   for name in files)
    (folder / f"{RELEASE}-sha256sums.txt").write_text(text)


def _release_lists(scene, *names):
    """The release holds the files `names` too, and its sums list them."""
    scene.release_files += names
    _write_sums(scene.release, scene.release_files)


# How each case changes the scene.
def _change_source(scene):
    with open(scene.release / f"{RELEASE}.tar.gz", "ab") as file:
        file.write(b"changed")


def _change_buildinfo(scene):
    with open(scene.release / f"{RELEASE}.buildinfo", "a", encoding="utf-8") as file:
        file.write("changed")


def _version_gone(scene):
    scene.madison = MADISON.replace("1.2.3-1 |", "1.2.3-2 |")


def _root_has_another(scene):
    scene.installed = INSTALLED.replace("musl-dev:arm64 1.2.3-1", "musl-dev:arm64 1.2.3-1+point1")


def _root_has_another_notes_differ(scene):
    _root_has_another(scene)
    _make_archive(scene, scene.rebuilt, "the program\n", "the notes of musl 1.2.3-1+point1\n")


def _nothing(scene):
    pass


def _another_program(scene):
    _make_archive(scene, scene.rebuilt, "another program\n", "the notes\n")


def _a_new_file(scene):
    (scene.rebuilt / f"{RELEASE}-extra.txt").write_text("made by the rebuild alone\n")
    scene.rebuilt_files.append(f"{RELEASE}-extra.txt")


def _source_not_rebuilt(scene):
    # As from the source archive, which is no git checkout: the rebuild
    # makes every file but the source archive.
    (scene.rebuilt / f"{RELEASE}.tar.gz").unlink()
    scene.rebuilt_files.remove(f"{RELEASE}.tar.gz")


def _signed(scene):
    """A signed release, and the same files rebuilt with its key."""
    for folder in (scene.release, scene.rebuilt):
        (folder / KEYRING).write_bytes(b"the public key\n")
        (folder / RPM).write_bytes(b"an .rpm signed\n")
    _release_lists(scene, KEYRING, RPM)
    scene.rebuilt_files += [KEYRING, RPM]


def _signed_rebuilt_without_its_key(scene):
    """A signed release, as a rebuild without its key would make it: no
    public key, and the .rpm unsigned."""
    for name in (KEYRING, RPM):
        (scene.release / name).write_bytes(b"the public key\n" if name == KEYRING
                                           else b"an .rpm signed\n")
    (scene.rebuilt / RPM).write_bytes(b"an .rpm unsigned\n")
    _release_lists(scene, KEYRING, RPM)
    scene.rebuilt_files.append(RPM)


def _zip_notes_differ(scene):
    _make_zip(scene.release, "the Windows program\n", "the notes\n")
    _make_zip(scene.rebuilt, "the Windows program\n", "the notes of mingw-w64 at another version\n")
    _release_lists(scene, ZIP)
    scene.rebuilt_files.append(ZIP)


@dataclass(frozen=True)
class Case:
    name: str
    change: Callable
    status: int
    said: tuple                 # lines its output must hold, {sums} the sums file's path
    not_said: tuple = ()        # what no line it says may begin with
    env: dict = field(default_factory=dict)  # of KEY_VARIABLES, those it gives, {work} its folder
    reuse_root: bool = True     # a root an earlier run left; else a fresh one
    options: tuple = ()
    needs_root: bool = True     # goes past the sums, as root
    no_calls: bool = False      # calls none of the tools at all
    not_called: tuple = ()      # what no call of the tools may hold


CASES = [
    # The source archive is not the one the sums list: status 5, naming it,
    # before any of the tools is called.
    Case("source", _change_source, 5,
         (f"{RELEASE}.tar.gz is not the one {{sums}} lists: nothing is rebuilt",),
         reuse_root=False, needs_root=False, no_calls=True),
    # So with the build information.
    Case("buildinfo", _change_buildinfo, 5,
         (f"{RELEASE}.buildinfo is not the one {{sums}} lists: nothing is rebuilt",),
         reuse_root=False, needs_root=False, no_calls=True),
    # A listed version is gone from the archive: a fresh root stops with
    # status 4, naming the package and its version, before anything is
    # installed.
    Case("gone", _version_gone, 4,
         ("not in the archive at the version the build information lists:",
          "  musl-dev:arm64 1.2.3-1"),
         reuse_root=False, not_called=("apt-get install", "DEBIAN_FRONTEND", "setpriv")),
    # A reused root holds another version: status 4, naming the package and
    # both versions, and nothing built.
    Case("other", _root_has_another, 4,
         ("not in the root at the version the build information lists:",
          "  musl-dev:arm64 1.2.3-1 (the root has 1.2.3-1+point1)"),
         not_called=("setpriv",)),
    # ... and with --other-versions it builds; the archive differs in its
    # notes alone.
    Case("other_on", _root_has_another_notes_differ, 1,
         ("  musl-dev:arm64 1.2.3-1 (the root has 1.2.3-1+point1)",
          f"differs: {ARCHIVE}, but its program {RELEASE}-linux-x/bin/hello is the same"),
         options=("--other-versions",)),
    # Every file the same.
    Case("same", _nothing, 0, (f"same:    {ARCHIVE}", "3 of 3 files the same")),
    # The rebuilt archive holds another program.
    Case("program", _another_program, 1,
         (f"differs: {ARCHIVE}, and so does its program {RELEASE}-linux-x/bin/hello",)),
    # The rebuild makes a file the release does not list.
    Case("new", _a_new_file, 1,
         (f"new:     {RELEASE}-extra.txt, which the release does not list",
          "3 of 4 files the same")),
    # The rebuild does not make the source archive, as it never does from
    # the source archive: it is not said to be the same, nor counted.
    Case("unrebuilt", _source_not_rebuilt, 0,
         (f"source:  {RELEASE}.tar.gz, not rebuilt: the source the rebuild was made from, "
          "the one the sums list",
          "2 of 2 files the same"),
         not_said=(f"same:    {RELEASE}.tar.gz",)),
    # A signed release, rebuilt with its key: every file the same.
    Case("signed", _signed, 0, (f"same:    {KEYRING}", f"same:    {RPM}", "5 of 5 files the same"),
         env={"HELLO_SIGNING_KEY": "{work}/signing-key.gpg"}),
    # ... and without its key: status 2, saying so, before any tool is called,
    # instead of the public key missing and the .rpm differing.
    Case("signed_no_key", _signed_rebuilt_without_its_key, 2,
         (f"{RELEASE} is signed (its sums list {KEYRING}): give its secret key as "
          "HELLO_SIGNING_KEY to rebuild it, or its signatures and the files that hold them "
          "differ for that alone",),
         not_said=("missing:", "differs:"), reuse_root=False, needs_root=False, no_calls=True),
    # A Windows zip whose notes alone differ: its hello.exe is the same.
    Case("zip", _zip_notes_differ, 1,
         (f"differs: {ZIP}, but its program {RELEASE}-windows-x/hello.exe is the same",
          "3 of 4 files the same"),
         not_said=(f"differs: {ZIP}, and one of the two holds no program",)),
]


def _scene(work):
    shutil.rmtree(work, ignore_errors=True)
    scene = Scene(work=work, release=work / "release", rebuilt=work / "rebuilt",
                  root=work / "root", release_files=[], rebuilt_files=[])
    for folder in (scene.release, scene.rebuilt, work / "bin"):
        folder.mkdir(parents=True)
    for tool in TOOLS:
        (work / "bin" / tool).symlink_to(STAND_IN)
    # The release: its build information, its source, one archive and the sums.
    (scene.release / f"{RELEASE}.buildinfo").write_text(BUILDINFO)
    source = work / "stage" / RELEASE
    source.mkdir(parents=True)
    (source / "README").write_text("the source of hello 0.0.1\n")
    _tar_gz(scene.release / f"{RELEASE}.tar.gz", work / "stage", RELEASE)
    _make_archive(scene, scene.release, "the program\n", "the notes\n")
    files = [f"{RELEASE}.buildinfo", f"{RELEASE}.tar.gz", ARCHIVE]
    scene.release_files = list(files)
    _write_sums(scene.release, files)
    # What the rebuild makes, unless the case says otherwise: the same files.
    for name in files:
        shutil.copyfile(scene.release / name, scene.rebuilt / name)
    scene.rebuilt_files = list(files)
    return scene


def _as_root(case):
    """What runs the recipe with root's user id: nothing, or a user namespace."""
    if not case.needs_root or os.geteuid() == 0:
        return []
    unshare = shutil.which("unshare")
    if not unshare:
        pytest.fail("a user who is not root needs unshare (util-linux) for this case",
                    pytrace=False)
    tried = run([unshare, "--user", "--map-root-user", "true"], check=False, timeout=30)
    if tried.returncode != 0:
        said = tried.stderr.decode(errors="replace").strip() or f"exit status {tried.returncode}"
        unavailable(f"the kernel refuses this user a user namespace ({said}), so cmake/rebuild "
                    "cannot run as root: run the test as root, or where user namespaces are "
                    "allowed")
    return [unshare, "--user", "--map-root-user"]


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_rebuild(build, case):
    work = build / "tests" / f"rebuild-{case.name}"
    scene = _scene(work.resolve())
    case.change(scene)
    _write_sums(scene.rebuilt, scene.rebuilt_files)
    (work / "madison").write_text(scene.madison)
    (work / "installed").write_text(scene.installed)
    options = ["--root", scene.root, *case.options]
    if case.reuse_root:
        options.append("--reuse-root")
        (scene.root / "home/builder").mkdir(parents=True)
        (scene.root / "tmp").mkdir()
        (scene.root / ".hello-rebuild-root").touch()
    log = work / "tools.log"
    log.write_text("")
    keys = {name: value.format(work=work) for name, value in case.env.items()}
    for path in keys.values():
        Path(path).write_text("a key of the test's own\n")
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(keys, PATH=f"{work / 'bin'}:{os.environ['PATH']}", HELLO_STAND_IN_LOG=str(log),
               HELLO_STAND_IN_MADISON=str(work / "madison"),
               HELLO_STAND_IN_INSTALLED=str(work / "installed"),
               HELLO_STAND_IN_REBUILT=str(scene.rebuilt))
    done = run([*_as_root(case), RECIPE, *options, scene.release], check=False, env=env)
    # Its words on both outputs: the order of a line among them is no matter.
    said = (done.stdout + done.stderr).decode(errors="replace")
    calls = log.read_text().splitlines()
    sums = scene.release / f"{RELEASE}-sha256sums.txt"
    problems = []
    if done.returncode != case.status:
        problems.append(f"it exited {done.returncode}, not {case.status}")
    lines = said.splitlines()
    problems += [f"it did not say {line!r}" for line in
                 (want.format(sums=sums) for want in case.said) if line not in lines]
    problems += [f"it said {line!r}" for line in lines
                 if any(line.startswith(start) for start in case.not_said)]
    if case.no_calls and calls:
        problems.append("it called its tools before it checked the sums")
    problems += [f"it called {call!r}, which holds {word!r}" for call in calls
                 for word in case.not_called if word in call]
    if scene.root.exists():
        problems.append(f"it left its root {scene.root}")
    assert not problems, ("cmake/rebuild, {}:\n  {}\nit said:\n{}\nthe tools it called:\n{}"
                          .format(case.name, "\n  ".join(problems), said, "\n".join(calls)))
    shutil.rmtree(work)

