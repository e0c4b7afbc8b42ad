"""Bills of materials, CycloneDX 1.6 JSON: of a release, or of one download.

Reads each program, its archive and the release's .deb and .rpm packages
(for their digests), the components record that the notices stage writes
beside each program, and the Copyright line of LICENSE; writes the bill,
mode 0644.

The release (or the download's release) is the subject. Each program is a
component, with a package URL that names its target
(pkg:generic/hello@<version>?target=<target>) and is its bom-ref in every
bill, its SHA-256 and SHA-512, and its file name; in the release's bill each
archive is a component too, by its own digests, that holds its program, and
so is each .deb and .rpm package, with a package URL of its own kind, as
pkg:deb/hello/hello-static@<version>-1?arch=amd64, and an edge to the program
it holds, and each Windows installer, named as an archive is, with an edge
to the program it installs. The third-party components linked into each program come from its
components record: each carries its supplier (the distribution), its maker
upstream, its licence concluded from what was linked and the one its
packages declare, a CPE where NVD knows it, and the package URL of the
package it came from, with the distribution and the source package as Grype
and Syft write them; one built here from its source package is that package
(pkg:deb/debian/musl@1.2.3-1?arch=source&distro=debian-12), with its files by
name and SHA-256 as its external references. Edges go from the release to
each archive (or program), from an archive to its program and from each
program to what it links, and a composition says that each program's edges
are complete, as they come from its link. Its serial number is a name-based
UUID of its content and its time the release's, so it is the same file
whoever makes it.

The release stage writes the release's bill (`write`); a target's install
rules write the download's own, beside its notices, for a scanner that reads
the disk; and the tests write one of the programs of a build tree:
  python3 -m hello_release bom --out FILE --project NAME --version X.Y.Z
      --epoch SECONDS --license SPDX-ID
      (--program TARGET ARCHIVE PATH FILE RECORD)... [--programs FILE.json]
where ARCHIVE is empty outside a release, and FILE.json is a JSON array of
objects with those five members.
"""

import hashlib
import json
import os
import platform
import posixpath
import re
import string
import uuid
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path

from . import Failure
from .components import load_record

# Who makes hello, as the bills name its authors, its supplier and the
# makers of its programs (and the packages their maintainer): the holder of
# the copyright in LICENSE, reached at the address its maintainers' commits
# carry.
CONTACT_EMAIL = "maintainers@users.noreply.c-seed-d9744540.example"
LICENSE_FILE = Path(__file__).resolve().parents[2] / "LICENSE"

SCHEMA = "http://cyclonedx.org/schema/bom-1.6.schema.json"


@dataclass(frozen=True)
class Program:
    """A program that the bill describes."""
    target: str
    archive: Path | None        # its download, in a release; else None
    path: str                   # its path in its download: bin/hello, hello.exe
    file: Path                  # the program as installed
    record: Path                # its components record


@dataclass(frozen=True)
class PackageFile:
    """A .deb or .rpm package of the release, as the packages stage made it."""
    file: Path
    format: str                 # deb or rpm
    name: str                   # hello-static
    version: str                # as its package manager gives it: 1.3.0-1
    arch: str                   # its package manager's architecture
    target: str                 # the target whose program it holds
    path: str                   # the program's path in it: usr/bin/hello


# --- Package URLs and CPEs -------------------------------------------------

# What each part of a package URL keeps as it is: a URI component's
# unreserved characters, in a version also `:` and `+`, and in a
# qualifier's value only letters, digits and `*._-`.
_COMPONENT = frozenset(string.ascii_letters + string.digits + "-_.!~*'()")
_VERSION = _COMPONENT | frozenset(":+")
_QUALIFIER = frozenset(string.ascii_letters + string.digits + "*._-")


def purl_encode(text, keep):
    """`text` with the characters in `keep` as they are, and every other
    byte of its UTF-8 as %XX: a part of a package URL, as packageurl-js
    writes it."""
    return "".join(chr(byte) if chr(byte) in keep else f"%{byte:02X}"
                   for byte in text.encode("utf-8"))


def purl(type, namespace, name, version, qualifiers=None):
    """A package URL in its canonical form, as packageurl-js writes it: the
    namespace and name percent-encoded as a URI component, the version so
    but for `:` and `+`, and the qualifiers in name order, their values
    percent-encoded but for `*._-` (a space is %20, never `+`)."""
    text = f"pkg:{type}/"
    if namespace:
        text += purl_encode(namespace, _COMPONENT) + "/"
    text += f"{purl_encode(name, _COMPONENT)}@{purl_encode(version, _VERSION)}"
    joiner = "?"
    for key, value in sorted((qualifiers or {}).items()):
        text += f"{joiner}{key}={purl_encode(value, _QUALIFIER)}"
        joiner = "&"
    return text


