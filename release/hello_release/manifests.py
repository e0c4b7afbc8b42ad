"""The manifests that winget and Scoop install hello by, made from the sums
file: each download's address is the release's download address (release
option HELLO_DOWNLOAD_URL, `{version}` for the version) and the file's
name, and its SHA-256 the sums file's. Their home page is the project's
(HOMEPAGE_URL). Scoop finds a later version in the newest-version file,
latest.json in the folder above the version's (the published stage lays it
out), where `$.version` names it. Reads the sums file and the installers
that the msi stage made; writes, in the release folder,
  winget/manifests/h/hello/hello/<version>/hello.hello.yaml, .installer.yaml
      and .locale.en-US.yaml: the version, installer and default-locale
      manifests of winget's 1.6.0 format, for the package hello.hello;
  scoop/hello.json: Scoop's manifest, with both architectures and how
      Scoop updates it to a later release.

winget installs the MSIs, not the zips: the MSI is the product a user who
double-clicks it gets, listed under Apps, on PATH and upgraded in place, and
its product code tells winget which version is installed. Scoop keeps each
app in a folder of its own and puts a shim of its program on PATH, which is
what the zips are made for."""

import json
import posixpath
import shutil
from datetime import datetime, timezone
from urllib.parse import urlsplit

from . import Failure, sums
from .maker import holder

# Imported with the stages, so that the build information, which lists the
# modules loaded when it is written, lists python3-yaml, which writes the
# manifests after it. Only a release writes YAML: a build that only writes
# notices needs none.
try:
    import yaml
except ImportError:
    yaml = None

IDENTIFIER = "hello.hello"
LOCALE = "en-US"
WINGET_VERSION = "1.6.0"
# The newest-version file, and where in it Scoop's checkver finds the version.
LATEST = "latest.json"
LATEST_PATH = "$.version"
# The folders of the manifests in the release folder.
FOLDERS = ("winget", "scoop")

# Each Windows CPU, as the records name it (hello_arch), as winget and
# Scoop name it.
WINGET_ARCHITECTURES = {"i686": "x86", "x86_64": "x64"}
SCOOP_ARCHITECTURES = {"i686": "32bit", "x86_64": "64bit"}


def download_url(template, version, name):
    """Where the file `name` of `version` is downloaded from."""
    if not template:
        raise Failure("the release has no download address: configure it with "
                      "-DHELLO_DOWNLOAD_URL=https://...")
    return posixpath.join(template.replace("{version}", version), name)


def latest_url(template):
    """Where the newest-version file is: in the folder above the one whose
    name holds `{version}`, or in the download folder where none does."""
    head, cut, _ = template.partition("{version}")
    if not cut:
        return posixpath.join(template, LATEST)
    folder = head[:head.rfind("/") + 1]
    if not urlsplit(folder).path:
        raise Failure(f"the download address {template} has {{version}} in its host, not in "
                      "its path: set HELLO_DOWNLOAD_URL to https://HOST/PATH/{version}")
    return folder + LATEST


def latest(version):
    """The newest-version file's text, which Scoop's checkver reads."""
    return json.dumps({"version": version}, sort_keys=True) + "\n"


def _homepage(release):
    if not release.homepage:
        raise Failure("the project has no home page, which winget and Scoop name: set "
                      "HOMEPAGE_URL in project() of CMakeLists.txt")
    return release.homepage


def _digest(digests, name, sums_file):
    if name not in digests:
        raise Failure(f"{sums_file.name} lists no {name}")
    return digests[name]


def _yaml(kind, document):
    """A winget manifest as winget's repository writes them: the schema it
    follows, then its fields in the order given."""
    if yaml is None:
        raise Failure("winget's manifests are written with python3-yaml: "
                      "apt-get install python3-yaml")
    schema = f"https://aka.ms/winget-manifest.{kind}.{WINGET_VERSION}.schema.json"
    return (f"# yaml-language-server: $schema={schema}\n\n"
            + yaml.safe_dump(document, sort_keys=False, allow_unicode=True, width=1000))


