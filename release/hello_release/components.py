"""What went into a program besides our own code: each object and archive
member its link took (linkmap), the package that installed that file, and
so the component, its version and its licence (licences). Reads the link
map, dpkg's database through dpkg-query, the copyright files, and the
record source-package.json beside a library built here from its source
package; writes nothing. load_record() reads the components record that
the notices stage writes (hello-components.json), for the other stages.

Which files a link took is the map's; which package owns a file, its
version and its architecture are the package database's (dpkg-query, so
any dpkg-based system); what no database records, the component's name and
SPDX licence expression for the source package, is the table below. A
linked file that no package owns is a source package's built here when the
record beside it (source-package.json) says so. A linked file that neither
claims, a source package the table lacks, or a package without its
copyright file fails, naming it."""

import hashlib
import json
import os
import re
from dataclasses import asdict, dataclass, field, replace
from pathlib import Path

from debian import deb822

from . import Failure, dpkg, licences, linkmap

DOC = Path("/usr/share/doc")
COMMON_LICENSES = Path("/usr/share/common-licenses")


@dataclass(frozen=True)
class Known:
    """A component of the table: by its name, the source packages it comes
    from (a regular expression), the SPDX licence expression that its
    packages declare for their files, what it is, who makes it upstream,
    the vendor and product by which NVD's CPE dictionary knows it (none for
    mingw-w64, which NVD does not list), and the licences in
    /usr/share/common-licenses that its copyright file gives by reference
    only."""
    name: str
    source: str
    license: str
    summary: str
    maker: str
    cpe_vendor: str = ""
    cpe_product: str = ""
    common_licenses: tuple = ()


# Where the copyright file is machine-readable (musl's, mingw-w64's), the
# licence of what a program links of it is concluded from the stanzas that
# cover the linked files (licences.py), and the declared one must be its
# `Files: *` stanza's: musl's start-up files are public domain, the rest
# MIT, and its memcpy for 32-bit ARM BSD-2-Clause; mingw-w64's start-up code
# is public domain, the rest ZPL 2.1, and its parts under other licences
# (gdtoa's) are those of mingw-w64's own printf, which hello.exe does not
# link. GCC's copyright file is free text: its runtime (libgcc, crtbegin,
# crtend) carries the GCC Runtime Library Exception, as the table says.
# Debian builds the cross compilers of its release architectures from
# gcc-12-cross, and those of the others, riscv64 among them, from
# gcc-12-cross-ports.
TABLE = (
    Known(name="musl", source=r"^musl$", license="MIT", summary="The musl C library",
          maker="musl", cpe_vendor="musl-libc", cpe_product="musl"),
    Known(name="gcc", source=r"^(gcc-[0-9.]+(-cross(-ports)?)?|gcc-mingw-w64)$",
          license="GPL-3.0-or-later WITH GCC-exception-3.1",
          summary="GCC's runtime library (libgcc, crtbegin, crtend)",
          maker="The GNU Project", cpe_vendor="gnu", cpe_product="gcc",
          common_licenses=("GPL-3",)),
    Known(name="mingw-w64", source=r"^mingw-w64$", license="ZPL-2.1",
          summary="The mingw-w64 runtime: start-up code, import libraries",
          maker="The mingw-w64 project"),
)


# The components record, hello-components.json: these dataclasses, as
# json.dumps(asdict(record), indent=2, sort_keys=True) writes them, with
# no `source_files` for an installed package, no `built_using` for a package
# built using nothing else, and no `dpkg_version` where dpkg-query gave none. Each package names the files the link took of it
# with their SHA-256, and each component the holders of their copyright,
# which the notices stage adds (copyrights.holders), for the bills.

@dataclass(frozen=True)
class Package:
    """A package that a component was linked from."""
    name: str
    version: str
    arch: str                   # `source` for a source package built here
    source_version: str
    homepage: str
    maintainer: str
    source: str                 # its source package (the package itself, built here)
    files: dict                 # what the link took of it: each file's SHA-256, by its path as
                                # installed, or by its name for a source package built here
    source_files: dict = None   # a source package built here: its files by name, their SHA-256
    built_using: tuple = None   # (source package, version): whose code Debian built into it
                                # through its own source package (its Built-Using), as a
                                # cross compiler's runtime holds gcc-12's


