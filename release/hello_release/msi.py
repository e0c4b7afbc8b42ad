"""The Windows installers: hello-<version>-<target>.msi in the release folder
for each Windows target, holding every file of its zip. Reads the target's
folder in the stage (the archives stage made it), its record's UpgradeCode
and src/hello.wxs; writes <stage>/<project>-<version>-<target>.wxs, the
folder's files as a fragment for wixl, and the installer. Run on its own, it
makes one installer of a made release that says it is of another version,
which the tests upgrade to:
  python3 -m hello_release msi --manifest release.json --target TARGET
      --version X.Y.Z --out FOLDER

wixl builds the installer from the two; msibuild then adds what wixl cannot
write: the Environment table and its two actions, which put the install
folder on the PATH of the user who installs it and take it off again, and
the package code.

How each comes out the same bytes, whoever builds it: the product code and
the package code are name-based UUIDs of the version in the namespace of
the target's UpgradeCode; every component's GUID is one of its file's name,
so that it stays the same from version to version; and wixl and msibuild
run under faketime with the clock stopped at the release's time, which
wixl writes as the package's dates and its cabinet's."""

import os
import re
import uuid
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path

from . import Failure
from . import run as _run
from .maker import holder
from .manifest import read_release

SOURCE = Path(__file__).resolve().parents[2] / "src" / "hello.wxs"
WIX = "http://schemas.microsoft.com/wix/2006/wi"

# Each Windows CPU, as the records name it (hello_arch): wixl's name for it
# and the Program Files folder its programs go into, which is
# Program Files (x86) for a 32-bit program on 64-bit Windows.
ARCHITECTURES = {
    "i686": ("x86", "ProgramFilesFolder"),
    "x86_64": ("x64", "ProgramFiles64Folder"),
}

# The install folder at the front of the user's PATH, and taken off again at
# uninstall (`=-`): put after what PATH held, an uninstall or an upgrade
# leaves an empty element behind, at which cmd stops looking for programs.
ENVIRONMENT = [
    "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
    "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
    "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)",
    "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
    "VALUES ('PATH', '=-PATH', '[INSTALLDIR];[~]', '{component}')",
    # At the places Windows Installer's own sequences give them.
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
    "VALUES ('RemoveEnvironmentStrings', 3300)",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
    "VALUES ('WriteEnvironmentStrings', 5200)",
]


@dataclass(frozen=True)
class Installer:
    """A target's installer, as this stage made it."""
    target: str
    file: Path                  # in the release folder
    path: str                   # the program's path in its install folder: hello.exe
    product_code: str           # {GUID}, as Windows names the installed product


def codes(upgrade_code, version):
    """The product code and the package code of `version`'s installer, each a
    name-based UUID in the namespace of its UpgradeCode, as Windows writes
    them: upper case in braces."""
    try:
        namespace = uuid.UUID(upgrade_code)
    except ValueError as error:
        raise Failure(f"the UpgradeCode '{upgrade_code}' is not a GUID") from error
    return tuple("{" + str(uuid.uuid5(namespace, f"{kind} {version}")).upper() + "}"
                 for kind in ("product", "package"))


def version_fits(version):
    """Whether Windows Installer compares `version` whole: it reads three
    numbers, each up to 255, 255 and 65535, and ignores a fourth."""
    parts = version.split(".")
    limits = (255, 255, 65535)
    return (len(parts) == 3 and all(part.isdigit() for part in parts)
            and all(int(part) <= limit for part, limit in zip(parts, limits)))


def identifier(name):
    """A file's name as a table's key: Windows Installer takes letters,
    digits, `_` and `.`, and no digit or `.` first."""
    return "_" + re.sub(r"[^A-Za-z0-9_.]", "_", name)


def fragment(folder, upgrade_code, win64):
    """The wixl fragment of the component group `download`: a component for
    each file of `folder`, in name order, its GUID a name-based UUID of the
    file's name in the namespace of the UpgradeCode. wixl takes each file
    by its name from the folder it runs in."""
    ElementTree.register_namespace("", WIX)
    wix = ElementTree.Element(f"{{{WIX}}}Wix")
    group = ElementTree.SubElement(ElementTree.SubElement(wix, f"{{{WIX}}}Fragment"),
                                   f"{{{WIX}}}ComponentGroup", Id="download", Directory="INSTALLDIR")
    files = sorted(path for path in folder.iterdir())
    for path in files:
        if not path.is_file():
            raise Failure(f"{path} is not a file: an installer holds one folder of files")
        guid = str(uuid.uuid5(uuid.UUID(upgrade_code), f"component {path.name}")).upper()
        component = ElementTree.SubElement(group, f"{{{WIX}}}Component", Id=identifier(path.name),
                                           Guid=guid, Win64="yes" if win64 else "no")
        ElementTree.SubElement(component, f"{{{WIX}}}File", Id=identifier(path.name),
                               Name=path.name, Source=path.name, KeyPath="yes")
    return ElementTree.tostring(wix, encoding="unicode", xml_declaration=True) + "\n"


