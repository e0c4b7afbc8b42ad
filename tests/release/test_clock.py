"""The stages that write dates write the release's time, never the clock's:
each is run twice, in a child process under faketime, with the clock set
to two days 15 years apart (both after the release's time), and it must
write the same bytes both times.

- the image: its configuration's `created`, its annotations' time, and the
  gzip header of its layers;
- the bill: its metadata's timestamp;
- the apt repository: Release's Date (apt-ftparchive would take the clock's
  own), and its signatures, InRelease and Release.gpg;
- the dnf repository: repomd.xml's revision and timestamps, each package's
  file time in primary.xml (createrepo_c would take the clock's own), and
  repomd.xml's signature.

faketime moves the clock of the child. The stage runs its programs
(apt-ftparchive, createrepo_c, gpg) with an environment of its own, which
drops faketime's LD_PRELOAD: so the tools it is given are scripts that run
each program under faketime at the same clock time, and a date that any of
them takes from the clock shows as a difference too. They see the files'
own times, as at a real clock, which faketime does not move: a date that
createrepo_c takes from a file's time is held to the release's time
instead."""

import gzip
import os
import pickle
import shutil
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace
from xml.etree import ElementTree

import pytest

from hello_release import bom
from test_image import release as image_release

RELEASE = Path(__file__).resolve().parents[2] / "release"
FAKETIME = shutil.which("faketime", path="/usr/bin:/bin")
GPG = shutil.which("gpg", path="/usr/bin:/bin")
APT_FTPARCHIVE = shutil.which("apt-ftparchive", path="/usr/bin:/bin")
DPKG_DEB = shutil.which("dpkg-deb", path="/usr/bin:/bin")
CREATEREPO_C = shutil.which("createrepo_c", path="/usr/bin:/bin")
RPMBUILD = shutil.which("rpmbuild", path="/usr/bin:/bin")
EPOCH = 1_700_000_000
# Two clock times after the release's (2023-11-14), as a build's clock is
# after its commit's time: gpg imports the signing key at the clock's time,
# and refuses a key made after it.
CLOCKS = ("2026-02-03 04:05:06", "2041-05-18 03:33:20")

# The child: unpickles the stage's name and arguments, and runs its write.
# apt's and dnf's take a Signer, which holds a keyring of its own while it
# lasts: the child makes it from the key file it is given.
CHILD = """
import importlib, pickle, sys
sys.path.insert(0, sys.argv[1])
with open(sys.argv[2], "rb") as file:
    stage, arguments = pickle.load(file)
if stage in ("apt", "dnf"):
    from hello_release import keyring
    folder, packages, key_file, epoch, tools = arguments
    with keyring.signer(key_file, epoch, tools.gpg) as key:
        importlib.import_module("hello_release." + stage).write(folder, packages, key, epoch,
                                                                 tools)
else:
    importlib.import_module("hello_release." + stage).write(*arguments)
"""


def _needs(*tools):
    missing = [name for name, path in tools if not path]
    if missing:
        reason = f"the clock tests need {', '.join(missing)}: apt-get install " + \
            " ".join({"faketime": "faketime", "gpg": "gnupg", "apt-ftparchive": "apt-utils",
                      "dpkg-deb": "dpkg", "createrepo_c": "createrepo-c",
                      "rpmbuild": "rpm"}[name] for name in missing)
        if os.environ.get("CI") == "true":
            pytest.fail(reason)
        pytest.skip(reason)


