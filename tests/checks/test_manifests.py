"""The release's winget and Scoop manifests, as their repositories' reviewers
and the two installers read them: every download address is the release's
download address with the file's name, and every SHA-256 that of the file in
the release folder and in its sums file; the version is the release's; each
Windows target has its installer (winget) and its zip (Scoop); and each
field that winget's 1.6.0 manifests and Scoop's manifests must have is
there, as this check words their rules. YAML is read with PyYAML, JSON with
json.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_manifests.py \
      --build build/release
"""

import hashlib
import json
import zipfile

import pytest
import yaml

import installers
from conftest import is_sha256

# Each Windows CPU, as the records name it, as winget and Scoop name it.
WINGET_ARCH = {"i686": "x86", "x86_64": "x64"}
SCOOP_ARCH = {"i686": "32bit", "x86_64": "64bit"}
# winget's folder for hello.hello: manifests/<first letter>/<publisher>/<name>.
WINGET_FOLDER = "winget/manifests/h/hello/hello"
# Each winget manifest, with its kind and the fields that kind must hold.
WINGET_FILES = {
    "hello.hello.yaml": ("version", ["PackageIdentifier", "PackageVersion", "DefaultLocale",
                                     "ManifestType", "ManifestVersion"]),
    "hello.hello.installer.yaml": ("installer", ["PackageIdentifier", "PackageVersion",
                                                 "Installers", "ManifestType",
                                                 "ManifestVersion"]),
    "hello.hello.locale.en-US.yaml": ("defaultLocale", [
        "PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
        "License", "ShortDescription", "ManifestType", "ManifestVersion"]),
}
# Text fields with the shortest and longest winget takes.
WINGET_LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
                  "ShortDescription": (3, 256)}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                   "pwa", "portable"}
SCOOP_REQUIRED = ["version", "description", "homepage", "license", "architecture", "bin",
                  "checkver", "autoupdate"]


def pytest_generate_tests(metafunc):
    installers.parametrize_windows(metafunc)


@pytest.fixture(scope="session")
def windows_targets(targets):
    found = [target for target in targets if target.system == "Windows"]
    if not found:
        pytest.fail("the tree has no Windows target, whose downloads the manifests name",
                    pytrace=False)
    return found


@pytest.fixture(scope="session")
def released(build, release, sums):
    """Checks a download address and its SHA-256: the file of the release
    that `url` names, its name."""
    _, digests = sums
    base = release.data["download_url"].replace("{version}", release.version).rstrip("/") + "/"

    def check(url, digest):
        assert url.startswith(base), f"{url} is not under the release's download address {base}"
        name = url.removeprefix(base)
        assert name in digests, f"{url} names {name}, which the sums file does not list"
        assert (build / name).is_file(), f"{url} names {name}, which is not in the release"
        actual = hashlib.sha256((build / name).read_bytes()).hexdigest()
        assert digest.lower() == actual, \
            f"{name}: the manifest says SHA-256 {digest}, the file is {actual}"
        assert digests[name] == actual, f"{name}: the sums file disagrees with the file"
        return name
    return check


@pytest.fixture(scope="session")
def winget_folder(build, release):
    folder = build / WINGET_FOLDER / release.version
    if not folder.is_dir():
        pytest.fail(f"no winget manifests in {folder}", pytrace=False)
    return folder


def read_yaml(path):
    document = yaml.safe_load(path.read_text(encoding="utf-8"))
    if not isinstance(document, dict):
        pytest.fail(f"{path.name} is not a YAML mapping", pytrace=False)
    return document


@pytest.fixture(scope="session")
def winget(winget_folder):
    """Each winget manifest, by its kind."""
    missing = [file for file in WINGET_FILES if not (winget_folder / file).is_file()]
    if missing:
        pytest.fail(f"{winget_folder} has no {', '.join(missing)}", pytrace=False)
    return {kind: read_yaml(winget_folder / file) for file, (kind, _) in WINGET_FILES.items()}