def cpe(vendor, product, version):
    """A CPE 2.3 formatted string of an application: each character of the
    version but letters, digits, `.`, `_` and `-` quoted by a backslash."""
    version = re.sub(r"([^A-Za-z0-9._-])", r"\\\1", version)
    return f"cpe:2.3:a:{vendor}:{product}:{version}:*:*:*:*:*:*:*"


# --- Parts of a bill -------------------------------------------------------

def holder(license_file=LICENSE_FILE):
    """hello's makers: the holder of the copyright in LICENSE."""
    try:
        with open(license_file, encoding="utf-8") as file:
            lines = file.read().splitlines()
    except OSError as error:
        raise Failure(f"cannot read {license_file}: {error}") from error
    for line in lines:
        if line.startswith("Copyright "):
            return re.sub(r"^Copyright (\([cC]\) )?[-0-9, ]* ", "", line)
    raise Failure(f"{license_file} has no Copyright line: it names the holder that the bills "
                  "name as hello's maker")


def _maker(license_file):
    contact = {"name": holder(license_file), "email": CONTACT_EMAIL}
    return {"name": contact["name"], "contact": [contact]}


def _hashes(file):
    """A shipped file's SHA-256 and SHA-512, as CycloneDX's hashes."""
    sha256 = hashlib.sha256()
    sha512 = hashlib.sha512()
    with open(file, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            sha256.update(block)
            sha512.update(block)
    return [{"alg": "SHA-256", "content": sha256.hexdigest()},
            {"alg": "SHA-512", "content": sha512.hexdigest()}]


def _property(name, value):
    return {"name": name, "value": value}


def _file_properties(name, executable, archive, structured):
    """A file's properties of BSI's taxonomy: its name, and whether it is an
    executable, an archive, and structured (its parts described)."""
    return [_property("bsi:component:filename", name),
            _property("bsi:component:executable", executable),
            _property("bsi:component:archive", archive),
            _property("bsi:component:structured", structured)]


def _source_files(package):
    """A source package built here names its files: each an external
    reference, by its name as the package's .dsc gives it, with its
    SHA-256. The source package's own files are its source distribution,
    and the signature of its upstream tarball (.asc) a digital signature."""
    references = []
    for name in sorted(package.source_files):
        signed = re.fullmatch(r"(.+)\.asc", name)
        if signed:
            type = "digital-signature"
            what = (f"the upstream signature of {signed.group(1)}, of the source package "
                    f"{package.name} {package.version}")
        else:
            type = "source-distribution"
            what = (f"a file of the source package {package.name} {package.version}, "
                    "which this was built from")
        references.append({"type": type, "url": name, "comment": what,
                           "hashes": [{"alg": "SHA-256", "content": package.source_files[name]}]})
    return references


def library(record, component, package):
    """`component` of `record`, as linked from `package`: a library of the
    bill, whose bom-ref is its package URL."""
    distribution = record.distribution
    distro = distribution.id
    if distribution.version_id:
        distro += f"-{distribution.version_id}"
    qualifiers = {"arch": package.arch, "distro": distro}
    # The source package as Syft writes it: with its version where that is
    # not the binary package's (a cross compiler's, a rebuild's). A source
    # package built here (arch `source`) is its own source, so it has none.
    if package.arch != "source":
        upstream = component.source
        if package.source_version != package.version:
            upstream += f"@{package.source_version}"
        qualifiers["upstream"] = upstream
    ref = purl("deb", distribution.id, package.name, package.version, qualifiers)

    # Who built the package: the distribution, and its maintainer there.
    supplier = {"name": distribution.name}
    if distribution.home_url:
        supplier["url"] = [distribution.home_url]
    maintainer = re.fullmatch(r"(.*[^ ]) *<([^>]+)>", package.maintainer)
    if maintainer:
        supplier["contact"] = [{"name": maintainer.group(1), "email": maintainer.group(2)}]
    # Who makes it upstream, at the home page its package names.
    manufacturer = {"name": component.maker}
    if package.homepage:
        manufacturer["url"] = [package.homepage]
    part = {
        "type": "library",
        "bom-ref": ref,
        "supplier": supplier,
        "manufacturer": manufacturer,
        "name": component.name,
        "version": component.version,
        "description": component.summary,
        "licenses": [{"expression": component.license, "acknowledgement": "concluded"}],
        "purl": ref,
        # What its packages declare, beside what was concluded for what was
        # linked: a bill of this format holds one licence expression a component.
        "evidence": {"licenses": [{"expression": component.declared,
                                   "acknowledgement": "declared"}]},
        "properties": [_property("hello:package", package.name),
                       _property("hello:source-package", component.source)],
    }
    if component.cpe_vendor:
        part["cpe"] = cpe(component.cpe_vendor, component.cpe_product, component.version)
    if package.source_files:
        part["externalReferences"] = _source_files(package)
    return part


def program(target, archive, path, file, record):
    """A program for the bill: its target, its archive file (or None or "",
    outside a release), its path in its download, the file, and its
    components record."""
    return Program(target=target, archive=Path(archive) if archive else None,
                   path=posixpath.normpath(path), file=Path(file), record=Path(record))


def _package(project, version, maker, package):
    """A .deb or .rpm package of the release: a file by its name, SHA-256
    and SHA-512, as an archive is, made by hello's makers, with its version
    as its package manager gives it and a package URL of its kind in
    hello's namespace."""
    if not Path(package.file).exists():
        raise Failure(f"no {package.file}, the {package.format} package for {package.arch}")
    ref = purl(package.format, project, package.name, package.version, {"arch": package.arch})
    name = Path(package.file).name
    return {
        "type": "file",
        "bom-ref": ref,
        "supplier": maker,
        "manufacturer": maker,
        "name": name,
        "version": package.version,
        "description": (f"the .{package.format} package {package.name} {package.version} for "
                        f"{package.arch}, holding {project} for {package.target} as "
                        f"/{package.path}"),
        "hashes": _hashes(package.file),
        "purl": ref,
        "properties": [*_file_properties(name, "non-executable", "archive", "structured"),
                       _property("hello:target", package.target),
                       _property("hello:path", package.path)],
    }


def _installer(project, version, maker, installer):
    """A Windows installer of the release (msi.Installer): a file by its name,
    SHA-256 and SHA-512, named in hello's namespace as an archive is."""
    if not Path(installer.file).exists():
        raise Failure(f"no {installer.file}, the {installer.target} installer")
    name = Path(installer.file).name
    ref = purl("generic", "", project, version, {"target": installer.target, "file_name": name})
    return {
        "type": "file",
        "bom-ref": ref,
        "supplier": maker,
        "manufacturer": maker,
        "name": name,
        "version": version,
        "description": f"the Windows installer of {project} {version} for {installer.target}",
        "hashes": _hashes(installer.file),
        "purl": ref,
        "properties": [*_file_properties(name, "non-executable", "archive", "structured"),
                       _property("hello:target", installer.target),
                       _property("hello:path", installer.path)],
    }


def _tools(dpkg_version):
    """What made the bill: this program, run by Debian's python3, and
    dpkg-query, which said what each linked file is."""
    tools = [{"type": "application", "name": "python3", "version": platform.python_version(),
              "description": "running hello_release, the release program in hello's source, "
                             "which wrote this bill"}]
    if dpkg_version:
        tools.append({"type": "application", "name": "dpkg-query", "version": dpkg_version})
    return tools


def bill(project, version, epoch, license, programs, packages=(), license_file=LICENSE_FILE,
         installers=()):
    """The bill of `programs` (Program) and, in a release, `packages`
    (PackageFile) and `installers` (msi.Installer), with its serial number."""
    maker = _maker(license_file)
    declared = [{"license": {"id": license, "acknowledgement": "declared"}}]
    release = purl("generic", "", project, version)

    components = []
    libraries = {}              # by bom-ref, in the order first linked
    edges = []
    holds = []
    program_refs = []
    dpkg_version = ""
    for shipped in programs:
        if not Path(shipped.file).exists():
            raise Failure(f"no {shipped.file}, the {shipped.target} program")
        if not Path(shipped.record).exists():
            raise Failure(f"no {shipped.record}, the components of the {shipped.target} program: "
                          "its tree writes it once the program is linked")
        record = load_record(shipped.record)
        if record.dpkg_version:
            dpkg_version = record.dpkg_version

        ref = purl("generic", "", project, version, {"target": shipped.target})
        filename = posixpath.basename(shipped.path)
        where = f"as {shipped.path} in its download"
        if shipped.archive:
            where = f"as {shipped.path} in {shipped.archive.name}"
        component = {
            "type": "application",
            "bom-ref": ref,
            "supplier": maker,
            "manufacturer": maker,
            "name": project,
            "version": version,
            "description": f"{project} for {shipped.target}, {where}",
            "hashes": _hashes(shipped.file),
            "licenses": declared,
            "purl": ref,
            "properties": [*_file_properties(filename, "executable", "no archive", "unstructured"),
                           _property("hello:target", shipped.target),
                           _property("hello:path", shipped.path)],
        }
        program_refs.append(ref)

        if shipped.archive:
            # The download that holds it.
            if not shipped.archive.exists():
                raise Failure(f"no {shipped.archive}, the {shipped.target} download")
            archive_name = shipped.archive.name
            archive_ref = purl("generic", "", project, version,
                               {"target": shipped.target, "file_name": archive_name})
            components.append({
                "type": "file",
                "bom-ref": archive_ref,
                "supplier": maker,
                "manufacturer": maker,
                "name": archive_name,
                "version": version,
                "description": f"the download of {project} {version} for {shipped.target}",
                "hashes": _hashes(shipped.archive),
                "purl": archive_ref,
                "properties": [*_file_properties(archive_name, "non-executable", "archive",
                                                 "structured"),
                               _property("hello:target", shipped.target)],
                "components": [component],
            })
            holds.append(archive_ref)
            edges.append({"ref": archive_ref, "dependsOn": [ref]})
        else:
            components.append(component)
            holds.append(ref)

        depends = []
        for part in record.components:
            for package in part.packages:
                linked = library(record, part, package)
                depends.append(linked["bom-ref"])
                known = libraries.setdefault(linked["bom-ref"], linked)
                if known != linked:
                    raise Failure(f"{linked['bom-ref']} is in two programs, and their records "
                                  "differ: what each links of it has a licence of its own")
        edges.append({"ref": ref, "dependsOn": depends})

    # The packages, each held by the release, with an edge to the program
    # of its target that it holds.
    for package in packages:
        part = _package(project, version, maker, package)
        components.append(part)
        holds.append(part["bom-ref"])
        edges.append({"ref": part["bom-ref"],
                      "dependsOn": [purl("generic", "", project, version,
                                         {"target": package.target})]})
    # The installers too, each with an edge to the program it installs.
    for installer in installers:
        part = _installer(project, version, maker, installer)
        components.append(part)
        holds.append(part["bom-ref"])
        edges.append({"ref": part["bom-ref"],
                      "dependsOn": [purl("generic", "", project, version,
                                         {"target": installer.target})]})
    components.extend(libraries.values())

    bom = {
        "$schema": SCHEMA,
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": datetime.fromtimestamp(int(epoch), timezone.utc)
                                 .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": _tools(dpkg_version)},
            "authors": maker["contact"],
            "manufacturer": maker,
            "supplier": maker,
            "component": {
                "type": "application",
                "bom-ref": release,
                "supplier": maker,
                "manufacturer": maker,
                "name": project,
                "version": version,
                "licenses": declared,
                "purl": release,
            },
        },
        "components": components,
        "dependencies": [{"ref": release, "dependsOn": holds}, *edges],
        # Each program's edges are what its link took, no fewer and no more.
        "compositions": [{"aggregate": "complete", "dependencies": program_refs}],
    }
    # A name-based (SHA-1) UUID, in the URL namespace, of the bill as it is
    # written but for its serial number.
    bom["serialNumber"] = f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, _text(bom))}"
    return bom


