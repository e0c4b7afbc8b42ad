"""The release's Windows installers under Wine, as a user of a new Windows
account installs, upgrades and removes hello. That user's PATH already holds
a folder of its own, the one Windows 10 and 11 put there.

For each Windows target, in the Wine prefix that WINEPREFIX names (CTest's
msi.wine.start makes it, msi.wine.stop removes it):
  1. Install: msiexec installs every file of the target's zip into Program
     Files (Program Files (x86) for a 32-bit program), the same bytes and
     nothing else; a new cmd finds hello on PATH; Windows lists one product
     named hello, of the release's version.
  2. Upgrade: an installer of the next patch version, made by the release
     program's `msi` stage, replaces it: still one product, the later one.
  3. Downgrade: the release's installer is then refused, and the later
     version stays. The installer's launch condition says why: a newer
     version is installed.
  4. Uninstall: no file, no folder, no product.
After each step the user's PATH, as the registry holds it, names the
install folder once (not at all after the uninstall), the user's folder
once, and nothing else: no empty element, at which cmd stops looking.

The installers' tables are read as msitools exports them (an IDT table of
tab-separated lines), the products and PATH as Wine's `reg query` lists
them.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_msi.py \
      --build build/release [--target NAME]...
"""

import os
import sys
import zipfile
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

import installers
from conftest import SOURCE, run, unavailable

# A 32-bit program on 64-bit Windows goes into Program Files (x86).
PROGRAM_FILES = {"x86_64": "Program Files", "i686": "Program Files (x86)"}
# A new account's PATH: the folder that Windows 10 and 11 put there.
USER_FOLDER = r"%USERPROFILE%\AppData\Local\Microsoft\WindowsApps"
ENVIRONMENT = r"HKCU\Environment"
# Where Windows lists what is installed, as Settings, Apps shows it.
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# What `cmd /c hello hi < NUL` prints: the greeting, then the argument.
GREETINGS = ("Hello world\nhi", "Hello world\nhi\n")
REFUSAL = "newer version of hello"


@dataclass(frozen=True)
class Value:
    """One value of a registry key, as reg query lists it."""
    kind: str                   # REG_SZ, REG_EXPAND_SZ, REG_DWORD, ...
    data: str


@dataclass(frozen=True)
class Installer:
    """An installer that the test runs, with what its Property table says."""
    file: Path
    version: str
    product_code: str           # {GUID}, upper case


class Wine:
    """Runs Windows programs in the test's Wine prefix."""

    def __init__(self, runner, prefix):
        self.runner = runner
        self.drive_c = prefix / "drive_c"

    def run(self, step, *command, check=True):
        """`command`'s exit status and its output, CR LF read as LF; with
        `check`, a failure fails the test, naming `step`."""
        done = run([self.runner, *command], check=False)
        out = done.stdout.decode(errors="replace").replace("\r\n", "\n")
        if check and done.returncode != 0:
            said = (out + done.stderr.decode(errors="replace")).strip()
            pytest.fail(f"{step}: wine {' '.join(map(str, command))} exited "
                        f"{done.returncode}: {said}", pytrace=False)
        return done.returncode, out

    def registry(self, step, key, *options):
        """reg query's listing of `key` (with /s, and every key below it):
        each key it names, with its values by name."""
        _, out = self.run(step, "reg", "query", key, *options)
        keys = {}
        current = None
        for line in out.splitlines():
            if not line.strip():
                continue
            if not line.startswith("    "):
                current = keys.setdefault(line, {})
            elif current is None:
                pytest.fail(f"{step}: reg query {key} lists a value before a key: {out}",
                            pytrace=False)
            else:
                # "    NAME    TYPE    DATA", the data empty for an empty string.
                name, kind, data = (line[4:].split("    ", 2) + ["", ""])[:3]
                current[name] = Value(kind=kind, data=data)
        return keys

    def path(self, step):
        """The user's PATH as the registry holds it, split into its elements."""
        values = self.registry(step, ENVIRONMENT, "/v", "PATH")
        found = [value for key in values.values() for name, value in key.items()
                 if name.upper() == "PATH"]
        if len(found) != 1 or found[0].kind not in ("REG_SZ", "REG_EXPAND_SZ"):
            pytest.fail(f"{step}: reg query gave no PATH of the user: {values}", pytrace=False)
        return found[0].data

    def products(self, step):
        """The products named hello that Windows lists as installed: each
        product code, upper case, with the version it lists. A 64-bit
        program's product is in the registry's 64-bit view, a 32-bit one's
        in its 32-bit view, and Settings, Apps lists both."""
        found = {}
        for view in ("/reg:64", "/reg:32"):
            keys = self.registry(step, UNINSTALL, "/s", view)
            for key, values in keys.items():
                if "DisplayName" in values and values["DisplayName"].data == "hello":
                    found[PureWindowsPath(key).name.upper()] = values["DisplayVersion"].data
        return found


def check_path(wine, step, folder, times):
    """The user's PATH holds `folder` `times` times, the user's folder
    once, and nothing else, with no empty element."""
    path = wine.path(step)
    elements = path.split(";")
    if "" in elements:
        pytest.fail(f"{step}: PATH has an empty element, at which cmd stops looking: "
                    f"'{path}'", pytrace=False)
    others = [element for element in elements
              if element not in (folder, folder + "\\", USER_FOLDER)]
    assert not others, \
        f"{step}: PATH holds {others}, neither the user's folder nor {folder}: '{path}'"
    seen = sum(element in (folder, folder + "\\") for element in elements)
    assert seen == times, f"{step}: PATH holds {folder} {seen} times, not {times}: '{path}'"
    mine = elements.count(USER_FOLDER)
    assert mine == 1, f"{step}: PATH holds the user's folder {mine} times, not once: '{path}'"