def winget(release, installers, digests, sums_file, description):
    """The three winget manifests of the release, by file name."""
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": release.version}
    entries = []
    for installer in installers:
        arch = release.target(installer.target).record.arch
        name = installer.file.name
        entries.append({
            "Architecture": WINGET_ARCHITECTURES[arch],
            "InstallerUrl": download_url(release.download_url, release.version, name),
            "InstallerSha256": _digest(digests, name, sums_file).upper(),
            "ProductCode": installer.product_code,
        })
    if not entries:
        raise Failure("the release has no Windows installer for winget to install")
    released = datetime.fromtimestamp(release.epoch, timezone.utc).strftime("%Y-%m-%d")
    version = {**common, "DefaultLocale": LOCALE, "ManifestType": "version",
               "ManifestVersion": WINGET_VERSION}
    installer = {**common, "InstallerType": "msi", "Scope": "machine",
                 "UpgradeBehavior": "install", "Commands": [release.project],
                 "ReleaseDate": released, "Installers": entries,
                 "ManifestType": "installer", "ManifestVersion": WINGET_VERSION}
    locale = {**common, "PackageLocale": LOCALE, "Publisher": holder(),
              "PackageName": release.project, "PackageUrl": _homepage(release),
              "License": release.license, "ShortDescription": description,
              "ManifestType": "defaultLocale", "ManifestVersion": WINGET_VERSION}
    return {f"{IDENTIFIER}.yaml": _yaml("version", version),
            f"{IDENTIFIER}.installer.yaml": _yaml("installer", installer),
            f"{IDENTIFIER}.locale.{LOCALE}.yaml": _yaml("defaultLocale", locale)}


def scoop(release, downloads, digests, sums_file, description):
    """Scoop's manifest of the release's Windows zips."""
    architectures = {}
    updates = {}
    program = ""                # as both zips hold it
    for download in downloads:
        target = release.target(download.target)
        if target.system != "Windows":
            continue
        arch = SCOOP_ARCHITECTURES[target.record.arch]
        program = posixpath.normpath(target.installed)
        name = download.archive.name
        architectures[arch] = {
            "url": download_url(release.download_url, release.version, name),
            "hash": _digest(digests, name, sums_file),
            "extract_dir": download.folder.name,
        }
        # Scoop writes the later version in place of $version.
        later = name.replace(release.version, "$version")
        updates[arch] = {
            "url": download_url(release.download_url, "$version", later),
            "extract_dir": download.folder.name.replace(release.version, "$version"),
        }
    if not architectures:
        raise Failure("the release has no Windows zip for Scoop to install")
    sums = sums_file.name.replace(release.version, "$version")
    manifest = {
        "version": release.version,
        "description": description,
        "homepage": _homepage(release),
        "license": release.license,
        "architecture": architectures,
        "bin": program,
        "checkver": {"url": latest_url(release.download_url), "jsonpath": LATEST_PATH},
        # Each later zip's SHA-256 is in that release's sums file.
        "autoupdate": {"architecture": updates, "hash": {"url": f"$baseurl/{sums}"}},
    }
    return json.dumps(manifest, indent=2, sort_keys=True) + "\n"


def write(release, downloads, installers, sums_file, description):
    """Writes the winget and Scoop manifests into the release folder; returns
    the files written."""
    digests = sums.read(sums_file)
    written = []
    # An earlier run's manifests, of this version or another, go first.
    for old in FOLDERS:
        shutil.rmtree(release.out / old, ignore_errors=True)
    # winget's repository keeps a package under its publisher and name.
    publisher, name = IDENTIFIER.split(".")
    folder = (release.out / "winget" / "manifests" / publisher[0].lower() / publisher / name
              / release.version)
    folder.mkdir(parents=True)
    for name, text in winget(release, installers, digests, sums_file, description).items():
        (folder / name).write_text(text, encoding="utf-8")
        written.append(folder / name)
    scoop_file = release.out / "scoop" / f"{release.project}.json"
    scoop_file.parent.mkdir()
    scoop_file.write_text(scoop(release, downloads, digests, sums_file, description),
                          encoding="utf-8")
    written.append(scoop_file)
    for path in written:
        path.chmod(0o644)
    return written
