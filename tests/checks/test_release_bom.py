"""The release's own files in its bill, hello-<version>.cdx.json, each read
from the release tree as its user gets it: each archive holds its target's
program; each installer, each .deb and .rpm and the container image is a
file by its digests, held by the release, with edges to the programs it
holds and to no other.
"""

import pytest

from bill import (File, Purl, component_of_file, deb_fields_and_program, hashes, image_contents, properties,
                  read_bill, rpm_fields_and_program)


@pytest.fixture(scope="session")
def bill(build, release):
    return read_bill(build / f"{release.project}-{release.version}.cdx.json")


def program_ref(bill, target):
    purl = f"pkg:generic/hello@{bill.subject.get('version')}?target={target.name}"
    assert purl in bill.by_ref, f"{bill.path} has no program of {target.name}, {purl}"
    return purl


def assert_held_by_the_release(bill, ref, path):
    release = bill.subject.get("bom-ref")
    assert ref in bill.edges.get(release, []), f"the release {release} does not hold {ref}, {path.name}"


def test_archive_holds_its_program(build, release, bill, target):
    path = build / f"{release.project}-{release.version}-{target.name}.{target.record['archive']}"
    component = component_of_file(bill, path)
    ref = component["bom-ref"]
    wanted = program_ref(bill, target)
    held = [inner.get("bom-ref") for inner in component.get("components") or ()]
    assert (component.get("type"), held) == ("file", [wanted]), \
        f"{ref}, {path.name}, is not a file that holds the program of {target.name}, {wanted}: it holds {held}"
    assert bill.edges.get(ref) == [wanted], \
        f"{ref}, {path.name}: its edges go to {bill.edges.get(ref)}, not to {wanted}"
    assert_held_by_the_release(bill, ref, path)


def test_installer_installs_its_program(build, release, bill, target):
    path = build / f"{release.project}-{release.version}-{target.name}.msi"
    if target.system != "Windows":
        # A Linux program has no installer, and the bill names none.
        named = [part.get("bom-ref") for part in bill.components if part.get("name") == path.name]
        assert not path.exists() and not named, \
            f"{target.name} is a Linux target, and {path.name} is {named or 'there'}"
        return
    component = component_of_file(bill, path)
    ref = component["bom-ref"]
    wanted = program_ref(bill, target)
    assert (component.get("type"), component.get("name")) == ("file", path.name), \
        f"{ref}, {path.name}: not a file named as it is, but {component.get('type')} {component.get('name')}"
    assert bill.edges.get(ref) == [wanted], \
        f"{ref}, {path.name}: its edges go to {bill.edges.get(ref)}, not to its own target's program, {wanted}"
    assert_held_by_the_release(bill, ref, path)


def check_package(bill, path, fields, program, target):
    """A package of hello's own: generic, with its file's name, as an
    archive is, so that no scanner looks it up in a distribution's data, and
    Trivy, which takes pkg:deb and pkg:rpm for a distribution's packages,
    finds no two kinds of them. It holds the one program taken out of it."""
    name, version, arch = fields
    component = component_of_file(bill, path)
    ref = component["bom-ref"]
    purl = f"pkg:generic/{name}@{version}?arch={arch}&file_name={path.name}"
    got = {
        "type": component.get("type"),
        "name": component.get("name"),
        "version": component.get("version"),
        "purl": component.get("purl"),
        "bom-ref": ref,
        "supplier": (component.get("supplier") or {}).get("name"),
        "bsi:component:filename": properties(component, "bsi:component:filename"),
        "bsi:component:archive": properties(component, "bsi:component:archive"),
    }
    wanted = {
        "type": "file",
        "name": path.name,
        "version": version,
        "purl": purl,
        "bom-ref": purl,
        "supplier": "the hello authors",
        "bsi:component:filename": [path.name],
        "bsi:component:archive": ["archive"],
    }
    wrong = [f"{ref}, the package {path.name} ({name} {version} {arch}): its {key} is {got[key]!r}, not {value!r}"
             for key, value in wanted.items() if got[key] != value]
    assert not wrong, "\n".join(wrong)
    assert_held_by_the_release(bill, ref, path)
    holds = bill.edges.get(ref, [])
    taken = File.of("hello", program)
    wanted_ref = program_ref(bill, target)
    assert holds == [wanted_ref] and taken.sha256 in hashes(bill.by_ref[wanted_ref], "SHA-256"), \
        f"{ref} holds {holds}, not the one program {wanted_ref}, " \
        f"which is /usr/bin/hello taken out of it, {taken.sha256}"


def test_deb_holds_the_program_taken_out_of_it(build, release, bill, target, deb_arch):
    path = build / f"{release.project}-static_{release.version}-1_{deb_arch}.deb"
    fields, program = deb_fields_and_program(path)
    check_package(bill, path, fields, program, target)


def test_rpm_holds_the_program_taken_out_of_it(build, release, bill, target, rpm_arch):
    path = build / f"{release.project}-static-{release.version}-1.{rpm_arch}.rpm"
    fields, program = rpm_fields_and_program(path)
    check_package(bill, path, fields, program, target)


def test_image_holds_the_programs_its_layers_hold(build, release, bill, targets):
    path = build / f"{release.project}-{release.version}-oci.tar"
    component = component_of_file(bill, path)
    ref = component["bom-ref"]
    index_digest, sums = image_contents(path)
    purl = str(Purl("oci", "hello", index_digest, qualifiers={"tag": release.version}))
    assert (component.get("type"), component.get("name"), component.get("purl"), ref) == \
        ("file", path.name, purl, purl), \
        f"{ref}, the image {path.name}: not a file named so whose package URL and bom-ref are {purl}"
    assert_held_by_the_release(bill, ref, path)
    # Each program whose SHA-256 a layer's /hello has, and no other.
    wanted = sorted(ref for ref in map(lambda target: program_ref(bill, target), targets)
                    if set(hashes(bill.by_ref[ref], "SHA-256")) & sums)
    assert sums and len(wanted) == len(sums), \
        f"{path.name}: its layers hold {len(sums)} programs as /hello, " \
        f"and {len(wanted)} programs given have their SHA-256"
    assert sorted(bill.edges.get(ref, [])) == wanted, \
        f"{ref} holds {bill.edges.get(ref, [])}, " \
        f"not the {len(sums)} programs that its layers hold as /hello: {wanted}"
