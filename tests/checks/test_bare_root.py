"""The .deb packages in a bare Debian 12 root, as root, through chroot.

test_root_is_made (deb.bare_root) makes the root once with debootstrap
(minbase, and man-db for `man`), in the folder that HELLO_BARE_ROOT names or
else the tree's bare-root/, from the archive HELLO_DEBIAN_MIRROR names. It
writes tests/packages/bare-root.status for the checks below and for the
signed release's apt check: "ready: ROOT", or "skipped: why" where the
archive cannot be reached (a failure under CI=true). A root made before
needs no network.

test_installs_runs_and_purges (deb.<arch>.bare_root), in a copy of the root:
the package installed with `apt-get install ./file.deb` (by README's own apt
line for this machine's architecture, as a foreign one otherwise), `hello
hi` prints its two lines, `man hello` finds the page, dpkg keeps its
Built-Using, `dpkg -L` lists its files, dpkg --verify finds nothing, and
`apt-get purge` leaves no file behind.

test_beside_the_distributions_hello (deb.beside_hello), in a copy of the
root, with a stand-in for the distributions' hello in an archive of its
own: installing ours asks before it removes hello; dpkg -i refuses; neither
fails on the files both have; answered yes, it replaces hello; an upgrade
keeps ours; and installing hello again replaces ours.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider \
      tests/checks/test_bare_root.py::test_root_is_made --build build/release
  ... tests/checks/test_bare_root.py::test_installs_runs_and_purges --arch amd64
  ... tests/checks/test_bare_root.py::test_beside_the_distributions_hello --arch amd64
"""

import hashlib
import os
import shutil
from pathlib import Path

import pytest
from debian import deb822, debfile

from conftest import run, unavailable

SUITE = "bookworm"
MIRROR = "http://deb.debian.org/debian"
DOC = "/usr/share/doc/hello-static"
# dpkg --listfiles, sorted: each folder and file the package installs.
LISTED = ["/.", "/usr", "/usr/bin", "/usr/bin/hello", "/usr/share", "/usr/share/doc", DOC,
          f"{DOC}/README.md", f"{DOC}/changelog.Debian.gz", f"{DOC}/changelog.gz",
          f"{DOC}/copyright", f"{DOC}/hello.cdx.json", "/usr/share/lintian",
          "/usr/share/lintian/overrides", "/usr/share/lintian/overrides/hello-static",
          "/usr/share/man", "/usr/share/man/man1", "/usr/share/man/man1/hello.1.gz"]
# What apt and dpkg keep of their own work: their logs, caches, lists, state.
OWN_WORK = ("var/log/", "var/cache/", "var/lib/apt/", "tmp/")
INSTALLED = "install ok installed"
# The stand-in's version: higher than ours.
STAND_IN = "2.10-3"


@pytest.fixture(autouse=True)
def as_root():
    if os.geteuid() != 0:
        unavailable("debootstrap and chroot, which install the packages in a bare root, need root")


@pytest.fixture
def status(build):
    return build / "tests" / "packages" / "bare-root.status"


def in_root(root, *command, check=True, timeout=120):
    """`command` in `root`, with a plain environment and no input: its
    completed process, whose stdout and stderr are text."""
    done = run(["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8",
                "DEBIAN_FRONTEND=noninteractive", "HOME=/root", "chroot", root, *command],
               check=False, timeout=timeout)
    done.stdout, done.stderr = (done.stdout.decode(errors="replace"),
                                done.stderr.decode(errors="replace"))
    if check and done.returncode != 0:
        pytest.fail(f"in the bare root, {' '.join(map(str, command))} exited {done.returncode}:\n"
                    f"{done.stdout}{done.stderr}", pytrace=False)
    return done


