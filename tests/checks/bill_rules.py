"""The rules every bill of materials of hello keeps: the release's or the
tree's (test_bom.py) and each download's own (test_download_bom.py), which
import these tests and give them their fixtures:

  bill        the bill, read (bill.Bill)
  epoch       the time it must be dated with, in seconds, or None where no
              one time is known (a download's, outside a release)
  program     for a target, its program as the bill describes it (bill.File)
  programs    the programs of every target checked, by target name
  described   the bom-refs of the release's files that the bill must list
              beside the programs (test_release_bom.py checks them)

A program holds what its link took. That is read afresh here: the files the
linker's map names, the package that installed each (dpkg-query), and, from
the table below, what a reader expects of that package's code.
"""

from dataclasses import dataclass, field
from datetime import datetime, timezone
from functools import cache
from pathlib import Path

import pytest
from license_expression import get_spdx_licensing

import ntia
from bill import (SOURCE, Purl, all_components, distribution, hashes, installed_package, licence_of,
                  linked_files, properties, schema_errors, sha256_of)


@dataclass(frozen=True)
class Upstream:
    """What a reader expects of the code a program takes from a source
    package, as its copyright file says: the component, the SPDX expression
    of its licence (`on_arch`: where a program links other code of it), the
    vendor and product of NVD's CPE for it, who makes it, and a holder of
    the copyright that its copyright file names for what is linked."""
    name: str
    license: str
    maker: str
    holder: str
    cpe: str = None
    on_arch: dict = field(default_factory=dict)


# GCC's runtime (libgcc, crtbegin, crtend) comes from the build machine's
# own GCC, from Debian's cross compilers (of its release architectures, and
# of the others, riscv64 among them, from gcc-12-cross-ports) and from
# mingw-w64's GCC alike.
GCC = Upstream(name="gcc", license="GPL-3.0-or-later WITH GCC-exception-3.1", cpe="gnu:gcc",
               maker="The GNU Project", holder="Free Software Foundation, Inc.")
UPSTREAMS = {
    # musl is MIT, but on 32-bit ARM (Debian's armel): there a program links
    # its memcpy, src/string/arm/memcpy.S, which is The Android Open Source
    # Project's, under the 2-clause BSD licence. Its packages declare MIT
    # all the same.
    "musl": Upstream(name="musl", license="MIT", on_arch={"armel": "MIT AND BSD-2-Clause"},
                     cpe="musl-libc:musl", maker="musl", holder="Rich Felker"),
    "gcc-12": GCC,
    "gcc-12-cross": GCC,
    "gcc-12-cross-ports": GCC,
    "gcc-mingw-w64": GCC,
    # NVD lists no mingw-w64.
    "mingw-w64": Upstream(name="mingw-w64", license="ZPL-2.1", maker="The mingw-w64 project",
                          holder="the mingw-w64 project"),
}

LICENSE = SOURCE / "LICENSE"


@dataclass(frozen=True)
class SourcePackage:
    """A source package as Debian's advisories name it."""
    name: str
    version: str
    purl: str
    cpe: str


@dataclass
class Part:
    """What a program holds of one package of others."""
    key: str                    # name:arch, as dpkg writes them
    name: str
    version: str
    license: str
    declared: str
    supplier: str
    maker: str
    holder: str
    purl: str
    source: SourcePackage
    built_using: list
    sources: dict               # a source package built here: its files by name, with SHA-256
    files: list = field(default_factory=list)
    sums: list = field(default_factory=list)

    @property
    def built(self):
        return self.sources is not None