def check_found_by_cmd(wine, step):
    # cmd reads hello's standard input from NUL, as a user's Enter.
    _, out = wine.run(f"{step}: cmd /c hello", "cmd", "/c", "hello", "hi", "<", "NUL")
    assert out in GREETINGS, f"{step}: a new cmd did not run hello from PATH: it printed {out!r}"


def check_products(wine, step, installer):
    """Windows lists one product named hello: `installer`'s, of its version
    (none where `installer` is None)."""
    products = wine.products(f"{step}: listing the products")
    want = {installer.product_code: installer.version} if installer else {}
    assert products == want, f"{step}: Windows lists the products {products}, not {want}"


def later_version(version):
    """The version after `version`: its patch number one more."""
    major, minor, patch = version.split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


def pytest_generate_tests(metafunc):
    installers.parametrize_windows(metafunc)


@pytest.fixture
def wine(windows):
    if not windows.manifest.get("runner"):
        unavailable(f"{windows.name}'s installer runs under Wine: apt-get install wine")
    if not os.environ.get("WINEPREFIX"):
        pytest.fail("the installers run in a Wine prefix of their own: set WINEPREFIX "
                    "(CTest's msi.wine.start makes one)", pytrace=False)
    return Wine(windows.manifest["runner"], Path(os.environ["WINEPREFIX"]))


@pytest.fixture
def installer(build, release, windows):
    path = build / f"hello-{release.version}-{windows.name}.msi"
    if not path.is_file():
        pytest.fail(f"the release has no {path}", pytrace=False)
    return Installer(file=path, version=release.version,
                     product_code=installers.property_value(path, "ProductCode").upper())


@pytest.fixture
def later(build, release, windows, tmp_path):
    """An installer of the same download that says it is of the next
    version, made by the release program."""
    version = later_version(release.version)
    run([sys.executable, "-I", "-B", SOURCE / "release" / "hello-release", "msi",
         "--manifest", build / "release.json", "--target", windows.name,
         "--version", version, "--out", tmp_path])
    path = tmp_path / f"hello-{version}-{windows.name}.msi"
    if not path.is_file():
        pytest.fail(f"the release program made no {path}", pytrace=False)
    return Installer(file=path, version=version,
                     product_code=installers.property_value(path, "ProductCode").upper())


@pytest.fixture
def zipped(build, release, windows):
    """The files of the target's zip, by name, as their bytes."""
    folder = f"hello-{release.version}-{windows.name}/"
    with zipfile.ZipFile(build / f"hello-{release.version}-{windows.name}.zip") as archive:
        files = {info.filename.removeprefix(folder): archive.read(info)
                 for info in archive.infolist()
                 if info.filename.startswith(folder) and not info.is_dir()}
    if not files:
        pytest.fail(f"no files in the zip's folder {folder}", pytrace=False)
    return files


@pytest.fixture
def account(wine, installer, later):
    """A new account's PATH, before; after, neither installer left installed."""
    wine.run("giving the user a PATH", "reg", "add", ENVIRONMENT, "/v", "PATH",
             "/t", "REG_EXPAND_SZ", "/d", USER_FOLDER, "/f")
    yield
    for code in wine.products("after the test, listing the products"):
        wine.run("removing what the test installed", "msiexec", "/x", code, "/qn", check=False)


def test_install_upgrade_refuse_uninstall(windows, wine, installer, later, zipped, account):
    program_files = PROGRAM_FILES.get(windows.record["arch"])
    assert program_files, \
        f"{windows.name}: no Windows installer is for the CPU {windows.record['arch']}"
    folder = f"C:\\{program_files}\\hello"
    installed = wine.drive_c / program_files / "hello"

    step = f"{windows.name}: installed"
    wine.run(f"{windows.name}: installing", "msiexec", "/i", installer.file, "/qn")
    found = sorted(path.name for path in installed.iterdir()) if installed.is_dir() else []
    assert found == sorted(zipped), \
        f"{step}: {installed} holds {found}, not the zip's {sorted(zipped)}"
    for name, data in sorted(zipped.items()):
        assert (installed / name).read_bytes() == data, \
            f"{step}: the installer did not put the zip's {name} into {installed}"
    check_found_by_cmd(wine, step)
    check_path(wine, step, folder, 1)
    check_products(wine, step, installer)

    step = f"{windows.name}: upgraded to {later.version}"
    wine.run(step, "msiexec", "/i", later.file, "/qn")
    check_products(wine, step, later)
    check_found_by_cmd(wine, step)
    check_path(wine, step, folder, 1)

    step = f"{windows.name}: {installer.version} refused"
    status, _ = wine.run(step, "msiexec", "/i", installer.file, "/qn", check=False)
    assert status != 0, \
        f"{step}: {installer.version}'s installer replaced {later.version} without a word"
    told = [row["Description"] for row in installers.table(installer.file, "LaunchCondition")]
    assert any(REFUSAL in description for description in told), \
        f"{step}: the refusal says nothing of a newer version: {told}"
    check_products(wine, step, later)
    check_path(wine, step, folder, 1)

    step = f"{windows.name}: uninstalled"
    wine.run(step, "msiexec", "/x", later.file, "/qn")
    left = sorted(str(path) for path in installed.rglob("*")) if installed.exists() else None
    assert left is None, f"{step}: the uninstall left {installed}: {left}"
    check_products(wine, step, None)
    check_path(wine, step, folder, 0)