@dataclass(frozen=True)
class Component:
    name: str
    version: str                # the upstream version (musl's 1.2.3)
    license: str                # the SPDX licence expression of what was linked of it
    declared: str               # the SPDX licence expression its packages declare
    summary: str
    maker: str
    cpe_vendor: str             # NVD's names for it, or ""
    cpe_product: str
    source: str                 # the source package
    packages: tuple             # Package, in the order the link took them
    sources: tuple              # the source files that what was linked was made from, where
                                # its copyright file is machine-readable, in name order
    holders: tuple = ()         # the holders of the copyright in what was linked, as its
                                # copyright files give them (copyrights.holders)


@dataclass(frozen=True)
class Distribution:
    """The distribution that built the packages, from its os-release."""
    id: str
    version_id: str             # "" on a rolling release
    name: str
    home_url: str


@dataclass(frozen=True)
class Record:
    namespace: str              # the distribution, as package URLs name it (pkg:deb/<namespace>/...)
    distribution: Distribution
    components: tuple           # Component, in name order
    dpkg_version: str = None    # the version of dpkg, whose database said what each file is


@dataclass(frozen=True)
class Text:
    """A text of a component's notice, under its label, which names no path:
    the notices are the same wherever the build tree is."""
    label: str
    path: Path


@dataclass(frozen=True)
class Linked:
    """A component as the link took it: its record, and what its notice
    holds besides."""
    component: Component
    files: tuple                # what was linked of it: file, or file(member member...)
    texts: tuple                # Text: its packages' copyright files, and the common
                                # licences they refer to
    copyrights: tuple = ()      # its packages' copyright files (Path)


def _without_none(value):
    if isinstance(value, dict):
        return {key: _without_none(item) for key, item in value.items() if item is not None}
    if isinstance(value, (list, tuple)):
        return [_without_none(item) for item in value]
    return value


def record_json(record):
    """The components record as its file holds it."""
    return json.dumps(_without_none(asdict(record)), indent=2, sort_keys=True) + "\n"


def load_record(path):
    """The components record at `path` (hello-components.json)."""
    try:
        with open(path, encoding="utf-8") as file:
            data = json.load(file)
        components = tuple(
            Component(**{**item,
                         "packages": tuple(
                             Package(**{**package,
                                        "built_using": tuple(tuple(using) for using in
                                                             package["built_using"])
                                        if "built_using" in package else None})
                             for package in item["packages"]),
                         "sources": tuple(item["sources"]),
                         "holders": tuple(item.get("holders", ()))})
            for item in data["components"])
        return Record(namespace=data["namespace"],
                      distribution=Distribution(**data["distribution"]),
                      components=components, dpkg_version=data.get("dpkg_version"))
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise Failure(f"cannot read the components record {path}: {error}") from error


@dataclass(frozen=True)
class Built:
    """A source package built here, as the record source-package.json beside
    its files says (musl-source.cmake writes it)."""
    package: str
    version: str
    copyright: Path
    sources: dict               # its files by name, and their SHA-256
    homepage: str
    maintainer: str


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def built_package(file):
    """The source package built here that installed `file`, or None where no
    record beside it lists the file with its SHA-256."""
    record = Path(file).parent / "source-package.json"
    if not record.exists():
        return None
    try:
        with open(record, encoding="utf-8") as opened:
            data = json.load(opened)
        if data["files"].get(Path(file).name) != _sha256(file):
            return None
        return Built(package=data["package"], version=data["version"],
                     copyright=Path(data["copyright"]), sources=data["sources"],
                     homepage=data["homepage"], maintainer=data["maintainer"])
    except (OSError, ValueError, KeyError, AttributeError) as error:
        raise Failure(f"cannot read {record}: {error}") from error


def known(source):
    """The table's component whose source pattern the source package matches, or None."""
    for entry in TABLE:
        if re.search(entry.source, source):
            return entry
    return None