@cache
def expected_parts(map_path):
    """What the program linked as `map_path` says holds of others, by
    name:arch. The package URL names the distribution as Syft does
    (debian-12) and the source package so too: its name, and its version
    after an @ where that is not the package's. The source package is
    pkg:deb/<ID>/<source>@<its version>?arch=source&distro=<ID>-<VERSION_ID>,
    with the CPE of the upstream version. A source package built here is its
    own source: the program links it directly."""
    system = distribution()
    parts = {}
    for path, named in linked_files(map_path).items():
        found = installed_package(path)
        upstream = UPSTREAMS.get(found.source)
        assert upstream is not None, (
            f"{map_path}: the program links {named}, of the package {found.name}, whose source package "
            f"{found.source} this check does not know: read its copyright file, and add its component "
            "and licence to UPSTREAMS in tests/checks/bill_rules.py")
        key = f"{found.name}:{found.arch}"
        if key not in parts:
            # A Debian version is [epoch:]upstream[-revision].
            version = found.version.partition(":")[2] if ":" in found.version else found.version
            version = version.rpartition("-")[0] if "-" in version else version
            cpe = f"cpe:2.3:a:{upstream.cpe}:{version}:*:*:*:*:*:*:*" if upstream.cpe else None

            def source_of(name, version_of):
                return SourcePackage(name=name, version=version_of, cpe=cpe, purl=str(Purl(
                    "deb", name, version_of, namespace=system.id,
                    qualifiers={"arch": "source", "distro": system.tag})))
            source = source_of(found.source, found.source_version)
            as_upstream = (found.source if found.source_version == found.version
                           else f"{found.source}@{found.source_version}")
            purl = source.purl if found.sources is not None else str(Purl(
                "deb", found.name, found.version, namespace=system.id,
                qualifiers={"arch": found.arch, "distro": system.tag, "upstream": as_upstream}))
            parts[key] = Part(key=key, name=found.name, version=found.version,
                              license=upstream.on_arch.get(found.arch, upstream.license),
                              declared=upstream.license, supplier=system.name, maker=upstream.maker,
                              holder=upstream.holder, purl=purl, source=source,
                              built_using=[source_of(using.name, using.version) for using in found.built_using],
                              sources=found.sources)
        parts[key].files.append(Path(path).name)
        parts[key].sums.append(sha256_of(path))
    return parts


def component_of(bill, file, what):
    """The component with `file`'s SHA-256, which must have its SHA-512 too."""
    found = bill.with_sha256(file.sha256)
    assert found, f"no component has the SHA-256 of {what} {file.name}, {file.sha256}"
    assert file.sha512 in hashes(found[0], "SHA-512"), \
        f"{found[0].get('bom-ref')}, {what} {file.name}, has not its SHA-512, {file.sha512}"
    return found[0]


def held_parts(bill, ref):
    """The packages `ref` has edges to, by their package URLs' name and arch."""
    held = {}
    for target in bill.edges.get(ref, []):
        part = bill.by_ref.get(target)
        assert part is not None, f"{ref} depends on {target}, which is no component"
        assert part.get("purl"), f"{target}, which {ref} holds, has no package URL"
        try:
            purl = Purl.parse(part["purl"])
        except ValueError as error:
            raise AssertionError(f"{target}: {part['purl']} is no package URL: {error}") from None
        key = f"{purl.name}:{purl.qualifiers.get('arch')}"
        assert key not in held, f"{ref} holds the package {key} twice: {held[key]['purl']} and {part['purl']}"
        held[key] = part
    return held


def differences(what, got, wanted):
    """Each field of `got` that is not `wanted`'s, in a sentence."""
    return [f"{what}: its {name} is {got.get(name)!r}, not {value!r}"
            for name, value in wanted.items() if got.get(name) != value]


def linked_problems(what, part, want):
    """What was linked of a package, as its component and its source
    package's must show it: the SHA-256 of each linked file, and a copyright
    that names the holder the table gives."""
    found = []
    sums = hashes(part, "SHA-256")
    for name, sum_ in zip(want.files, want.sums):
        if sum_ not in sums:
            found.append(f"{what}: no SHA-256 {sum_} of {name}, which the program links; it has {sums}")
    copyright_ = part.get("copyright")
    if not isinstance(copyright_, str) or want.holder not in copyright_:
        found.append(f"{what}: its copyright is {copyright_!r}, which does not name {want.holder}")
    return found