def _text(bom):
    return json.dumps(bom, indent=2, sort_keys=True) + "\n"


def write(out, project, version, epoch, license, programs, packages=(), license_file=LICENSE_FILE,
          installers=()):
    """Writes the bill of `programs` (Program) and, in a release, `packages`
    (PackageFile) and `installers` (msi.Installer) to `out`, readable by all
    whatever the umask, as every member of a download is."""
    text = _text(bill(project, version, epoch, license, programs, packages, license_file,
                      installers))
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    with open(out, "w", encoding="utf-8", newline="\n") as file:
        file.write(text)
    os.chmod(out, 0o644)


# --- The command line ------------------------------------------------------

def add_arguments(parser):
    parser.add_argument("--out", required=True, type=Path, help="the bill to write")
    parser.add_argument("--project", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", required=True, type=int,
                        help="the bill's time, in seconds since 1970")
    parser.add_argument("--license", required=True, help="hello's own licence, an SPDX id")
    parser.add_argument("--program", nargs=5, action="append", default=[],
                        metavar=("TARGET", "ARCHIVE", "PATH", "FILE", "RECORD"),
                        help="a program: ARCHIVE is empty outside a release")
    parser.add_argument("--programs", type=Path,
                        help="a JSON array of programs, each an object with the members "
                             "target, archive, path, file and record")


def _read_programs(path):
    try:
        with open(path, encoding="utf-8") as file:
            listed = json.load(file)
        return [program(entry["target"], entry["archive"], entry["path"], entry["file"],
                        entry["record"]) for entry in listed]
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise Failure(f"cannot read the programs {path}: {error!r}") from error


def run(args):
    programs = [program(*fields) for fields in args.program]
    if args.programs:
        programs += _read_programs(args.programs)
    if not programs:
        raise Failure("no program to describe: give --program or --programs")
    write(args.out, args.project, args.version, args.epoch, args.license, programs)