def upstream_version(version):
    """The package's version less its epoch and its revision: a cross
    compiler's source package has a version of its own (gcc-12-cross 15),
    while its binary packages carry GCC's."""
    return re.sub(r"-[^-]*$", "", re.sub(r"^[0-9]+:", "", version))


_FIELDS = ("Package", "source:Package", "Version", "Architecture", "source:Version", "Homepage",
           "Maintainer", "Built-Using")


def built_using(text, owner):
    """The source packages that the Built-Using field `text` of the package
    `owner` names, each at its version: ((name, version), ...) in its order."""
    if not text.strip():
        return ()
    using = []
    for relation in deb822.PkgRelation.parse_relations(text):
        if len(relation) != 1 or not relation[0]["name"] or not relation[0]["version"] \
                or relation[0]["version"][0] != "=":
            raise Failure(f"{owner}'s Built-Using is {text!r}: not each a source package at one "
                          "version, (= version)")
        using.append((relation[0]["name"], relation[0]["version"][1]))
    return tuple(using)


def _installed(owner, dpkg_query):
    shown = dpkg.show([owner], _FIELDS, dpkg_query)
    if len(shown) != 1 or not all(shown[0][name] for name in _FIELDS[:4]):
        raise Failure(f"{dpkg_query} --show {owner} failed: it gave {len(shown)} packages, not one "
                      f"with its {', '.join(_FIELDS[:4])}")
    return shown[0]


def owners(files, dpkg_query=dpkg.DPKG_QUERY):
    """The package (`package` or `package:arch`) that installed each of
    `files`, or None: the package database holds paths as installed, so a
    file reached through a symbolic link is found by its real path. All
    are asked at once, dpkg-query being slow to start."""
    found = dpkg.search([str(file) for file in files], dpkg_query)
    real = {file: os.path.realpath(file) for file in files if str(file) not in found}
    found_real = dpkg.search(sorted(set(real.values())), dpkg_query)
    return {file: (found.get(str(file)) or found_real.get(real.get(file)) or [None])[0]
            for file in files}


@dataclass
class _Gathered:
    """A component while its files are gathered."""
    known: Known
    version: str
    source: str
    packages: dict = field(default_factory=dict)   # Package by name
    licences: dict = field(default_factory=dict)   # licences.PackageLicence by package name
    files: list = field(default_factory=list)
    texts: dict = field(default_factory=dict)      # Text by its real path
    digests: dict = field(default_factory=dict)    # by package name: each file's SHA-256
    copyrights: dict = field(default_factory=dict) # the copyright file, by package name