def built_here_problems(what, source, want):
    """A source package built here is what the program links, under the one
    licence the bill gives it; and each of its files is a reference by name
    and SHA-256: its upstream tarball's signature (.asc) a digital
    signature, every other file its source distribution. (Any other
    package has no external references: the package's own test says so.)"""
    found = []
    if want.license != want.declared:
        found.append(f"{what}: built here, and the table gives what is linked of it as {want.license}, "
                     f"which is not what it declares, {want.declared}")
    references = source.get("externalReferences") or []
    if len(references) != len(want.sources):
        found.append(f"{what}: {len(references)} external references, not the "
                     f"{len(want.sources)} files of its source package")
    for name, sum_ in want.sources.items():
        kind = "digital-signature" if name.endswith(".asc") else "source-distribution"
        named = [entry for entry in references if entry.get("url") == name]
        sums = [value for entry in named for value in hashes(entry, "SHA-256")]
        if len(named) != 1 or named[0].get("type") != kind or sums != [sum_]:
            found.append(f"{what}: no one {kind} reference to its source file {name} with the SHA-256 "
                         f"{sum_}; it has {[(entry.get('type'), entry.get('url')) for entry in references]}")
    return found


def linked(target, bill, program):
    """The program's ref, what its link took, and what the bill says it holds."""
    ref = component_of(bill, program, "the program")["bom-ref"]
    return ref, expected_parts(target.manifest["map"]), held_parts(bill, ref)


# The bill as a whole ---------------------------------------------------

def test_is_cyclonedx_1_6_by_its_schema(bill, build):
    assert (bill.data.get("bomFormat"), bill.data.get("specVersion")) == ("CycloneDX", "1.6"), \
        f"{bill.path}: not CycloneDX 1.6 (bomFormat {bill.data.get('bomFormat')}, " \
        f"specVersion {bill.data.get('specVersion')})"
    errors = schema_errors(bill.data, build)
    assert not errors, f"{bill.path}: invalid CycloneDX 1.6:\n  " + "\n  ".join(errors)


def test_is_dated_in_utc_with_the_release_time(bill, epoch):
    timestamp = bill.data.get("metadata", {}).get("timestamp")
    try:
        when = datetime.fromisoformat(timestamp.replace("Z", "+00:00"))
    except (AttributeError, ValueError):
        when = None
    # ISO 8601 in UTC, to the second or finer.
    assert when is not None and timestamp.endswith("Z") and len(timestamp) >= len("2026-01-01T00:00:00Z"), \
        f"{bill.path}: its metadata.timestamp is {timestamp!r}, no time in UTC to the second"
    if epoch is not None:
        wanted = datetime.fromtimestamp(epoch, timezone.utc)
        assert when == wanted, \
            f"{bill.path}: its metadata.timestamp is {timestamp}, " \
            f"not the release's time {wanted:%Y-%m-%dT%H:%M:%SZ} ({epoch})"


def test_has_the_ntia_minimum_elements(bill):
    lacks = ntia.problems(bill.data)
    assert not lacks, f"{bill.path} lacks the NTIA's minimum elements:\n  " + "\n  ".join(lacks)


# cdxgen's cdx-validate takes a bill for invalid where an edge names a
# bom-ref with `@`, `:` or `/` percent-encoded in it.
REFUSED_IN_A_REF = ("%40", "%3A", "%2F")


def test_each_bom_ref_reads_as_its_own_package_url(bill):
    """A component's bom-ref (the subject's too) names, read as a package
    URL, the package that its purl names, and holds none of the escapes
    that cdx-validate refuses: where the purl has `upstream=gcc-12-cross%4015`,
    the bom-ref has `upstream=gcc-12-cross@15`."""
    parts = all_components(bill.data, with_subject=True)
    assert parts, f"{bill.path} has no components, and no subject: no bom-ref to read"
    wrong = []
    for part in parts:
        ref, purl = part.get("bom-ref"), part.get("purl")
        refused = [escape for escape in REFUSED_IN_A_REF if escape in str(ref).upper()]
        if refused:
            wrong.append(f"{ref}: it holds {', '.join(refused)}, which cdx-validate refuses in a bom-ref")
        try:
            same = Purl.parse(ref) == Purl.parse(purl)
        except ValueError as error:
            wrong.append(f"{ref}: it or its package URL {purl} is no package URL: {error}")
            continue
        if not same:
            wrong.append(f"{ref}: read as a package URL, it names {Purl.parse(ref)}, "
                         f"and its purl {purl} names {Purl.parse(purl)}")
    assert not wrong, f"{bill.path}:\n  " + "\n  ".join(wrong)