def known(root, name):
    """The package `name` as dpkg in `root` knows it (Status, Version,
    Architecture, Built-Using), or None."""
    shown = in_root(root, "dpkg-query", "--show", "--showformat",
                    "Package: ${Package}\nStatus: ${Status}\nVersion: ${Version}\n"
                    "Architecture: ${Architecture}\nBuilt-Using: ${Built-Using}\n\n",
                    name, check=False)
    if shown.returncode != 0:
        return None
    paragraphs = list(deb822.Deb822.iter_paragraphs(shown.stdout.splitlines()))
    return paragraphs[0] if paragraphs else None


def installed(root, name):
    fields = known(root, name)
    return fields is not None and fields["Status"] == INSTALLED


def owner(root, path="/usr/bin/hello"):
    """The package that holds `path` in `root`, as dpkg-query --search says."""
    searched = in_root(root, "dpkg-query", "--search", path, check=False)
    owners, _, found = searched.stdout.strip().partition(": ")
    return owners if found == path else None


def entries(root):
    found = []
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.relpath(os.path.join(folder, name), root)
            own = path.startswith(OWN_WORK) or (
                path.startswith("var/lib/dpkg/") and path.endswith("-old")
                and "/" not in path[len("var/lib/dpkg/"):])
            if not own:
                found.append(path)
    return sorted(found)


def ready_root(status):
    """The cached root that test_root_is_made made, or a skip where it
    could not."""
    if not status.is_file():
        pytest.fail(f"no {status}: the setup check deb.bare_root writes it", pytrace=False)
    state = status.read_text(encoding="utf-8")
    word, _, rest = state.partition(": ")
    if word == "skipped":
        unavailable(rest)
    if word != "ready" or not Path(rest).is_dir():
        pytest.fail(f"{status} says '{state}'", pytrace=False)
    return Path(rest)


def copy_of(status, work):
    cached = ready_root(status)
    shutil.rmtree(work, ignore_errors=True)
    run(["cp", "-a", cached, work])
    return work


def test_root_is_made(build, status):
    cache = Path(os.environ.get("HELLO_BARE_ROOT") or build / "bare-root")
    mirror = os.environ.get("HELLO_DEBIAN_MIRROR") or MIRROR
    root = cache / SUITE
    status.parent.mkdir(parents=True, exist_ok=True)
    status.unlink(missing_ok=True)
    cache.mkdir(parents=True, exist_ok=True)
    if not (root / "ready").is_file():
        release = cache / "Release"
        tried = run(["/usr/lib/apt/apt-helper", "download-file", f"{mirror}/dists/{SUITE}/Release",
                     release], check=False)
        release.unlink(missing_ok=True)
        if tried.returncode != 0:
            said = (tried.stdout + tried.stderr).decode(errors="replace").strip()
            reason = f"Debian's archive {mirror} cannot be reached: {said}"
            status.write_text(f"skipped: {reason}", encoding="utf-8")
            unavailable(reason)
        new = cache / f"{SUITE}.new"
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(new, ignore_errors=True)
        run(["debootstrap", "--variant=minbase", "--include=man-db", SUITE, new, mirror],
            timeout=480)
        # Package lists without translations, and no downloaded package kept.
        (new / "etc/apt/apt.conf.d/99hello-tests").write_text('Acquire::Languages "none";\n',
                                                              encoding="utf-8")
        in_root(new, "apt-get", "clean")
        (new / "ready").write_text(
            f"made by debootstrap --variant=minbase {SUITE} from {mirror}\n", encoding="utf-8")
        new.rename(root)
    status.write_text(f"ready: {root}", encoding="utf-8")


def readme_install_line(source):
    """README's apt line: the one block of one line that runs
    `sudo apt-get install ./...`."""
    lines = (source / "README.md").read_text(encoding="utf-8").splitlines()
    found = [lines[at + 1] for at in range(len(lines) - 2)
             if lines[at] == "```sh" and lines[at + 2] == "```"
             and lines[at + 1].startswith("sudo apt-get install ./")]
    assert len(found) == 1, (
        f"README.md has {len(found)} blocks of one line 'sudo apt-get install ./...', not one")
    return found[0]