def _frozen(release, command, cwd=None):
    """`command` under faketime, its clock stopped at the release's time, run
    in `cwd`."""
    if not release.tools.faketime:
        raise Failure("no faketime, which runs wixl and msibuild at the release's time: "
                      "apt-get install faketime")
    stopped = datetime.fromtimestamp(release.epoch, timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
    return _run([release.tools.faketime, "-f", stopped, *command], cwd=cwd,
               env=dict(os.environ, TZ="UTC"))


def _summary(release, msi):
    """The Subject, Author and Template that wixl wrote into `msi`'s summary,
    which msibuild -s writes again with the package code."""
    said = _run([release.tools.msiinfo, "suminfo", str(msi)]).stdout.decode()
    fields = dict(line.split(": ", 1) for line in said.splitlines() if ": " in line)
    wanted = ["Subject", "Author", "Template"]
    missing = [field for field in wanted if not fields.get(field)]
    if missing:
        raise Failure(f"msiinfo suminfo {msi} gives no {', '.join(missing)}: {said}")
    return [fields[field] for field in wanted]


def build(release, target, folder, version=None, out=None):
    """The installer of `target` (a Target) from its download's `folder`,
    of `version` (the release's unless given), into `out` (the release
    folder unless given)."""
    version = version or release.version
    out = out or release.out
    if not version_fits(version):
        raise Failure(f"the version {version} is not one Windows Installer compares whole: "
                      "three numbers, at most 255.255.65535")
    arch = target.record.arch
    if arch not in ARCHITECTURES:
        raise Failure(f"the {target.name} record's arch is '{arch}', for which no installer is "
                      f"made: one of {', '.join(ARCHITECTURES)}")
    wixl_arch, program_files = ARCHITECTURES[arch]
    upgrade_code = target.record.upgrade_code
    if not upgrade_code:
        raise Failure(f"the {target.name} record sets no hello_upgrade_code: give it a GUID of "
                      "its own, once and for good (see cmake/record.cmake)")
    for tool, package in (("wixl", "wixl"), ("msibuild", "msitools"), ("msiinfo", "msitools")):
        if not getattr(release.tools, tool):
            raise Failure(f"no {tool}, which builds the Windows installers: "
                          f"apt-get install {package}")
    product_code, package_code = codes(upgrade_code, version)
    name = f"{release.project}-{version}-{target.name}"
    # The fragment goes into the stage, or beside a test's installer.
    files = (release.stage if out == release.out else out) / f"{name}.wxs"
    files.write_text(fragment(folder, upgrade_code, wixl_arch == "x64"), encoding="utf-8")
    msi = out / f"{name}.msi"
    defines = {"Version": version, "Target": target.name, "ProductCode": product_code,
               "UpgradeCode": upgrade_code, "Manufacturer": holder(),
               "ProgramFiles": program_files}
    _frozen(release, [release.tools.wixl, "--arch", wixl_arch, "--output", str(msi),
                      *[f"--define={key}={value}" for key, value in sorted(defines.items())],
                      str(SOURCE), str(files)], cwd=folder)
    # The template is wixl's: msiexec refuses an x86 installer's own name
    # for its CPU (x86;1033) with error 1633, and takes wixl's Intel;1033.
    subject, author, template = _summary(release, msi)
    program = os.path.basename(os.path.normpath(target.installed))
    queries = [query.format(component=identifier(program)) for query in ENVIRONMENT]
    _frozen(release, [release.tools.msibuild, str(msi),
                      *[part for query in queries for part in ("-q", query)],
                      "-s", subject, author, template, package_code])
    msi.chmod(0o644)
    return Installer(target=target.name, file=msi, path=os.path.normpath(target.installed),
                     product_code=product_code)


def make(release, downloads):
    """The installers of the Windows targets among `downloads` (archives'
    Download records), in their order."""
    made = []
    for download in downloads:
        target = release.target(download.target)
        if target.system == "Windows":
            made.append(build(release, target, download.folder))
    return made


def add_arguments(parser):
    parser.add_argument("--manifest", required=True, type=Path,
                        help="the release tree's release.json, once the release is made")
    parser.add_argument("--target", required=True, help="a Windows target of the release")
    parser.add_argument("--version", required=True,
                        help="the version the installer says it is, as a test's later one")
    parser.add_argument("--out", required=True, type=Path, help="the folder it goes into")


def run(args):
    """An installer of the release's download for `--target` that says it is
    of `--version`: what the tests upgrade to and downgrade from."""
    release = read_release(args.manifest)
    target = release.target(args.target)
    folder = release.stage / f"{release.project}-{release.version}-{target.name}"
    if not folder.is_dir():
        raise Failure(f"no {folder}: make the release first")
    args.out.mkdir(parents=True, exist_ok=True)
    build(release, target, folder, version=args.version, out=args.out)