def test_each_edge_names_a_bom_ref_of_the_bill(bill):
    """Every ref of an edge, and of a composition, is the bom-ref of a
    component of the bill, nested ones and the subject too."""
    refs = {part.get("bom-ref") for part in all_components(bill.data, with_subject=True)}
    named = []
    for edge in bill.data.get("dependencies") or ():
        named.append((edge.get("ref"), "an edge's ref"))
        named += [(held, f"what {edge.get('ref')} depends on") for held in edge.get("dependsOn") or ()]
    for composition in bill.data.get("compositions") or ():
        named += [(ref, "a composition's ref") for ref in composition.get("dependencies") or ()]
    dangling = [f"{ref}, {what}" for ref, what in named if ref not in refs]
    assert named, f"{bill.path} has no edges"
    assert not dangling, f"{bill.path}: these refs are no component's bom-ref:\n  " + "\n  ".join(dangling)


# Each program ----------------------------------------------------------

def test_program_is_in_it_by_its_digests(target, bill, program):
    component = component_of(bill, program, "the program")
    assert component.get("type") == "application", \
        f"{component.get('bom-ref')}, the program of {target.name}, is of the type {component.get('type')!r}"


def test_program_is_hello_of_its_target_under_its_licence(target, bill, program):
    component = component_of(bill, program, "the program")
    version = bill.subject.get("version")
    purl = f"pkg:generic/hello@{version}?target={target.name}"
    copyright_line = next(line for line in LICENSE.read_text(encoding="utf-8").split("\n")
                          if line.startswith("Copyright "))
    assert LICENSE.read_text(encoding="utf-8").split("\n")[0] == "MIT License", \
        f"{LICENSE} is not the MIT licence, the one this check knows the id of"
    got = {
        "purl": component.get("purl"),
        "bom-ref": component.get("bom-ref"),
        "name": component.get("name"),
        "version": component.get("version"),
        "license": licence_of(component.get("licenses")),
        "copyright": component.get("copyright"),
        # BSI's properties of a file, and the program's target, as the guide promises.
        "bsi:component:filename": properties(component, "bsi:component:filename"),
        "bsi:component:executable": properties(component, "bsi:component:executable"),
        "hello:target": properties(component, "hello:target"),
    }
    wanted = {
        "purl": purl,
        "bom-ref": purl,
        "name": "hello",
        "version": version,
        "license": "MIT (declared)",
        "copyright": copyright_line,
        "bsi:component:filename": [program.name],
        "bsi:component:executable": ["executable"],
        "hello:target": [target.name],
    }
    wrong = differences(component.get("bom-ref"), got, wanted)
    assert not wrong, "\n".join(wrong)


def test_program_has_its_path_inside_its_download(target, bill, program):
    component = component_of(bill, program, "the program")
    paths = properties(component, "hello:path")
    # Relative, inside the download, and of the program's name.
    assert (len(paths) == 1 and not paths[0].startswith("/") and ".." not in paths[0].split("/")
            and paths[0].rpartition("/")[2] == program.name), \
        f"{component['bom-ref']}: its hello:path is {paths}, " \
        f"not one path inside its download to a file named {program.name}"


def test_program_edges_are_said_to_be_complete(target, bill, program):
    ref = component_of(bill, program, "the program")["bom-ref"]
    assert ref in bill.complete, f"no composition says that {ref}'s edges are complete, as its link gives them"


def test_program_holds_each_package_its_link_took_and_no_other(target, bill, program):
    ref, expected, held = linked(target, bill, program)
    missing = [f"{key} ({', '.join(want.files)}; {want.name} {want.version})"
               for key, want in expected.items() if key not in held]
    assert not missing, (f"{ref} links of packages that the bill gives it no edge to: {missing}; "
                         f"it holds {sorted(held)}")
    extra = [part["bom-ref"] for key, part in held.items() if key not in expected]
    assert not extra, (f"the bill says {ref} holds {extra}, and its link takes nothing of those packages; "
                       f"it takes of {sorted(expected)}")
    for part in held.values():
        canonical = str(Purl.parse(part["purl"]))
        assert part["purl"] == canonical, \
            f"{part['bom-ref']}: its package URL {part['purl']} is not in its canonical form, {canonical}"