def _at(clock, stage, arguments, tmp_path):
    """Runs `stage` with `arguments` in a child whose clock faketime starts
    at `clock`."""
    pickled = tmp_path / f"{stage}.pickle"
    pickled.write_bytes(pickle.dumps((stage, arguments)))
    done = subprocess.run([FAKETIME, clock, sys.executable, "-I", "-B", "-c", CHILD,
                           str(RELEASE), str(pickled)],
                          env={"PATH": os.environ.get("PATH", os.defpath), "TZ": "UTC",
                               "LC_ALL": "C"},
                          capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, \
        f"{stage} at {clock} exited {done.returncode}:\n{done.stderr.decode(errors='replace')}"


def _clocked(folder, clock, programs):
    """A folder of scripts, one for each of `programs` (name: path), that run
    the program under faketime with its clock starting at `clock`; returns
    {name: script}. gpgconf is linked beside gpg, where keyring.py looks."""
    folder.mkdir()
    scripts = {}
    for name, program in programs.items():
        script = folder / name
        # NO_FAKE_STAT: the program sees each file's own times, as it would
        # at a real clock; libfaketime would shift them by the clock's
        # offset, so that a time the stage set (os.utime) seemed to move.
        script.write_text(f"#!/bin/sh\nNO_FAKE_STAT=1 exec {FAKETIME} '{clock}' {program} "
                          '"$@"\n')
        script.chmod(0o755)
        scripts[name] = str(script)
    (folder / "gpgconf").symlink_to(Path(GPG).with_name("gpgconf"))
    return scripts


def _files(folder):
    return {str(path.relative_to(folder)): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file()}


def _differences(first, second):
    return sorted(name for name in first.keys() | second.keys()
                  if first.get(name) != second.get(name))


def _repository_at_each_clock(tmp_path, stage, packages, key, programs):
    """The files that the repository stage `stage` writes of `packages`,
    signed by `key`, at each of the clocks, its tools (name: path, as the
    release's tools name them with _ for -) run at that clock too."""
    written = []
    for number, clock in enumerate(CLOCKS):
        scripts = _clocked(tmp_path / f"clocked-{number}", clock, programs)
        tools = SimpleNamespace(**{name.replace("-", "_"): script
                                   for name, script in scripts.items()})
        folder = tmp_path / f"{stage}-{number}"
        _at(clock, stage, (folder, packages, key, EPOCH, tools), tmp_path)
        written.append(_files(folder))
    return written


def test_the_image_is_the_same_at_any_clock_time(tmp_path):
    _needs(("faketime", FAKETIME))
    made = image_release(tmp_path, {"linux-x": ["linux/amd64"], "linux-y": ["linux/arm/v7"]})
    written = []
    for clock in CLOCKS:
        _at(clock, "image", (made,), tmp_path)
        written.append(_files(made.out))
        shutil.rmtree(made.out)
        made.out.mkdir()
    assert written[0], "the image stage wrote nothing"
    assert written[0] == written[1], \
        f"the image differs with the clock: {_differences(*written)}"


def test_the_bill_is_the_same_at_any_clock_time(tmp_path):
    _needs(("faketime", FAKETIME))
    record = Path(__file__).parent / "fixtures" / "bom" / "record.json"
    program = tmp_path / "hello"
    program.write_bytes(b"\x7fELF stand-in")
    programs = [bom.program("linux-aarch64", "", "bin/hello", program, record)]
    written = []
    for number, clock in enumerate(CLOCKS):
        out = tmp_path / f"bill-{number}" / "hello.cdx.json"
        _at(clock, "bom", (out, "hello", "1.3.0", EPOCH, "MIT", programs), tmp_path)
        written.append(out.read_bytes())
    assert written[0] == written[1], "the bill differs with the clock"


def _deb(folder, arch):
    """A .deb of a package hello-clock for `arch`, made by dpkg-deb."""
    tree = folder / f"tree-{arch}"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "usr/share/doc/hello-clock").mkdir(parents=True)
    (tree / "usr/share/doc/hello-clock/README").write_text("a stand-in package\n")
    (tree / "DEBIAN/control").write_text(
        f"Package: hello-clock\nVersion: 1.0.0-1\nArchitecture: {arch}\n"
        "Maintainer: the hello authors <hello@localhost>\n"
        "Description: a stand-in package for the clock tests\n")
    # dpkg-deb takes its folders at 0755 only, whatever the user's umask.
    for path in (tree, *tree.rglob("*")):
        path.chmod(0o755 if path.is_dir() else 0o644)
    deb = folder / f"hello-clock_1.0.0-1_{arch}.deb"
    subprocess.run([DPKG_DEB, "--root-owner-group", "--build", str(tree), str(deb)],
                   check=True, capture_output=True, timeout=120,
                   env={"PATH": os.environ.get("PATH", os.defpath),
                        "SOURCE_DATE_EPOCH": str(EPOCH)})
    return deb