@pytest.fixture(scope="session")
def winget_installers(winget):
    """winget's installers, by the architecture it names."""
    return {entry.get("Architecture"): entry for entry in winget["installer"]["Installers"]}


@pytest.fixture(scope="session")
def scoop(build):
    path = build / "scoop" / "hello.json"
    if not path.is_file():
        pytest.fail(f"no Scoop manifest {path}", pytrace=False)
    return json.loads(path.read_text(encoding="utf-8"))


def test_winget_folder_holds_its_three_manifests(winget_folder):
    files = sorted(path.name for path in winget_folder.iterdir())
    assert files == sorted(WINGET_FILES), \
        f"{winget_folder} holds {files}, not {sorted(WINGET_FILES)}"


@pytest.mark.parametrize("file", sorted(WINGET_FILES))
def test_winget_manifest_has_what_winget_requires(winget_folder, release, file):
    kind, required = WINGET_FILES[file]
    document = read_yaml(winget_folder / file)
    assert document.get("ManifestType") == kind, \
        f"{file}: ManifestType {document.get('ManifestType')!r}, not {kind}"
    missing = [field for field in required if document.get(field) in (None, "", [])]
    assert not missing, f"{file} has no {', '.join(missing)}"
    assert document["ManifestVersion"] == "1.6.0", \
        f"{file}: ManifestVersion {document['ManifestVersion']}, not 1.6.0"
    assert document["PackageIdentifier"] == "hello.hello", \
        f"{file}: PackageIdentifier {document['PackageIdentifier']}"
    assert str(document["PackageVersion"]) == release.version, \
        f"{file}: PackageVersion {document['PackageVersion']}, not {release.version}"
    for field, (shortest, longest) in WINGET_LENGTHS.items():
        if field in document:
            assert shortest <= len(str(document[field])) <= longest, \
                f"{file}: {field} is not {shortest} to {longest} characters long"


def test_winget_default_locale_is_the_locale_manifests(winget):
    assert winget["version"]["DefaultLocale"] == "en-US", \
        f"the default locale is {winget['version']['DefaultLocale']}, not en-US"
    assert winget["defaultLocale"]["PackageLocale"] == "en-US", \
        f"the locale manifest is of {winget['defaultLocale']['PackageLocale']}, not en-US"


def test_winget_installers_are_the_release_files(winget, released):
    for entry in winget["installer"]["Installers"]:
        missing = [field for field in ("Architecture", "InstallerUrl", "InstallerSha256")
                   if not entry.get(field)]
        assert not missing, f"an installer has no {', '.join(missing)}: {entry}"
        kind = entry.get("InstallerType", winget["installer"].get("InstallerType"))
        assert kind in INSTALLER_TYPES, f"an installer's InstallerType is {kind!r}"
        assert is_sha256(entry["InstallerSha256"]), \
            f"InstallerSha256 {entry['InstallerSha256']} is not a SHA-256"
        released(entry["InstallerUrl"], entry["InstallerSha256"])


def test_winget_has_an_installer_for_each_windows_target_and_no_other(winget_installers,
                                                                      windows_targets):
    want = sorted(WINGET_ARCH[target.record["arch"]] for target in windows_targets)
    found = sorted(winget_installers)
    assert found == want, f"winget has installers for {found}, not {want}"


def test_winget_installer_of_a_target_is_its_msi(windows, winget_installers, released, release):
    arch = WINGET_ARCH[windows.record["arch"]]
    entry = winget_installers.get(arch)
    assert entry, f"winget has no {arch} installer, for {windows.name}"
    name = released(entry["InstallerUrl"], entry["InstallerSha256"])
    assert name == f"hello-{release.version}-{windows.name}.msi", \
        f"winget's {arch} installer is {name}, not {windows.name}'s installer"