def gather(map_path, tree, dpkg_query=dpkg.DPKG_QUERY, doc=DOC, common_licenses=COMMON_LICENSES,
           sources_dir=licences.SOURCES):
    """The third-party components of the program whose link map is
    `map_path`, built in `tree`, asked of `dpkg_query`: Linked, in name
    order."""
    linked = linkmap.read(map_path, tree)
    gathered = {}
    licence_of = {}
    owner_of = owners([taken.path for taken in linked.files], dpkg_query)
    for taken in linked.files:
        file = taken.path
        owner = owner_of[file]
        if owner:
            shown = _installed(owner, dpkg_query)
            package = shown["Package"]
            source = shown["source:Package"]
            package_version = shown["Version"]
            found = Package(name=package, version=package_version, arch=shown["Architecture"],
                            source_version=shown["source:Version"], homepage=shown["Homepage"],
                            maintainer=shown["Maintainer"], source=source, files={},
                            built_using=built_using(shown["Built-Using"], owner) or None)
            # A package's file by its path as installed, the same on every machine.
            file_name = str(file)
            copyright = Path(doc) / package / "copyright"
            label = f"The copyright file of the package {package}"
        else:
            built = built_package(file)
            if built is None:
                raise Failure(f"the program links {file}, and no package owns it ({dpkg_query} "
                              f"--search), nor does a source package built here claim it "
                              f"({file.parent / 'source-package.json'}): install the toolchain "
                              f"from packages, so that its licence and version are known")
            # The source package is its own source, at its own version.
            package = source = built.package
            package_version = built.version
            found = Package(name=package, version=package_version, arch="source",
                            source_version=package_version, homepage=built.homepage,
                            maintainer=built.maintainer, source=source, files={},
                            source_files=built.sources)
            # A file built here by its name: the build tree's folder is no one else's.
            file_name = file.name
            copyright = built.copyright
            label = (f"The copyright file of the source package {package} {package_version}, "
                     f"debian/copyright")
        version = upstream_version(package_version)

        entry = known(source)
        if entry is None:
            raise Failure(f"the program links {file}, from {package} (source package {source}), a "
                          f"component that release/hello_release/components.py does not know: "
                          f"add its name and SPDX licence expression to its table, after reading "
                          f"its copyright file")
        licences.checked(entry.license, f"the table of release/hello_release/components.py, "
                                        f"for {entry.name},")
        if not copyright.exists():
            raise Failure(f"{entry.name}, linked from {file}, has no copyright file {copyright}: "
                          f"its notice cannot ship without it")
        copyright = Path(os.path.realpath(copyright))
        texts = [Text(label, copyright)]
        for name in entry.common_licenses:
            text = Path(common_licenses) / name
            if not text.exists():
                raise Failure(f"{entry.name}'s copyright file refers to {text}, which is missing")
            texts.append(Text(f"The common licence {name}, to which the copyright file refers",
                              text))

        # The licence of what is linked of it, from the files it was made of.
        if package not in licence_of:
            licence_of[package] = licences.read(entry.name, source, found.source_version,
                                                copyright, entry.license, sources_dir)
        licence = licence_of[package]
        if taken.members:
            for member in taken.members:
                licence.cover(file.parent, file.name, member)
        else:
            licence.cover(file.parent, "", file.name)
        what = file.name
        if taken.members:
            what += f"({' '.join(sorted(taken.members))})"

        component = gathered.get(entry.name)
        if component is None:
            component = gathered[entry.name] = _Gathered(known=entry, version=version,
                                                         source=source)
        elif version != component.version:
            raise Failure(f"{entry.name} is linked at two versions: {component.version} and "
                          f"{version} ({file})")
        component.source = source
        component.files.append(what)
        component.packages.setdefault(package, found)
        component.licences.setdefault(package, licence)
        component.digests.setdefault(package, {})[file_name] = _sha256(file)
        component.copyrights.setdefault(package, copyright)
        for text in texts:
            component.texts.setdefault(text.path, text)

    result = []
    for name in sorted(gathered):
        component = gathered[name]
        # Its licences, declared and concluded, over all its packages.
        package_licences = list(component.licences.values())
        terms = [term for licence in package_licences for term in licence.terms()]
        sources = sorted(set(source for licence in package_licences
                             for source in licence.linked_sources))
        entry = component.known
        result.append(Linked(
            component=Component(
                name=name, version=component.version,
                license=licences.join(terms),
                declared=licences.join(licence.declared for licence in package_licences),
                summary=entry.summary, maker=entry.maker, cpe_vendor=entry.cpe_vendor,
                cpe_product=entry.cpe_product, source=component.source,
                packages=tuple(replace(package, files=component.digests[package_name])
                               for package_name, package in component.packages.items()),
                sources=tuple(sources)),
            files=tuple(component.files), texts=tuple(component.texts.values()),
            copyrights=tuple(component.copyrights.values())))
    return result


def distribution():
    """The distribution that built the packages, from its os-release."""
    fields = dpkg.os_release()
    if not fields.get("ID"):
        raise Failure("no ID in /etc/os-release or /usr/lib/os-release: which distribution's "
                      "packages these are is unknown")
    return Distribution(id=fields["ID"], version_id=fields.get("VERSION_ID", ""),
                        name=fields.get("NAME", ""), home_url=fields.get("HOME_URL", ""))


def heading(component):
    """A notice's heading, by which the notices' test finds each component's notice."""
    return f"{component.name} {component.version}, under {component.license}"