def test_each_package_linked_is_named_as_the_distribution_names_it(target, bill, program):
    ref, expected, held = linked(target, bill, program)
    wrong = []
    for key, want in expected.items():
        part = held.get(key)
        if part is None or want.built:
            continue                    # a package built here is its own source package
        what = f"{part['bom-ref']}, of {key} in {ref}"
        wrong += differences(what, {
            "name": part.get("name"),
            "version": part.get("version"),
            "purl": part.get("purl"),
            "concluded": licence_of(part.get("licenses")),
            "declared": licence_of((part.get("evidence") or {}).get("licenses")),
            "cpe": part.get("cpe"),
            "supplier": (part.get("supplier") or {}).get("name"),
            "manufacturer": (part.get("manufacturer") or {}).get("name"),
            "hello:package": properties(part, "hello:package"),
            "hello:source-package": properties(part, "hello:source-package"),
            "external references": part.get("externalReferences", []),
        }, {
            "name": want.name,
            "version": want.version,
            "purl": want.purl,
            "concluded": f"{want.license} (concluded)",
            "declared": f"{want.declared} (declared)",
            "cpe": None,                # the source package's: a scanner matches the CPE once
            "supplier": want.supplier,
            "manufacturer": want.maker,
            "hello:package": [want.name],
            "hello:source-package": [want.source.name],
            "external references": [],  # those of a source package built here
        })
        wrong += linked_problems(what, part, want)
    assert not wrong, "\n".join(wrong)


def test_each_package_linked_has_one_edge_to_its_source_package(target, bill, program):
    ref, expected, held = linked(target, bill, program)
    wrong = []
    for key, want in expected.items():
        part = held.get(key)
        if part is None:
            continue
        # The source package, by which scanners look up Debian's advisories.
        if want.built:
            source_ref = part["bom-ref"]
        else:
            edges = bill.edges.get(part["bom-ref"], [])
            if len(edges) != 1 or edges[0] not in bill.by_ref:
                wrong.append(f"{part['bom-ref']}, of {key} in {ref}: no one edge to its source package "
                             f"{want.source.purl}; it has {edges}")
                continue
            source_ref = edges[0]
        source = bill.by_ref[source_ref]
        what = f"{source_ref}, the source package of {key} in {ref}"
        wrong += differences(what, {
            "name": source.get("name"),
            "version": source.get("version"),
            "purl": source.get("purl"),
            "bom-ref": source.get("bom-ref"),
            "cpe": source.get("cpe"),
            "supplier": (source.get("supplier") or {}).get("name"),
            "manufacturer": (source.get("manufacturer") or {}).get("name"),
            "declared": licence_of(source.get("licenses")),
        }, {
            "name": want.source.name,
            "version": want.source.version,
            "purl": want.source.purl,
            "bom-ref": want.source.purl,
            "cpe": want.source.cpe,
            "supplier": want.supplier,
            "manufacturer": want.maker,
            "declared": f"{want.declared} (declared)",
        })
        wrong += linked_problems(what, source, want)
        if want.built:
            wrong += built_here_problems(what, source, want)
    assert not wrong, "\n".join(wrong)


def test_each_source_package_has_an_edge_to_what_it_was_built_using(target, bill, program):
    """What Debian built a package using (its Built-Using) is a source
    package of the bill too, by its own name, version and package URL, with
    the CPE of the code's upstream version, the distribution as its
    supplier, and the linked files' hashes and holder: scanners look gcc-12's
    advisories up by it."""
    ref, expected, held = linked(target, bill, program)
    wrong = []
    for key, want in expected.items():
        part = held.get(key)
        if part is None or not want.built_using:
            continue
        source_ref = (bill.edges.get(part["bom-ref"]) or [None])[0]
        for using in want.built_using:
            found = bill.by_ref.get(using.purl)
            if using.purl not in bill.edges.get(source_ref, []) or found is None:
                wrong.append(f"{source_ref}, the source package of {key} in {ref}, has no edge to {using.purl}, "
                             f"which its package was built using; it has {bill.edges.get(source_ref, [])}")
                continue
            what = f"{using.purl}, which {key} in {ref} was built using"
            wrong += differences(what, {
                "name": found.get("name"),
                "version": found.get("version"),
                "purl": found.get("purl"),
                "cpe": found.get("cpe"),
                "supplier": (found.get("supplier") or {}).get("name"),
                "manufacturer": (found.get("manufacturer") or {}).get("name"),
                "declared": licence_of(found.get("licenses")),
            }, {
                "name": using.name,
                "version": using.version,
                "purl": using.purl,
                "cpe": using.cpe,
                "supplier": want.supplier,
                "manufacturer": want.maker,
                "declared": f"{want.declared} (declared)",
            })
            wrong += linked_problems(what, found, want)
    assert not wrong, "\n".join(wrong)


