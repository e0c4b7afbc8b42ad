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
so is each .deb and .rpm package, with a generic package URL that names its
file (pkg:generic/hello-static@<version>-1?arch=amd64&file_name=...), so
that no scanner takes it for a distribution's package, and an edge to the
program it holds; and so is the container image, as
pkg:oci/hello@sha256:<digest of its index>?tag=<version>, with an edge to
each program it holds; and so is each Windows installer, named as an
archive is, with an edge to the program it installs. The third-party code linked into each program comes from
its components record, twice: each binary package it was linked from, by
its own name, version and package URL with the distribution and the source
package as Syft writes them, under the licence concluded from what was
linked; and the source package it was built from, by the name, version and
package URL by which Debian files its advisories
(pkg:deb/debian/musl@1.2.3-1?arch=source&distro=debian-12), under the
licence its packages declare, with a CPE where NVD knows it. Both carry
their supplier (the distribution), their maker upstream, the SHA-256 of
each linked file and the holders of its copyright. A source package built
here is what the program links, with its files by name and SHA-256 as its
external references. A source package that a linked package was built
using (its Built-Using: a cross compiler's runtime is gcc-12's code) is a
source package of the bill too. So is the system the packages came from
an operating-system component (pkg:generic/debian@12), as Trivy looks
Debian packages up only under one. Edges go from the release to each
archive (or program) and to the system, from an archive to its program,
from each program to what it links, from each binary package to its
source package, from a source package to what its packages were built
using, and from the system to every source package; a composition
says that each program's edges are complete, as they come from its link.
A component's bom-ref is its package URL, but that the values of its
qualifiers keep `@`, `:` and `/` as they are (bom_ref). Its serial number
is a name-based UUID of its content and its time the release's, so it is
the same file whoever makes it.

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

from . import Failure, licences
from .maker import CONTACT_EMAIL, LICENSE_FILE, copyright_line, holder
from .components import load_record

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
class ImageFile:
    """The container image of the release, as the image stage made it."""
    file: Path
    digest: str                 # its image index's, sha256:<hex>
    platforms: dict             # each target whose program it holds: its platforms


def image(file, digest, platforms):
    """The container image for the bill: its file, its index's digest, and
    the platforms of each target whose program it holds."""
    return ImageFile(file=Path(file), digest=digest,
                     platforms={target: tuple(names) for target, names in platforms.items()})


# --- Package URLs and CPEs -------------------------------------------------