def test_winget_product_code_is_the_installers(windows, winget_installers, build, release):
    """winget tells an installed version by its product code: the one in the
    installer's Property table, as msiinfo exports it."""
    entry = winget_installers.get(WINGET_ARCH[windows.record["arch"]]) or {}
    msi = build / f"hello-{release.version}-{windows.name}.msi"
    code = installers.property_value(msi, "ProductCode")
    assert entry.get("ProductCode") == code, \
        f"winget's ProductCode for {windows.name} is {entry.get('ProductCode')}, " \
        f"the installer's {code}"


def test_scoop_has_what_scoop_requires(scoop, release):
    missing = [field for field in SCOOP_REQUIRED if not scoop.get(field)]
    assert not missing, f"the Scoop manifest has no {', '.join(missing)}"
    assert scoop["version"] == release.version, f"Scoop's version {scoop['version']}"


def test_scoop_has_an_architecture_for_each_windows_target_and_no_other(scoop, windows_targets):
    want = sorted(SCOOP_ARCH[target.record["arch"]] for target in windows_targets)
    found = sorted(scoop.get("architecture", {}))
    assert found == want, f"Scoop's architectures are {found}, not {want}"


@pytest.fixture
def scoop_entry(windows, scoop):
    arch = SCOOP_ARCH[windows.record["arch"]]
    entry = scoop.get("architecture", {}).get(arch)
    assert entry, f"Scoop has no {arch}, for {windows.name}"
    missing = [field for field in ("url", "hash", "extract_dir") if not entry.get(field)]
    assert not missing, f"Scoop's {arch} has no {', '.join(missing)}"
    return entry


def test_scoop_download_of_a_target_is_its_zip(windows, scoop, scoop_entry, released, build,
                                               release):
    arch = SCOOP_ARCH[windows.record["arch"]]
    name = released(scoop_entry["url"], scoop_entry["hash"].removeprefix("sha256:"))
    assert name == f"hello-{release.version}-{windows.name}.zip", f"Scoop's {arch} is {name}"
    # What Scoop runs is in the zip, in the folder it extracts.
    inside = f"{scoop_entry['extract_dir']}/{scoop['bin']}"
    with zipfile.ZipFile(build / name) as archive:
        assert inside in archive.namelist(), f"{name} holds no {inside}, Scoop's bin"


@pytest.mark.parametrize("version", ["this release's", "99.0.1"])
@pytest.mark.parametrize("field", ["url", "extract_dir"])
def test_scoop_autoupdate_gives_the_address_of_a_version(windows, scoop, scoop_entry, release,
                                                         version, field):
    """The later version's address, written for this one, is this one's;
    written for another, it is this one's with the other version in every
    place this one's version is."""
    arch = SCOOP_ARCH[windows.record["arch"]]
    version = release.version if version == "this release's" else version
    update = scoop["autoupdate"].get("architecture", {}).get(arch, {})
    want = scoop_entry[field].replace(release.version, version)
    got = update.get(field, "").replace("$version", version)
    assert got == want, \
        f"Scoop's autoupdate {field} for {arch} gives {got} for {version}, not {want}"


def test_scoop_autoupdate_hash_is_the_sums_file(windows, scoop, scoop_entry, sums, release):
    sums_name, _ = sums
    hash_url = scoop["autoupdate"].get("hash", {}).get("url", "")
    zip_name = f"hello-{release.version}-{windows.name}.zip"
    assert scoop_entry["url"].endswith(f"/{zip_name}"), \
        f"Scoop's url {scoop_entry['url']} is not of {zip_name}"
    # Scoop's $baseurl: the download's address without its file name.
    base = scoop_entry["url"].removesuffix(f"/{zip_name}")
    got = hash_url.replace("$baseurl", base).replace("$version", release.version)
    assert got == f"{base}/{sums_name}", \
        f"Scoop's autoupdate hash url {hash_url} is not the sums file's"