def test_installs_runs_and_purges(build, release, status, target, deb_arch):
    file = f"hello-static_{release.version}-1_{deb_arch}.deb"
    package = build / file
    if not package.is_file():
        pytest.fail(f"no {package}: the release makes it", pytrace=False)
    host = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
    work = copy_of(status, build / "tests" / "packages" / f"deb.{deb_arch}.root")
    install = f"apt-get install --yes ./{file}"
    if deb_arch == host:
        # README's line, as a user pastes it; the bare root has no sudo, and
        # root needs none: a stand-in runs what follows it.
        install = readme_install_line(release.source)
        sudo = work / "usr/bin/sudo"
        if not sudo.exists():
            sudo.write_text('#!/bin/sh\n# a stand-in: the checks run as root\nexec "$@"\n',
                            encoding="utf-8")
            sudo.chmod(0o755)
    else:
        in_root(work, "dpkg", "--add-architecture", deb_arch)
    before = entries(work)
    shutil.copyfile(package, work / "tmp" / file)
    said = in_root(work, "sh", "-c", f"cd /tmp && {install}")
    fields = known(work, "hello-static")
    assert fields is not None and fields["Status"] == INSTALLED, f"`{install}`:\n{said.stdout}"
    assert fields["Architecture"] == deb_arch, f"`{install}` installed it for another one"
    # What a scan of the installed system reads of what the program holds:
    # dpkg's record of its Built-Using, the package's own, musl's among them.
    own = debfile.DebFile(str(package)).debcontrol()["Built-Using"]
    assert fields["Built-Using"] == own
    names = [alternative["name"] for relation in deb822.PkgRelation.parse_relations(own)
             for alternative in relation]
    assert "musl" in names, f"installed, its Built-Using '{own}' does not name musl"

    greeted = in_root(work, "sh", "-c", "hello hi </dev/null", check=False)
    assert (greeted.returncode, greeted.stdout) == (0, "Hello world\nhi"), (
        f"in the bare root, `hello hi` gave {greeted.returncode} and:\n{greeted.stdout}"
        f"{greeted.stderr}")
    assert in_root(work, "man", "-w", "hello").stdout == "/usr/share/man/man1/hello.1.gz\n"
    page = in_root(work, "env", "MANWIDTH=80", "man", "-P", "cat", "hello").stdout
    assert "greets, echoes its first argument and waits for Enter" in page, page

    listed = in_root(work, "dpkg", "--listfiles", "hello-static").stdout.splitlines()
    assert sorted(listed) == LISTED
    verified = in_root(work, "dpkg", "--verify", "hello-static").stdout
    assert verified == "", f"dpkg --verify hello-static finds:\n{verified}"

    in_root(work, "apt-get", "purge", "--yes", "hello-static")
    assert known(work, "hello-static") is None, "after apt-get purge, dpkg still knows it"
    after = entries(work)
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    assert (added, removed) == ([], []), f"apt-get purge left {added} behind, and {removed} gone"
    shutil.rmtree(work)