# What each part of a package URL keeps as it is: a URI component's
# unreserved characters, in a version also `:` and `+`, and in a
# qualifier's value only letters, digits and `*._-`.
_COMPONENT = frozenset(string.ascii_letters + string.digits + "-_.!~*'()")
_VERSION = _COMPONENT | frozenset(":+")
_QUALIFIER = frozenset(string.ascii_letters + string.digits + "*._-")
# A bom-ref's qualifier values keep `@`, `:` and `/` besides (bom_ref).
_REF_QUALIFIER = _QUALIFIER | frozenset("@:/")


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
    percent-encoded but for `*._-` (a space is %20, never `+`); no `@` where
    there is no version."""
    return _package_url(type, namespace, name, version, qualifiers, _QUALIFIER)


def bom_ref(type, namespace, name, version, qualifiers=None):
    """The bom-ref of the component whose package URL purl() writes of the
    same parts: that package URL, but that the values of its qualifiers keep
    `@`, `:` and `/` as they are (upstream=gcc-12-cross@15), as cdxgen
    writes its own bom-refs. cdxgen's cdx-validate takes a bill whose edges
    name a bom-ref with %40, %3A or %2F for invalid; CycloneDX asks only
    that a bom-ref be unique in its bill. The values encode `&`, `=`, `#`
    and `%` still, so two package URLs never have one bom-ref, and a reader
    that takes a bom-ref for a package URL reads the same package."""
    return _package_url(type, namespace, name, version, qualifiers, _REF_QUALIFIER)


def identity(type, namespace, name, version, qualifiers=None):
    """A component's bom-ref and package URL, as its members "bom-ref" and
    "purl"."""
    return {"bom-ref": bom_ref(type, namespace, name, version, qualifiers),
            "purl": purl(type, namespace, name, version, qualifiers)}


def _package_url(type, namespace, name, version, qualifiers, values):
    """A package URL whose qualifiers' values keep the characters in
    `values` as they are."""
    text = f"pkg:{type}/"
    if namespace:
        text += purl_encode(namespace, _COMPONENT) + "/"
    text += purl_encode(name, _COMPONENT)
    if version:
        text += f"@{purl_encode(version, _VERSION)}"
    joiner = "?"
    for key, value in sorted((qualifiers or {}).items()):
        text += f"{joiner}{key}={purl_encode(value, values)}"
        joiner = "&"
    return text


def cpe(vendor, product, version):
    """A CPE 2.3 formatted string of an application: each character of the
    version but letters, digits, `.`, `_` and `-` quoted by a backslash."""
    version = re.sub(r"([^A-Za-z0-9._-])", r"\\\1", version)
    return f"cpe:2.3:a:{vendor}:{product}:{version}:*:*:*:*:*:*:*"


# --- Parts of a bill -------------------------------------------------------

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


def licence(expression, acknowledgement):
    """A licence choice of CycloneDX: `license.id` where the expression is one
    SPDX id, which readers that take no expression (cdxgen's cdxi) read
    too; `expression` where it is compound, has an exception or is one of
    our own LicenseRef-."""
    single = licences.single_id(expression)
    if single:
        return [{"license": {"id": single, "acknowledgement": acknowledgement}}]
    return [{"expression": expression, "acknowledgement": acknowledgement}]


def _copyright(holders):
    """CycloneDX's copyright text: a line for each holder, as the copyright
    files give them."""
    return "\n".join(f"Copyright {holder}" for holder in holders)


def _linked_hashes(files):
    """The SHA-256 of each linked file, in path order; a hash names no file,
    so each is also a property hello:linked-file, `<SHA-256>  <path>` as
    sha256sum writes it."""
    return ([{"alg": "SHA-256", "content": files[name]} for name in sorted(files)],
            [_property("hello:linked-file", f"{files[name]}  {name}") for name in sorted(files)])


def _distro(record):
    distribution = record.distribution
    if distribution.version_id:
        return f"{distribution.id}-{distribution.version_id}"
    return distribution.id


def source_identity(record, name, version):
    """The bom-ref and package URL of the source package `name` at
    `version`, by which Debian files its advisories:
    pkg:deb/debian/musl@1.2.3-1?arch=source&distro=debian-12."""
    return identity("deb", record.distribution.id, name, version,
                    {"arch": "source", "distro": _distro(record)})


def _makers(record, component, package):
    """Who built the package (the distribution, and its maintainer there),
    and who makes it upstream, at the home page its package names."""
    distribution = record.distribution
    supplier = {"name": distribution.name}
    if distribution.home_url:
        supplier["url"] = [distribution.home_url]
    maintainer = re.fullmatch(r"(.*[^ ]) *<([^>]+)>", package.maintainer)
    if maintainer:
        supplier["contact"] = [{"name": maintainer.group(1), "email": maintainer.group(2)}]
    manufacturer = {"name": component.maker}
    if package.homepage:
        manufacturer["url"] = [package.homepage]
    return supplier, manufacturer


def source(record, component, package, using=None):
    """The source package that `package` of `component` came from, or that
    was built here; or, given `using` (a source package and its version
    from `package`'s Built-Using), that one, whose code `package` holds as
    its own source package built it from that code (gcc-12's, in a cross
    compiler's runtime). A library named, versioned and identified as that
    source package, as Debian's security data names it, under the licence
    its packages declare, with the CPE of its upstream version, and the
    hashes and copyright holders of what the programs link of it (which
    bill() gathers over them all). A source package that `package` was
    built using has the distribution as its supplier and upstream's name
    as its maker, as `package`'s maintainer and home page are those of its
    own source package."""
    name, version = using or (package.source, package.source_version)
    supplier, manufacturer = _makers(record, component, package)
    description = f"{component.summary}: the source package {name} {version}"
    if using:
        supplier.pop("contact", None)
        manufacturer.pop("url", None)
        description += ", which the packages that the programs link were built using"
    hashes, files = _linked_hashes(package.files or {})
    part = {
        "type": "library",
        **source_identity(record, name, version),
        "supplier": supplier,
        "manufacturer": manufacturer,
        "name": name,
        "version": version,
        "description": description,
        "hashes": hashes,
        "licenses": licence(component.declared, "declared"),
        "copyright": _copyright(component.holders),
        "properties": [_property("hello:component", component.name), *files],
    }
    if component.cpe_vendor:
        part["cpe"] = cpe(component.cpe_vendor, component.cpe_product, component.version)
    if package.source_files and not using:
        part["externalReferences"] = _source_files(package)
    return part


def library(record, component, package):
    """`package`, a binary package that a program linked `component` from: a
    library of the bill by the package's own name, version and package URL,
    with the source package as Syft writes it, under the licence concluded
    for what was linked, by the hashes and copyright holders of what was
    linked."""
    qualifiers = {"arch": package.arch, "distro": _distro(record)}
    # The source package as Syft writes it: with its version where that is
    # not the binary package's (a cross compiler's, a rebuild's).
    upstream = package.source
    if package.source_version != package.version:
        upstream += f"@{package.source_version}"
    qualifiers["upstream"] = upstream
    supplier, manufacturer = _makers(record, component, package)
    hashes, files = _linked_hashes(package.files or {})
    return {
        "type": "library",
        **identity("deb", record.distribution.id, package.name, package.version, qualifiers),
        "supplier": supplier,
        "manufacturer": manufacturer,
        "name": package.name,
        "version": package.version,
        "description": f"{component.summary}: the package {package.name} {package.version} "
                       f"({package.arch}), of the source package {package.source}",
        "hashes": hashes,
        "licenses": licence(component.license, "concluded"),
        "copyright": _copyright(component.holders),
        # What its packages declare, beside what was concluded for what was
        # linked: a bill of this format holds one licence expression a component.
        "evidence": {"licenses": licence(component.declared, "declared")},
        "properties": [_property("hello:component", component.name),
                       _property("hello:package", package.name),
                       _property("hello:source-package", package.source), *files],
    }


def _merge_source(sources, part, using, direct=True):
    """Adds the source package `part` to `sources` (by bom-ref), or merges it
    into the one there: the same source package, linked by several
    programs, gathers their linked files' hashes and holders, and the
    files of the source package where one program's was built here. A
    source package met both as one that a program links from and as one
    that another's packages were built using (`direct` false: source()
    with `using`) is the one linked from, with the other's hashes and
    holders besides. `using` is the set of bom-refs met so far only as
    what packages were built using, which this keeps."""
    ref = part["bom-ref"]
    known = sources.get(ref)
    if known is None:
        sources[ref] = part
        if not direct:
            using.add(ref)
        return
    if direct and ref in using:
        using.discard(ref)
        sources[ref], part = part, known
        known = sources[ref]
    elif direct or ref in using:
        fixed = ("hashes", "copyright", "properties", "externalReferences")
        if {k: v for k, v in known.items() if k not in fixed} != \
                {k: v for k, v in part.items() if k not in fixed}:
            raise Failure(f"{ref} is the source package of two programs' components, "
                          "and their records say different things of it")
    for key in ("hashes", "properties", "externalReferences"):
        if key in part:
            known[key] = known.get(key, []) + [item for item in part[key]
                                               if item not in known.get(key, [])]
    lines = known["copyright"].split("\n")
    lines += [line for line in part["copyright"].split("\n") if line not in lines]
    known["copyright"] = "\n".join(lines)


def _system(distribution, sources):
    """The distribution whose packages the programs link from, as an
    operating-system component, named and versioned as its os-release
    says (debian, 12): Trivy looks a bill's Debian packages up in Debian's
    data only where the bill names that system so, and Grype takes it for
    the distribution of its packages. Its package URL is generic, as no
    type names a system, and it has no CPE: NVD's for Debian 12 is among
    the affected systems of thousands of advisories of packages that the
    programs do not hold, which a scanner would then report. It
    stands for as much of the system as the programs hold: its hashes are
    those of its source packages (each file linked), its copyright their
    holders and its licence theirs; the release holds it, and it the
    source packages, as Trivy's own bills of a system say so."""
    supplier = {"name": distribution.name or distribution.id}
    if distribution.home_url:
        supplier["url"] = [distribution.home_url]
    hashes, lines, expressions = [], [], []
    for part in sources:
        hashes += [item for item in part["hashes"] if item not in hashes]
        lines += [line for line in part["copyright"].split("\n") if line not in lines]
        for choice in part["licenses"]:
            expressions.append(choice.get("expression") or choice["license"]["id"])
    system = {
        "type": "operating-system",
        **identity("generic", "", distribution.id, distribution.version_id),
        "supplier": supplier,
        "manufacturer": supplier,
        "name": distribution.id,
        "description": f"{distribution.name or distribution.id}, whose packages the programs "
                       "link from: as much of it as they hold",
        "hashes": hashes,
        "licenses": licence(licences.join(expressions), "declared"),
        "copyright": "\n".join(lines),
    }
    if distribution.version_id:
        system["version"] = distribution.version_id
    return system


def program(target, archive, path, file, record):
    """A program for the bill: its target, its archive file (or None or "",
    outside a release), its path in its download, the file, and its
    components record."""
    return Program(target=target, archive=Path(archive) if archive else None,
                   path=posixpath.normpath(path), file=Path(file), record=Path(record))


def _file(named, maker, file, version, description, properties=()):
    """A file of the release made by hello's makers (an archive, a package,
    the image, an installer): by its bom-ref and package URL (`named`, of
    identity()), its name, SHA-256 and SHA-512, with BSI's properties of an
    archive and `properties` besides."""
    name = Path(file).name
    return {
        "type": "file",
        **named,
        "supplier": maker,
        "manufacturer": maker,
        "name": name,
        "version": version,
        "description": description,
        "hashes": _hashes(file),
        "properties": [*_file_properties(name, "non-executable", "archive", "structured"),
                       *properties],
    }


def _package(project, version, maker, package):
    """A .deb or .rpm package of the release: a file by its name, SHA-256
    and SHA-512, as an archive is, made by hello's makers, with its version
    and architecture as its package manager gives them. Its package URL is
    generic, with its file's name, as an archive's is: a scanner takes a
    pkg:deb or pkg:rpm for a distribution's package and looks it up in that
    distribution's data, and Trivy refuses a bill with packages of two
    such kinds."""
    if not Path(package.file).exists():
        raise Failure(f"no {package.file}, the {package.format} package for {package.arch}")
    name = Path(package.file).name
    named = identity("generic", "", package.name, package.version,
                     {"arch": package.arch, "file_name": name})
    return _file(named, maker, package.file, package.version,
                 f"the .{package.format} package {package.name} {package.version} for "
                 f"{package.arch}, holding {project} for {package.target} as /{package.path}",
                 [_property("hello:target", package.target),
                  _property("hello:path", package.path)])


def _image(project, version, maker, image):
    """The container image: a file by its name and digests, as an archive
    is, whose package URL is an OCI image's, named by its index's digest
    and tagged with the version."""
    if not image.file.exists():
        raise Failure(f"no {image.file}, the container image")
    named = identity("oci", "", project, image.digest, {"tag": version})
    held = ", ".join(f"{target} for {' and '.join(names)}"
                     for target, names in image.platforms.items())
    return _file(named, maker, image.file, version,
                 f"the container image of {project} {version}, an OCI image layout holding "
                 f"{project} as /hello: {held}")


def _installer(project, version, maker, installer):
    """A Windows installer of the release (msi.Installer): a file by its name,
    SHA-256 and SHA-512, named in hello's namespace as an archive is."""
    if not Path(installer.file).exists():
        raise Failure(f"no {installer.file}, the {installer.target} installer")
    name = Path(installer.file).name
    named = identity("generic", "", project, version,
                     {"target": installer.target, "file_name": name})
    return _file(named, maker, installer.file, version,
                 f"the Windows installer of {project} {version} for {installer.target}",
                 [_property("hello:target", installer.target),
                  _property("hello:path", installer.path)])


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
         images=(), installers=()):
    """The bill of `programs` (Program) and, in a release, `packages`
    (PackageFile), `images` (ImageFile) and `installers` (msi.Installer),
    with its serial number."""
    maker = _maker(license_file)
    ours = copyright_line(license_file)
    declared = licence(license, "declared")
    release = identity("generic", "", project, version)

    components = []
    libraries = {}              # binary packages by bom-ref, in the order first linked
    sources = {}                # source packages by bom-ref, likewise
    using = set()               # those met only as what packages were built using
    package_edges = {}          # a binary package's edge to its source package
    source_edges = {}           # a source package's edges to what its packages were built using
    edges = []
    holds = []
    program_refs = []
    dpkg_version = ""
    distribution = None
    for shipped in programs:
        if not Path(shipped.file).exists():
            raise Failure(f"no {shipped.file}, the {shipped.target} program")
        if not Path(shipped.record).exists():
            raise Failure(f"no {shipped.record}, the components of the {shipped.target} program: "
                          "its tree writes it once the program is linked")
        record = load_record(shipped.record)
        if record.dpkg_version:
            dpkg_version = record.dpkg_version
        if distribution and record.components and record.distribution != distribution:
            raise Failure(f"the {shipped.target} program's components are of "
                          f"{record.distribution.id} {record.distribution.version_id}, and "
                          f"another program's of {distribution.id} {distribution.version_id}: "
                          "a bill names the system its packages come from once")
        if record.components:
            distribution = record.distribution

        named = identity("generic", "", project, version, {"target": shipped.target})
        ref = named["bom-ref"]
        filename = posixpath.basename(shipped.path)
        where = f"as {shipped.path} in its download"
        if shipped.archive:
            where = f"as {shipped.path} in {shipped.archive.name}"
        component = {
            "type": "application",
            **named,
            "supplier": maker,
            "manufacturer": maker,
            "name": project,
            "version": version,
            "description": f"{project} for {shipped.target}, {where}",
            "hashes": _hashes(shipped.file),
            "licenses": declared,
            "copyright": ours,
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
            archive = identity("generic", "", project, version,
                               {"target": shipped.target, "file_name": archive_name})
            archive_ref = archive["bom-ref"]
            components.append({
                **_file(archive, maker, shipped.archive, version,
                        f"the download of {project} {version} for {shipped.target}",
                        [_property("hello:target", shipped.target)]),
                "components": [component],
            })
            holds.append(archive_ref)
            edges.append({"ref": archive_ref, "dependsOn": [ref]})
        else:
            components.append(component)
            holds.append(ref)

        # The program depends on what it links: each binary package, which
        # depends on its source package, or a source package built here.
        depends = []
        for part in record.components:
            for package in part.packages:
                built = source(record, part, package)
                if package.arch == "source":
                    if not licences.same(part.license, part.declared):
                        raise Failure(f"The {shipped.target} program links of {part.name}, built here "
                                      f"from its source package, what is under {part.license}, "
                                      f"and it declares {part.declared}: the bill gives a source "
                                      "package one licence")
                    depends.append(built["bom-ref"])
                else:
                    linked = library(record, part, package)
                    depends.append(linked["bom-ref"])
                    known = libraries.setdefault(linked["bom-ref"], linked)
                    if known != linked:
                        raise Failure(f"{linked['bom-ref']} is in two programs, and their "
                                      "records differ: what each links of it has a licence "
                                      "of its own")
                    package_edges[linked["bom-ref"]] = [built["bom-ref"]]
                _merge_source(sources, built, using)
                for name_version in package.built_using or ():
                    code = source(record, part, package, name_version)
                    _merge_source(sources, code, using, direct=False)
                    edges_of = source_edges.setdefault(built["bom-ref"], [])
                    if code["bom-ref"] not in edges_of:
                        edges_of.append(code["bom-ref"])
        edges.append({"ref": ref, "dependsOn": depends})

    # The packages, the container image and the installers, each held by
    # the release, with an edge to each program it holds (a program is
    # nested in its archive alone).
    def held(part, targets):
        components.append(part)
        holds.append(part["bom-ref"])
        edges.append({"ref": part["bom-ref"],
                      "dependsOn": [bom_ref("generic", "", project, version, {"target": target})
                                    for target in targets]})

    for package in packages:
        held(_package(project, version, maker, package), [package.target])
    for image in images:
        held(_image(project, version, maker, image), image.platforms)
    for installer in installers:
        held(_installer(project, version, maker, installer), [installer.target])
    components.extend(libraries.values())
    components.extend(sources.values())
    edges.extend({"ref": ref, "dependsOn": depends} for ref, depends in package_edges.items())
    edges.extend({"ref": ref, "dependsOn": depends} for ref, depends in source_edges.items())
    if sources:
        system = _system(distribution, sources.values())
        components.append(system)
        holds.append(system["bom-ref"])
        edges.append({"ref": system["bom-ref"], "dependsOn": list(sources)})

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
                **release,
                "supplier": maker,
                "manufacturer": maker,
                "name": project,
                "version": version,
                "licenses": declared,
                "copyright": ours,
            },
        },
        "components": components,
        "dependencies": [{"ref": release["bom-ref"], "dependsOn": holds}, *edges],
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
          images=(), installers=()):
    """Writes the bill of `programs` (Program) and, in a release, `packages`
    (PackageFile), `images` (ImageFile) and `installers` (msi.Installer) to
    `out`, readable by all whatever the umask, as every member of a download
    is."""
    text = _text(bill(project, version, epoch, license, programs, packages, license_file,
                      images, installers))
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