def test_each_licence_is_an_spdx_expression(target, bill, program):
    ref, expected, held = linked(target, bill, program)
    licensing = get_spdx_licensing()
    wrong = []
    for part in held.values():
        for choice in (part.get("licenses") or []) + ((part.get("evidence") or {}).get("licenses") or []):
            text = choice.get("expression") or (choice.get("license") or {}).get("id")
            info = licensing.validate(text or "")
            if info.errors or info.invalid_symbols:
                wrong.append(f"{part['bom-ref']}: {text!r} is no SPDX expression: "
                             f"{info.errors or info.invalid_symbols}")
    assert not wrong, "\n".join(wrong)


# The system, and nothing more -----------------------------------------

def test_names_the_system_whose_source_packages_it_holds(bill):
    """The system whose packages the programs link, as Trivy needs it to
    look them up in its data, and Grype to know their distribution: named and
    versioned as its os-release, held by the release, and holding every
    source package, with their hashes. With no CPE: NVD's for Debian 12
    would match every advisory that lists it, of any package."""
    system = distribution()
    sources = [part for part in bill.components if str(part.get("purl", "")).startswith("pkg:deb/")
               and Purl.parse(part["purl"]).qualifiers.get("arch") == "source"]
    systems = [part for part in bill.components if part.get("type") == "operating-system"]
    if not sources:
        assert not systems, f"{bill.path} names a system, {systems[0].get('bom-ref')}, and no source package of one"
        return
    purl = str(Purl("generic", system.id, system.version_id))
    assert [(part.get("bom-ref"), part.get("purl"), part.get("name"), part.get("version", "")) for part in systems] \
        == [(purl, purl, system.id, system.version_id)], \
        f"{bill.path} has {len(systems)} operating-system components, not one named {system.id} " \
        f"{system.version_id}, {purl}: {[part.get('bom-ref') for part in systems]}"
    assert "cpe" not in systems[0], (f"{purl}: it has a CPE, {systems[0]['cpe']}, by which NVD's data would give it "
                                     "the advisories of every package of the system")
    assert purl in bill.edges.get(bill.subject.get("bom-ref"), []), f"{purl}: the release does not hold it"
    holds = bill.edges.get(purl, [])
    wanted = [part["bom-ref"] for part in sources]
    assert sorted(holds) == sorted(wanted), \
        f"{purl} does not hold every source package, and them alone: it holds {holds}, not {wanted}"
    sums = {entry.get("content") for entry in systems[0].get("hashes") or ()}
    missing = [entry.get("content") for part in sources for entry in part.get("hashes") or ()
               if entry.get("content") not in sums]
    assert not missing, f"{purl}: it lacks {len(missing)} hashes of its source packages, such as {missing[0]}"


def test_lists_nothing_that_no_program_or_file_given_holds(bill, programs, described):
    listed = set(described)
    for program in programs.values():
        ref = component_of(bill, program, "the program")["bom-ref"]
        listed.add(ref)
        # Each package it holds, that package's source package, and what that was built using.
        for held in bill.edges.get(ref, []):
            listed.add(held)
            for source in bill.edges.get(held, []):
                listed.add(source)
                listed.update(bill.edges.get(source, []))
    system = distribution()
    listed.add(str(Purl("generic", system.id, system.version_id)))
    extra = [part.get("bom-ref") for part in bill.components if part.get("bom-ref") not in listed]
    assert not extra, (f"{bill.path} lists {extra}, none of the programs, archives, packages, installers "
                       "or image given, nor held by one")


@pytest.fixture
def program(target, programs):
    return programs[target.name]
