"""The build information names what the release read, whatever else the
builder's machine holds or does: its Installed-Build-Depends is the same
with a stray .pth file in a site folder of the release program's Python,
and under faketime, whose library the builder then preloads into every
program.

Each run is a child that starts the release program as CMake does
(release/hello-release, which records what Python's start-up loaded) and
lists the packages of what buildinfo.read finds for a release with no
target: this machine's tools and their libraries, and the release
program's Python with its modules, as this machine's dpkg names them."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
FAKETIME = shutil.which("faketime", path="/usr/bin:/bin")
# An installed package that the release program never imports: a .pth file
# that imports it stands for matplotlib's nspkg.pth, which another program's
# install brought.
STRAY = "pluggy"

# argv: hello-release, the release folder, the tools (JSON), where to write.
CHILD = """
import json, runpy, subprocess, sys
from types import SimpleNamespace
started = sorted(sys.modules)
script, out, tools, into = sys.argv[1:]
sys.argv = [script, "--help"]
try:
    runpy.run_path(script, run_name="__main__")
except SystemExit:
    pass
from hello_release import buildinfo
release = SimpleNamespace(out=out, source=buildinfo.PACKAGE.parents[1], targets=[],
                          tools=SimpleNamespace(**json.loads(tools)))
arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True, timeout=60).stdout.strip()
ldd = subprocess.run(["ldd", "/bin/sh"], capture_output=True, text=True, timeout=60).stdout
with open(into, "w", encoding="utf-8") as file:
    json.dump({"started": started, "ldd": ldd,
               "depends": buildinfo.packages(buildinfo.read(release), arch)}, file)
"""


def _tools():
    """The release's tools as found here, but wixl and msibuild: the release
    runs them under faketime, so its library is one the release read, and a
    preloaded copy would go unseen among theirs."""
    names = {"cmake": "cmake", "git": "git", "tar": "tar", "gzip": "gzip", "zip": "zip",
             "dpkg_deb": "dpkg-deb", "rpmbuild": "rpmbuild", "msiinfo": "msiinfo",
             "faketime": "faketime"}
    return {"wixl": "", "msibuild": "",
            **{field: shutil.which(name) or "" for field, name in names.items()}}


def _release(folder):
    """A release folder whose cache names cmake's modules, as a configured
    release tree's does."""
    cmake = subprocess.run(["cmake", "--system-information"], capture_output=True, text=True,
                           timeout=120, check=True, stdin=subprocess.DEVNULL).stdout
    root = next(line.split('"')[1] for line in cmake.splitlines()
                if line.startswith("CMAKE_ROOT "))
    folder.mkdir()
    (folder / "CMakeCache.txt").write_text(f"CMAKE_ROOT:INTERNAL={root}\n", encoding="utf-8")
    return folder


def _depends(prefix, python, tmp_path, name):
    """What the child, run as `prefix` `python` ..., lists, with what its
    start-up had loaded and what a plain ldd says of /bin/sh in it."""
    into = tmp_path / f"{name}.json"
    release = tmp_path / f"release-{name}"
    if not release.exists():
        _release(release)
    done = subprocess.run([*prefix, python, "-I", "-B", "-c", CHILD,
                           str(SOURCE / "release" / "hello-release"), str(release),
                           json.dumps(_tools()), str(into)],
                          env={"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C"},
                          capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, f"the child {name} exited {done.returncode}:\n{done.stderr}"
    return json.loads(into.read_text(encoding="utf-8"))


def test_a_stray_pth_file_changes_no_package_listed(tmp_path):
    found = importlib.util.find_spec(STRAY)
    assert found and found.origin, f"no {STRAY} to import: apt-get install python3-{STRAY}"
    # A Python whose own site folder this test writes, beside the system's.
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-I", "-m", "venv", "--without-pip",
                    "--system-site-packages", str(venv)],
                   check=True, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    python = venv / "bin" / "python3"
    site = subprocess.run([python, "-I", "-c", "import site; print(site.getsitepackages()[0])"],
                          check=True, capture_output=True, text=True, timeout=60).stdout.strip()
    # Its site folder comes before the system's: the .pth file names the
    # folder that holds the stray package, then imports it, both runs alike
    # but for the import.
    holder = Path(found.origin).parents[1]
    pth = Path(site) / "hellotest-stray.pth"
    pth.write_text(f"{holder}\n", encoding="utf-8")
    without = _depends([], python, tmp_path, "without")
    pth.write_text(f"{holder}\nimport {STRAY}\n", encoding="utf-8")
    stray = _depends([], python, tmp_path, "stray")
    assert STRAY not in without["started"] and STRAY in stray["started"], \
        f"the .pth file did not import {STRAY} at start-up: this test measures nothing"
    assert stray["depends"] == without["depends"], \
        "a stray .pth file changes the packages listed: " + \
        str(sorted(set(stray["depends"]) ^ set(without["depends"])))


def test_faketime_preloaded_changes_no_package_listed(tmp_path):
    if not FAKETIME:
        reason = "this test runs the release program under faketime: apt-get install faketime"
        if os.environ.get("CI") == "true":
            pytest.fail(reason)
        pytest.skip(reason)
    python = os.path.realpath(sys.executable)
    alone = _depends([], python, tmp_path, "alone")
    under = _depends([FAKETIME, "-f", "+0"], python, tmp_path, "faketime")
    assert "libfaketime" not in alone["ldd"] and "libfaketime" in under["ldd"], \
        f"faketime preloads no libfaketime into what it runs: this test measures nothing:\n" \
        f"{under['ldd']}"
    assert under["depends"] == alone["depends"], \
        "under faketime, the packages listed differ: " + \
        str(sorted(set(under["depends"]) ^ set(alone["depends"])))