def _key(folder):
    """A throwaway secret signing key, in a file."""
    home = folder / "gnupg"
    home.mkdir(mode=0o700)
    gpg = [GPG, "--homedir", str(home), "--batch", "--quiet", "--passphrase", ""]
    subprocess.run([*gpg, "--faked-system-time", f"{EPOCH - 86400}!", "--quick-gen-key",
                    "clock <clock@localhost>", "ed25519", "sign", "never"],
                   check=True, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    key = folder / "key.gpg"
    subprocess.run([*gpg, "--output", str(key), "--export-secret-keys"], check=True,
                   capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    subprocess.run([Path(GPG).with_name("gpgconf"), "--homedir", str(home), "--kill",
                    "gpg-agent"], check=False, capture_output=True, timeout=60)
    return key


def test_the_apt_repository_is_the_same_at_any_clock_time(tmp_path):
    _needs(("faketime", FAKETIME), ("gpg", GPG), ("apt-ftparchive", APT_FTPARCHIVE),
           ("dpkg-deb", DPKG_DEB))
    debs = [_deb(tmp_path, arch) for arch in ("amd64", "arm64")]
    key = _key(tmp_path)
    written = _repository_at_each_clock(tmp_path, "apt", debs, key,
                                        {"gpg": GPG, "apt-ftparchive": APT_FTPARCHIVE})
    assert "dists/stable/InRelease" in written[0], \
        f"the apt stage wrote no InRelease: {sorted(written[0])}"
    assert written[0] == written[1], \
        f"the apt repository differs with the clock: {_differences(*written)}"


def _rpm(folder, arch):
    """An .rpm of a package hello-clock for `arch`, made by rpmbuild."""
    top = folder / f"rpmbuild-{arch}"
    (top / "home").mkdir(parents=True)
    instructions = top / "hello-clock.rpmbuild"
    instructions.write_text("""Name: hello-clock
Version: 1.0.0
Release: 1
Summary: a stand-in package for the clock tests
License: MIT
AutoReqProv: no
%description
A stand-in package for the clock tests.
%install
mkdir -p %{buildroot}/usr/share/doc/hello-clock
echo a stand-in package > %{buildroot}/usr/share/doc/hello-clock/README
%files
/usr/share/doc/hello-clock/README
""", encoding="utf-8")
    # With a HOME of its own: for a user who is not root, Debian's rpmbuild
    # opens a package database in ~/.rpmdb.
    subprocess.run([RPMBUILD, "-bb", "--quiet", "--target", arch,
                    "--define", f"_topdir {top}", "--define", "__os_install_post %{nil}",
                    "--define", "debug_package %{nil}", "--define", "_build_id_links none",
                    str(instructions)],
                   check=True, capture_output=True, timeout=120, stdin=subprocess.DEVNULL,
                   env={"PATH": os.environ.get("PATH", os.defpath), "HOME": str(top / "home"),
                        "SOURCE_DATE_EPOCH": str(EPOCH)})
    built = list((top / "RPMS").rglob("*.rpm"))
    assert len(built) == 1, f"rpmbuild made {built}, not one package"
    return built[0]


def _dates(folder):
    """Each date that the dnf stage gives the repository's metadata, by what
    it dates: repomd.xml's revision and each of its files' timestamps, and
    each package's file time in primary.xml."""
    names = {"repo": "http://linux.duke.edu/metadata/repo",
             "common": "http://linux.duke.edu/metadata/common"}
    repomd = ElementTree.parse(folder / "repodata" / "repomd.xml")
    dates = {"revision": int(repomd.find("repo:revision", names).text)}
    for data in repomd.findall("repo:data", names):
        dates[data.get("type")] = int(data.find("repo:timestamp", names).text)
    primary = repomd.find("repo:data[@type='primary']/repo:location", names).get("href")
    packages = ElementTree.fromstring(gzip.decompress((folder / primary).read_bytes()))
    for package in packages.findall("common:package", names):
        name = package.find("common:location", names).get("href")
        dates[name] = int(package.find("common:time", names).get("file"))
    return dates


def test_the_dnf_repository_is_the_same_at_any_clock_time(tmp_path):
    _needs(("faketime", FAKETIME), ("gpg", GPG), ("createrepo_c", CREATEREPO_C),
           ("rpmbuild", RPMBUILD))
    rpms = [_rpm(tmp_path, arch) for arch in ("x86_64", "aarch64")]
    key = _key(tmp_path)
    written = _repository_at_each_clock(tmp_path, "dnf", rpms, key,
                                        {"gpg": GPG, "createrepo_c": CREATEREPO_C})
    assert "repodata/repomd.xml.asc" in written[0], \
        f"the dnf stage wrote no repomd.xml.asc: {sorted(written[0])}"
    assert written[0] == written[1], \
        f"the dnf repository differs with the clock: {_differences(*written)}"
    # The tools see the files' own times, which the clock does not move:
    # the files' dates must be the release's too.
    dates = _dates(tmp_path / "dnf-0")
    assert {rpm.name for rpm in rpms} < dates.keys()
    assert {what: date for what, date in dates.items() if date != EPOCH} == {}, \
        "the dnf metadata dates these otherwise than the release's time"
