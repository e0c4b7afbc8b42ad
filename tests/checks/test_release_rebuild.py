"""The release, rebuilt by cmake/rebuild in a bare Debian root under the
tree's tests/rebuild-root, twice:
  - as the release lists its packages: every file the release's sums list
    comes out the same (the build information but for Build-Tainted-By,
    which describes the machine, as cmake/rebuild says);
  - in the same root, with musl-dev:arm64 made to read as another version
    in the root's package database, and nothing else changed: exactly the
    aarch64 archive, its program's two packages and the container image
    (their notices and bills name that version), the release's bill and
    its build information differ, the aarch64 program is still the same,
    and every other file is the same.
Each run leaves nothing mounted, and the root goes at the end. Without root,
or where the package archive cannot be reached, the check cannot run here
(`unavailable`). Heavy: CTest registers it as release.rebuild only with
HELLO_REBUILD_TEST. The rebuild runs no tests: they ran on the bytes it
compares.
"""

import codecs
import os

import pytest
from debian import deb822

from conftest import SOURCE, run, unavailable

RECIPE = SOURCE / "cmake/rebuild"
LIMIT = 1800                    # each rebuild: a root, its installs, the release built


def _mounted(root):
    """The mount points at `root` or under it, from /proc/self/mountinfo,
    whose fifth field is the mount point, with octal escapes."""
    points = []
    with open("/proc/self/mountinfo", encoding="utf-8") as file:
        for line in file:
            point = codecs.escape_decode(line.split(" ")[4].encode())[0].decode()
            if point == str(root) or point.startswith(f"{root}/"):
                points.append(point)
    return points


def _remove_root(root):
    """Unmounts what a run left under `root`, so that nothing outlives the
    check, then removes the root."""
    for point in reversed(_mounted(root)):
        run(["umount", "--recursive", "--lazy", point], check=False, timeout=60)
    left = _mounted(root)
    assert not left, f"still mounted under {root}, which is left: {left}"
    run(["rm", "-rf", "--one-file-system", root], timeout=600)


def _rebuild(root, build, *options):
    """One run of the recipe, killed with all it started after LIMIT: its
    exit status and all it said. A run that leaves a mount fails."""
    done = run(["timeout", "--kill-after=60", LIMIT, RECIPE, *options, build], check=False,
               timeout=LIMIT + 120)
    said = (done.stdout + done.stderr).decode(errors="replace")
    left = _mounted(root)
    if left:
        _remove_root(root)
        pytest.fail(f"cmake/rebuild left mounted: {left}\nit said:\n{said}", pytrace=False)
    return done.returncode, said


def _same(lines, name):
    """Whether cmake/rebuild said that `name` is the same."""
    return any(line == f"same:    {name}" or line.startswith(f"same:    {name} (")
               for line in lines)


def _source(lines, name):
    """Whether cmake/rebuild said that `name` is the source it rebuilt from,
    which a rebuild from the source archive does not make again."""
    return any(line.startswith(f"source:  {name}, not rebuilt") for line in lines)


def _differs(lines, name):
    return any(line == f"differs: {name}" or line.startswith(f"differs: {name},")
               or line.startswith(f"differs: {name} (") for line in lines)


def _another_musl_version(status):
    """Makes the root's dpkg database give musl-dev:arm64 another version;
    the version it had, and the one it has now."""
    with open(status, encoding="utf-8") as file:
        stanzas = list(deb822.Deb822.iter_paragraphs(file))
    found = [stanza for stanza in stanzas
             if stanza.get("Package") == "musl-dev" and stanza.get("Architecture") == "arm64"]
    assert len(found) == 1 and found[0].get("Version"), \
        f"{status} has no musl-dev for arm64 with a version"
    was = found[0]["Version"]
    found[0]["Version"] = f"{was}+point1"
    with open(status, "w", encoding="utf-8") as file:
        file.write("\n".join(stanza.dump() for stanza in stanzas))
    return was, f"{was}+point1"


def test_the_release_rebuilds_the_same_and_a_changed_package_changes_only_its_files(build,
                                                                                  release):
    if os.geteuid() != 0:
        unavailable("the rebuild check makes a root with debootstrap, and mounts and chroots "
                    "into it, which only root may: run it as root")
    name = f"{release.project}-{release.version}"
    version = release.version
    sums = build / f"{name}-sha256sums.txt"
    # sha256sum's lines: 64 hex digits, two blanks, the name.
    files = [line[66:] for line in sums.read_text(encoding="utf-8").splitlines()]
    for needed in (f"{name}.tar.gz", f"{name}.buildinfo", f"{name}.cdx.json",
                   f"{name}-linux-aarch64.tar.gz"):
        assert needed in files, \
            f"{sums} does not list {needed}: make the release from a git checkout first"
    root = build / "tests" / "rebuild-root"
    if root.exists():
        _remove_root(root)          # an earlier run's

    # As the release lists its packages: every file the same.
    status, said = _rebuild(root, build, "--keep-root", "--root", root)
    if status == 3:
        _remove_root(root)
        unavailable(next((line for line in said.splitlines() if "the package archive" in line),
                         "the package archive cannot be reached"))
    if status == 4:
        _remove_root(root)
        pytest.fail("the release lists package versions that the archive no longer has, so it "
                    "cannot be rebuilt with the same packages: make it again where the packages "
                    f"are up to date (apt-get upgrade)\nit said:\n{said}", pytrace=False)
    lines = said.splitlines()
    source = f"{name}.tar.gz"
    not_same = [file for file in files if file != source and not _same(lines, file)]
    if not _source(lines, source):
        not_same.append(source)
    if status != 0 or not_same:
        _remove_root(root)
        pytest.fail("the release, rebuilt with the packages its build information lists, is not "
                    f"the same (cmake/rebuild exited {status}): {not_same}\nit said:\n{said}",
                    pytrace=False)

    # musl-dev:arm64 as another version, the root's files as they were.
    try:
        was, other = _another_musl_version(root / "var/lib/dpkg/status")
    except AssertionError:
        _remove_root(root)
        raise
    status, said = _rebuild(root, build, "--reuse-root", "--root", root, "--other-versions")
    _remove_root(root)
    # Those that differ, in the recipe's words; every other one is the same.
    # The aarch64 program's packages carry its notices and bill, as its
    # archive does, and so does its layer of the container image.
    differ = {f"{name}-linux-aarch64.tar.gz", f"hello-static_{version}-1_arm64.deb",
              f"hello-static-{version}-1.aarch64.rpm", f"{name}-oci.tar", f"{name}.cdx.json",
              f"{name}.buildinfo"}
    lines = said.splitlines()
    problems = []
    if f"musl-dev:arm64 {was} (the root has {other})" not in said:
        problems.append(f"it does not name musl-dev:arm64 at {other}, not {was}")
    problems += [f"{file} is not said to differ" for file in files
                 if file in differ and not _differs(lines, file)]
    problems += [f"{file} is not said to be the same" for file in files
                 if file not in differ and file != source and not _same(lines, file)]
    if not _source(lines, source):
        problems.append(f"{source} is not said to be the source it was rebuilt from")
    aarch64 = f"differs: {name}-linux-aarch64.tar.gz, but its program "
    if not any(line.startswith(aarch64) and line.endswith("/bin/hello is the same")
               for line in lines):
        problems.append("it does not say that the aarch64 program is the same")
    if status != 1:
        problems.append(f"it exited {status}, not 1")
    assert not problems, (f"with musl-dev:arm64 at {other}, cmake/rebuild does not say what a "
                          "reader expects:\n  " + "\n  ".join(problems) + f"\nit said:\n{said}")