def make_stand_in(work, arch):
    """A package named hello, of a higher version than ours, with the files
    of ours that the distributions' hello installs too; none of its code.
    Built into an archive of its own in the root, the only one apt knows."""
    tree = work.parent / f"{work.name}.stand-in"
    shutil.rmtree(tree, ignore_errors=True)
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "usr/bin").mkdir(parents=True)
    (tree / "usr/share/man/man1").mkdir(parents=True)
    program = tree / "usr/bin/hello"
    program.write_text("#!/bin/sh\necho 'the stand-in hello'\n", encoding="utf-8")
    program.chmod(0o755)
    page = tree / "hello.1"
    page.write_text(".TH HELLO 1\n.SH NAME\nhello \\- the stand-in hello\n", encoding="utf-8")
    (tree / "usr/share/man/man1/hello.1.gz").write_bytes(run(["gzip", "-9n", "-c", page]).stdout)
    page.unlink()
    control = deb822.Deb822()
    control["Package"] = "hello"
    control["Version"] = STAND_IN
    control["Architecture"] = arch
    control["Maintainer"] = "hello's tests <tests@localhost>"
    control["Description"] = ("stand-in for the distributions' hello in hello-static's tests\n"
                              " A package named hello, of a higher version than hello-static,"
                              " that installs\n /usr/bin/hello and its manual page.")
    (tree / "DEBIAN/control").write_text(control.dump(), encoding="utf-8")
    archive = work / "srv/stand-in"
    archive.mkdir(parents=True)
    deb = f"hello_{STAND_IN}_{arch}.deb"
    run(["dpkg-deb", "--root-owner-group", "--build", tree, archive / deb])
    shutil.rmtree(tree)
    # Its Packages index: the package's control fields, and where its file is.
    index = deb822.Deb822(control)
    index["Filename"] = f"./{deb}"
    index["Size"] = str((archive / deb).stat().st_size)
    index["SHA256"] = hashlib.sha256((archive / deb).read_bytes()).hexdigest()
    (archive / "Packages").write_text(index.dump(), encoding="utf-8")
    (work / "etc/apt/sources.list").write_text("deb [trusted=yes] file:/srv/stand-in ./\n",
                                               encoding="utf-8")
    for other in (work / "etc/apt/sources.list.d").glob("*"):
        other.unlink()


def removes_hello(text):
    """Whether apt's words name hello alone as the package it would remove."""
    lines = text.splitlines()
    heading = "The following packages will be REMOVED:"
    return heading in lines and lines[lines.index(heading) + 1].split() == ["hello"]


def test_beside_the_distributions_hello(build, release, status, target, deb_arch):
    file = f"hello-static_{release.version}-1_{deb_arch}.deb"
    package = build / file
    if not package.is_file():
        pytest.fail(f"no {package}: the release makes it", pytrace=False)
    work = copy_of(status, build / "tests" / "packages" / "deb.beside.root")
    make_stand_in(work, deb_arch)
    in_root(work, "apt-get", "update")
    shutil.copyfile(package, work / "tmp" / file)
    in_root(work, "apt-get", "install", "--yes", "hello")
    theirs = known(work, "hello")
    assert theirs is not None and (theirs["Status"], theirs["Version"]) == (INSTALLED, STAND_IN), (
        "the stand-in hello did not install from its archive")

    # Unanswered, apt names what it would remove, and changes nothing.
    asked = in_root(work, "sh", "-c", f"cd /tmp && apt-get install ./{file}", check=False)
    assert asked.returncode != 0 and removes_hello(asked.stdout), (
        f"apt-get install ./{file}, unanswered, gave {asked.returncode}, not a question that "
        f"names hello to remove:\n{asked.stdout}{asked.stderr}")
    assert installed(work, "hello") and not installed(work, "hello-static"), (
        "an unanswered install changed what is installed")

    # dpkg alone swaps nothing.
    refused = in_root(work, "dpkg", "--install", f"/tmp/{file}", check=False)
    said = refused.stdout + refused.stderr
    assert refused.returncode != 0 and "conflicting packages" in said, said
    assert "trying to overwrite" not in said, said
    assert installed(work, "hello") and not installed(work, "hello-static"), (
        f"dpkg --install changed what is installed:\n{said}")
    in_root(work, "dpkg", "--purge", "hello-static")

    # Answered yes, it replaces hello, with no file in the way.
    in_root(work, "sh", "-c", f"cd /tmp && apt-get install --yes ./{file}")
    assert not installed(work, "hello") and owner(work) == "hello-static"

    # An upgrade with the stand-in's higher version at hand keeps ours.
    in_root(work, "apt-get", "upgrade", "--yes")
    in_root(work, "apt-get", "dist-upgrade", "--yes")
    assert installed(work, "hello-static") and owner(work) == "hello-static"

    # Asked for, the stand-in replaces ours in turn.
    in_root(work, "apt-get", "install", "--yes", "hello")
    assert installed(work, "hello") and owner(work) == "hello"
    shutil.rmtree(work)
