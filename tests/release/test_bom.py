"""The bill stage: package URLs and CPEs as their readers expect them, the
libraries taken from a components record, the shape of a release's bill,
and a serial number that follows the content."""

import argparse
import hashlib
import json
import os
from pathlib import Path

import pytest

from hello_release import Failure, bom, maker, shipped

FIXTURES = Path(__file__).parent / "fixtures" / "bom"
RECORD = FIXTURES / "record.json"
MAKER = {"name": "the hello authors",
         "contact": [{"name": "the hello authors",
                      "email": "maintainers@users.noreply.c-seed-d9744540.example"}]}


# The canonical forms are packageurl-js's own (PackageURL(...).toString()).
@pytest.mark.parametrize("type, namespace, name, version, qualifiers, expected", [
    # `+` is encoded in a name, kept in a version
    ("deb", "debian", "libstdc++6", "12.2.0-14+deb12u1", {"arch": "amd64", "distro": "debian-12"},
     "pkg:deb/debian/libstdc%2B%2B6@12.2.0-14+deb12u1?arch=amd64&distro=debian-12"),
    # a Debian epoch's `:` and a pre-release's `~` stay as they are in a version
    ("deb", "debian", "dpkg", "1:1.21.23~rc1", {"arch": "source"},
     "pkg:deb/debian/dpkg@1:1.21.23~rc1?arch=source"),
    # a space is %20 everywhere, never `+`
    ("generic", "", "two words", "1.0 beta", {"file_name": "a b.tar.gz"},
     "pkg:generic/two%20words@1.0%20beta?file_name=a%20b.tar.gz"),
    # non-ASCII text goes byte by byte of its UTF-8, in capitals
    ("generic", "", "café", "ünï-1", {"target": "größe"},
     "pkg:generic/caf%C3%A9@%C3%BCn%C3%AF-1?target=gr%C3%B6%C3%9Fe"),
    # qualifiers in name order; the `@` of Syft's upstream is encoded
    ("deb", "debian", "musl-dev", "1.2.3-1",
     {"upstream": "gcc-12-cross@15", "distro": "debian-12", "arch": "all"},
     "pkg:deb/debian/musl-dev@1.2.3-1?arch=all&distro=debian-12&upstream=gcc-12-cross%4015"),
    # a qualifier's value keeps only letters, digits, `*`, `.`, `_` and `-`
    ("generic", "", "hello", "1.3.0", {"target": "x:y/z~+*()!'"},
     "pkg:generic/hello@1.3.0?target=x%3Ay%2Fz%7E%2B*%28%29%21%27"),
    # a name keeps what a URI component keeps; a version's `/`, `?`, `#`, `%` are encoded
    ("generic", "name space", "it's(1)!", "a/b?c#d%e", None,
     "pkg:generic/name%20space/it's(1)!@a%2Fb%3Fc%23d%25e"),
    ("generic", "", "hello", "1.3.0", None, "pkg:generic/hello@1.3.0"),
    # no version, no `@`
    ("generic", "", "debian", "", None, "pkg:generic/debian"),
])
def test_purl_is_canonical(type, namespace, name, version, qualifiers, expected):
    assert bom.purl(type, namespace, name, version, qualifiers) == expected


# cdxgen's cdx-validate refuses %40, %3A and %2F in a bom-ref that an edge
# names: a bom-ref is the package URL with those as they are in a
# qualifier's value, and nothing else changed.
@pytest.mark.parametrize("type, namespace, name, version, qualifiers, expected", [
    # Syft's upstream with its version
    ("deb", "debian", "musl-dev", "1.2.3-1",
     {"upstream": "gcc-12-cross@15", "distro": "debian-12", "arch": "all"},
     "pkg:deb/debian/musl-dev@1.2.3-1?arch=all&distro=debian-12&upstream=gcc-12-cross@15"),
    # an epoch, and a slash, in a qualifier's value; `+` and `~` stay encoded
    ("deb", "debian", "libfoo", "1:2.0-1", {"upstream": "foo@1:2.0+b1~x", "arch": "a/b"},
     "pkg:deb/debian/libfoo@1:2.0-1?arch=a/b&upstream=foo@1:2.0%2Bb1%7Ex"),
    # what would make the text two qualifiers, or an escape, stays encoded
    ("generic", "", "hello", "1.3.0", {"target": "a&b=c#d%40"},
     "pkg:generic/hello@1.3.0?target=a%26b%3Dc%23d%2540"),
    # the name and the version are the package URL's
    ("generic", "name space", "a@b", "a/b", None, "pkg:generic/name%20space/a%40b@a%2Fb"),
    ("generic", "", "hello", "1.3.0", {"target": "linux-aarch64"},
     "pkg:generic/hello@1.3.0?target=linux-aarch64"),
])
def test_bom_ref_keeps_at_colon_and_slash_in_qualifiers(type, namespace, name, version,
                                                        qualifiers, expected):
    assert bom.bom_ref(type, namespace, name, version, qualifiers) == expected
    assert bom.identity(type, namespace, name, version, qualifiers) == {
        "bom-ref": expected, "purl": bom.purl(type, namespace, name, version, qualifiers)}


@pytest.mark.parametrize("version, expected", [
    ("1.2.3", "cpe:2.3:a:gnu:gcc:1.2.3:*:*:*:*:*:*:*"),
    ("1.0_beta-2", "cpe:2.3:a:gnu:gcc:1.0_beta-2:*:*:*:*:*:*:*"),
    ("12.2.0+really", r"cpe:2.3:a:gnu:gcc:12.2.0\+really:*:*:*:*:*:*:*"),
    ("1:2.0~rc1", r"cpe:2.3:a:gnu:gcc:1\:2.0\~rc1:*:*:*:*:*:*:*"),
    ("a b*", r"cpe:2.3:a:gnu:gcc:a\ b\*:*:*:*:*:*:*:*"),
])
def test_cpe_quotes_the_version(version, expected):
    assert bom.cpe("gnu", "gcc", version) == expected


def _program(tmp_path, target="linux-aarch64", record=RECORD, content=b"\x7fELF stand-in",
             archive=None, path="bin/hello"):
    file = tmp_path / target / "hello"
    file.parent.mkdir(parents=True, exist_ok=True)
    file.write_bytes(content)
    return bom.program(target, archive or "", path, file, record)


def _write(tmp_path, programs, packages=(), epoch=0):
    out = tmp_path / "hello.cdx.json"
    bom.write(out, "hello", "1.3.0", epoch, "MIT", programs, packages)
    return json.loads(out.read_text(encoding="utf-8"))


def _hashes(content):
    return [{"alg": "SHA-256", "content": hashlib.sha256(content).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(content).hexdigest()}]


GCC_SUPPLIER = {"name": "Debian GNU/Linux", "url": ["https://www.debian.org/"],
                "contact": [{"name": "Debian GCC Maintainers",
                             "email": "debian-gcc@lists.debian.org"}]}
GCC_MAKER = {"name": "The GNU Project", "url": ["http://gcc.gnu.org/"]}
GCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"
LIBGCC = "/usr/lib/gcc-cross/aarch64-linux-gnu/12/libgcc.a"
CRTBEGIN = "/usr/lib/gcc-cross/aarch64-linux-gnu/12/crtbeginS.o"
BINARY_PURL = ("pkg:deb/debian/libgcc-12-dev-arm64-cross@12.2.0-14cross1"
               "?arch=all&distro=debian-12&upstream=gcc-12-cross%4015")
BINARY_REF = ("pkg:deb/debian/libgcc-12-dev-arm64-cross@12.2.0-14cross1"
              "?arch=all&distro=debian-12&upstream=gcc-12-cross@15")
SOURCE_REF = "pkg:deb/debian/gcc-12-cross@15?arch=source&distro=debian-12"


def test_library_from_a_components_record(tmp_path):
    # The binary package by its own name, version and package URL, and its
    # source package by Debian's: named, versioned and identified as the
    # source package, with the CPE of the upstream version. Both have the
    # linked files' SHA-256, in path order, and their holders.
    bill = _write(tmp_path, [_program(tmp_path)])
    libraries = [part for part in bill["components"] if part["type"] == "library"]
    linked = [{"name": "hello:linked-file", "value": f"bb  {CRTBEGIN}"},
              {"name": "hello:linked-file", "value": f"aa  {LIBGCC}"}]
    sums = [{"alg": "SHA-256", "content": "bb"}, {"alg": "SHA-256", "content": "aa"}]
    copyright = "Copyright 1986-2022 Free Software Foundation, Inc."
    assert libraries == [{
        "type": "library",
        "bom-ref": BINARY_REF,
        "purl": BINARY_PURL,
        "supplier": GCC_SUPPLIER,
        "manufacturer": GCC_MAKER,
        "name": "libgcc-12-dev-arm64-cross",
        "version": "12.2.0-14cross1",
        "description": "GCC's runtime library (libgcc, crtbegin, crtend): the package "
                       "libgcc-12-dev-arm64-cross 12.2.0-14cross1 (all), of the source package "
                       "gcc-12-cross",
        "hashes": sums,
        "copyright": copyright,
        "licenses": [{"expression": GCC_LICENCE, "acknowledgement": "concluded"}],
        "evidence": {"licenses": [{"expression": GCC_LICENCE, "acknowledgement": "declared"}]},
        "properties": [{"name": "hello:component", "value": "gcc"},
                       {"name": "hello:package", "value": "libgcc-12-dev-arm64-cross"},
                       {"name": "hello:source-package", "value": "gcc-12-cross"}, *linked],
    }, {
        "type": "library",
        "bom-ref": SOURCE_REF,
        "purl": SOURCE_REF,
        "supplier": GCC_SUPPLIER,
        "manufacturer": GCC_MAKER,
        "name": "gcc-12-cross",
        "version": "15",
        "description": "GCC's runtime library (libgcc, crtbegin, crtend): the source package "
                       "gcc-12-cross 15",
        "cpe": "cpe:2.3:a:gnu:gcc:12.2.0:*:*:*:*:*:*:*",
        "hashes": sums,
        "copyright": copyright,
        "licenses": [{"expression": GCC_LICENCE, "acknowledgement": "declared"}],
        "properties": [{"name": "hello:component", "value": "gcc"}, *linked],
    }]
    # The program depends on the binary package, which depends on its
    # source; the system, which the subject holds, holds the source.
    assert bill["dependencies"] == [
        {"ref": "pkg:generic/hello@1.3.0",
         "dependsOn": ["pkg:generic/hello@1.3.0?target=linux-aarch64",
                       "pkg:generic/debian@12"]},
        {"ref": "pkg:generic/hello@1.3.0?target=linux-aarch64", "dependsOn": [BINARY_REF]},
        {"ref": BINARY_REF, "dependsOn": [SOURCE_REF]},
        {"ref": "pkg:generic/debian@12", "dependsOn": [SOURCE_REF]}]
    assert bill["metadata"]["tools"]["components"][1:] == [
        {"type": "application", "name": "dpkg-query", "version": "1.21.23"}]
    assert bill["metadata"]["tools"]["components"][0]["name"] == "python3"


def test_library_built_here_from_its_source_package(tmp_path):
    # A distribution with no VERSION_ID nor home page, a maintainer with no
    # address, no CPE: each is left out, not written empty. The program
    # links the source package itself; its files are by name.
    bill = _write(tmp_path, [_program(tmp_path, record=FIXTURES / "record-source.json")])
    ref = "pkg:deb/debian/standin@2.0~rc1-1?arch=source&distro=debian"
    (library,) = [part for part in bill["components"] if part["type"] == "library"]
    assert library["bom-ref"] == ref
    assert library["purl"] == library["bom-ref"] == ref
    assert (library["name"], library["version"]) == ("standin", "2.0~rc1-1")
    assert library["supplier"] == {"name": "Debian GNU/Linux"}
    assert library["manufacturer"] == {"name": "The stand-in authors"}
    assert library["licenses"] == [{"license": {"id": "MIT", "acknowledgement": "declared"}}]
    assert library["hashes"] == [{"alg": "SHA-256", "content": "55"},
                                 {"alg": "SHA-256", "content": "44"}]
    assert library["copyright"] == "Copyright 2024 The Stand-in Authors"
    assert "cpe" not in library
    signature = "the upstream signature of standin_2.0~rc1.orig.tar.gz, of the source package"
    built = "a file of the source package standin 2.0~rc1-1, which this was built from"
    assert library["externalReferences"] == [
        {"type": "source-distribution", "url": "standin_2.0~rc1-1.dsc", "comment": built,
         "hashes": [{"alg": "SHA-256", "content": "11"}]},
        {"type": "source-distribution", "url": "standin_2.0~rc1.orig.tar.gz", "comment": built,
         "hashes": [{"alg": "SHA-256", "content": "33"}]},
        {"type": "digital-signature", "url": "standin_2.0~rc1.orig.tar.gz.asc",
         "comment": f"{signature} standin 2.0~rc1-1",
         "hashes": [{"alg": "SHA-256", "content": "22"}]},
    ]
    assert bill["dependencies"][1] == {"ref": "pkg:generic/hello@1.3.0?target=linux-aarch64",
                                       "dependsOn": [ref]}
    # no dpkg-query in the record: no tool of that name
    assert [tool["name"] for tool in bill["metadata"]["tools"]["components"]] == ["python3"]
    # The system, of no version: none is written.
    assert bill["components"][-1] == {
        "type": "operating-system", "bom-ref": "pkg:generic/debian", "purl": "pkg:generic/debian",
        "name": "debian", "licenses": library["licenses"],
        "supplier": {"name": "Debian GNU/Linux"}, "manufacturer": {"name": "Debian GNU/Linux"},
        "description": "Debian GNU/Linux, whose packages the programs link from: as much of it "
                       "as they hold",
        "hashes": library["hashes"], "copyright": library["copyright"]}


def _cross_record(tmp_path, name, package, source, source_version, using=None, files=None):
    """The fixture's record with its GCC package renamed, of another source
    package, built using `using` where given."""
    record = json.loads(RECORD.read_text(encoding="utf-8"))
    record["components"][0]["source"] = source
    linked = record["components"][0]["packages"][0]
    linked.update({"name": package, "source": source, "source_version": source_version})
    if files:
        linked["files"] = files
    if using:
        linked["built_using"] = [using]
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(record), encoding="utf-8")
    return path


def test_what_a_package_was_built_using_is_a_source_package_too(tmp_path):
    # The cross compiler's runtime is gcc-12's code: gcc-12 at the version
    # that its Built-Using names is a source package of the bill, with the
    # runtime's files, and the cross compiler's source package depends on
    # it. Where another program links gcc-12's own package at that
    # version, the two are one component, the one linked from, with the
    # files of both.
    cross = _cross_record(tmp_path, "cross", "libgcc-12-dev-arm64-cross", "gcc-12-cross", "15",
                          ["gcc-12", "12.2.0-14+deb12u1"])
    native = _cross_record(tmp_path, "native", "libgcc-12-dev", "gcc-12", "12.2.0-14+deb12u1",
                           files={"/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a": "cc"})
    gcc_12 = "pkg:deb/debian/gcc-12@12.2.0-14+deb12u1?arch=source&distro=debian-12"
    for order in ([cross, native], [native, cross]):
        bill = _write(tmp_path, [_program(tmp_path, "linux-aarch64", record=order[0]),
                                 _program(tmp_path, "linux-x86_64", record=order[1])])
        found = [part for part in bill["components"] if part["bom-ref"] == gcc_12]
        assert len(found) == 1
        assert found[0]["name"] == "gcc-12" and found[0]["version"] == "12.2.0-14+deb12u1"
        assert found[0]["supplier"] == GCC_SUPPLIER
        assert found[0]["description"].endswith("the source package gcc-12 12.2.0-14+deb12u1")
        assert sorted(item["content"] for item in found[0]["hashes"]) == ["aa", "bb", "cc"]
        edges = {edge["ref"]: edge["dependsOn"] for edge in bill["dependencies"]}
        assert edges[SOURCE_REF] == [gcc_12]
    # Alone, it is the distribution's, by upstream's name: the runtime's
    # maintainer and home page are its own source package's.
    bill = _write(tmp_path, [_program(tmp_path, record=cross)])
    (found,) = [part for part in bill["components"] if part["bom-ref"] == gcc_12]
    assert found["supplier"] == {"name": "Debian GNU/Linux", "url": ["https://www.debian.org/"]}
    assert found["manufacturer"] == {"name": "The GNU Project"}
    assert found["cpe"] == "cpe:2.3:a:gnu:gcc:12.2.0:*:*:*:*:*:*:*"
    assert "built using" in found["description"]


def test_programs_of_two_systems_fail(tmp_path):
    record = json.loads(RECORD.read_text(encoding="utf-8"))
    record["distribution"]["version_id"] = "13"
    other = tmp_path / "trixie.json"
    other.write_text(json.dumps(record), encoding="utf-8")
    with pytest.raises(Failure, match="components are of debian 13, and another program's of "
                                      "debian 12"):
        _write(tmp_path, [_program(tmp_path, "linux-aarch64"),
                          _program(tmp_path, "linux-arm", record=other)])


def test_built_here_under_another_licence_than_declared_fails(tmp_path):
    record = json.loads((FIXTURES / "record-source.json").read_text(encoding="utf-8"))
    record["components"][0]["license"] = "MIT AND BSD-2-Clause"
    changed = tmp_path / "record.json"
    changed.write_text(json.dumps(record), encoding="utf-8")
    with pytest.raises(Failure, match=r"links of standin, built here from its source package, "
                                      r"what is under MIT AND BSD-2-Clause, and it declares MIT"):
        _write(tmp_path, [_program(tmp_path, record=changed)])


def test_library_in_two_programs_is_listed_once(tmp_path):
    bill = _write(tmp_path, [_program(tmp_path, "linux-aarch64"),
                             _program(tmp_path, "linux-arm64-again")])
    assert [part["bom-ref"] for part in bill["components"] if part["type"] == "library"] == [
        BINARY_REF, SOURCE_REF]
    assert [len(edge["dependsOn"]) for edge in bill["dependencies"][1:]] == [1, 1, 1, 1]


def test_source_package_of_two_binary_packages_gathers_their_files(tmp_path):
    # Another cross compiler's runtime from the same source package: one
    # source component, with the files of both and each holder once.
    record = json.loads(RECORD.read_text(encoding="utf-8"))
    package = record["components"][0]["packages"][0]
    package["name"] = "libgcc-12-dev-armhf-cross"
    package["files"] = {"/usr/lib/gcc-cross/arm-linux-gnueabihf/12/libgcc.a": "cc"}
    record["components"][0]["holders"].append("2023 Another Holder")
    other = tmp_path / "armhf.json"
    other.write_text(json.dumps(record), encoding="utf-8")
    bill = _write(tmp_path, [_program(tmp_path, "linux-aarch64"),
                             _program(tmp_path, "linux-arm", record=other)])
    sources = [part for part in bill["components"] if part["bom-ref"] == SOURCE_REF]
    assert len(sources) == 1
    assert [sum["content"] for sum in sources[0]["hashes"]] == ["bb", "aa", "cc"]
    assert sources[0]["copyright"] == ("Copyright 1986-2022 Free Software Foundation, Inc.\n"
                                       "Copyright 2023 Another Holder")
    edges = {edge["ref"]: edge["dependsOn"] for edge in bill["dependencies"]}
    armhf = BINARY_REF.replace("arm64", "armhf")
    assert edges[armhf] == edges[BINARY_REF] == [SOURCE_REF]


@pytest.mark.parametrize("expression, expected", [
    ("MIT", [{"license": {"id": "MIT", "acknowledgement": "declared"}}]),
    ("ZPL-2.1", [{"license": {"id": "ZPL-2.1", "acknowledgement": "declared"}}]),
    ("MIT AND BSD-2-Clause", [{"expression": "MIT AND BSD-2-Clause",
                               "acknowledgement": "declared"}]),
    (GCC_LICENCE, [{"expression": GCC_LICENCE, "acknowledgement": "declared"}]),
    # our own reference is no SPDX id: an expression
    ("LicenseRef-public-domain", [{"expression": "LicenseRef-public-domain",
                                   "acknowledgement": "declared"}]),
])
def test_one_spdx_id_is_a_license_id(expression, expected):
    assert bom.licence(expression, "declared") == expected


def test_library_in_two_programs_whose_records_differ_fails(tmp_path):
    programs = [_program(tmp_path, "linux-aarch64"),
                _program(tmp_path, "linux-arm64-again", record=FIXTURES / "record-differs.json")]
    with pytest.raises(Failure, match=r"libgcc-12-dev-arm64-cross@12\.2\.0-14cross1\?.* is in two "
                                      r"programs, and their records differ"):
        _write(tmp_path, programs)


def test_release_bill(tmp_path):
    archive = tmp_path / "hello-1.3.0-linux-aarch64.tar.gz"
    archive.write_bytes(b"stand-in archive")
    package = tmp_path / "hello-static_1.3.0-1_arm64.deb"
    package.write_bytes(b"stand-in package")
    umask = os.umask(0o077)
    try:
        bill = _write(tmp_path, [_program(tmp_path, archive=archive)],
                      [shipped.PackageFile(file=package, format="deb", name="hello-static",
                                       version="1.3.0-1", arch="arm64", target="linux-aarch64",
                                       path="usr/bin/hello")],
                      epoch=1797796844)
    finally:
        os.umask(umask)
    assert (tmp_path / "hello.cdx.json").stat().st_mode & 0o777 == 0o644
    assert (tmp_path / "hello.cdx.json").read_bytes().endswith(b"}\n")
    assert bill["metadata"]["timestamp"] == "2026-12-20T20:00:44Z"
    assert bill["metadata"]["component"]["purl"] == "pkg:generic/hello@1.3.0"
    assert bill["metadata"]["authors"] == MAKER["contact"]

    program_ref = "pkg:generic/hello@1.3.0?target=linux-aarch64"
    archive_ref = ("pkg:generic/hello@1.3.0?file_name=hello-1.3.0-linux-aarch64.tar.gz"
                   "&target=linux-aarch64")
    package_ref = ("pkg:generic/hello-static@1.3.0-1?arch=arm64"
                   "&file_name=hello-static_1.3.0-1_arm64.deb")
    download, deb, library, source, system = bill["components"]
    assert download["bom-ref"] == archive_ref
    assert download["hashes"] == _hashes(b"stand-in archive")
    assert download["supplier"] == download["manufacturer"] == MAKER
    program = download["components"][0]
    assert program["bom-ref"] == program["purl"] == program_ref
    assert program["description"] == ("hello for linux-aarch64, as bin/hello in "
                                      "hello-1.3.0-linux-aarch64.tar.gz")
    assert program["hashes"] == _hashes(b"\x7fELF stand-in")
    # hello's own licence, one SPDX id, and its Copyright line
    assert program["licenses"] == bill["metadata"]["component"]["licenses"] == [
        {"license": {"id": "MIT", "acknowledgement": "declared"}}]
    assert program["copyright"] == "Copyright (c) 2026 the hello authors"
    assert program["properties"] == [
        {"name": "bsi:component:filename", "value": "hello"},
        {"name": "bsi:component:executable", "value": "executable"},
        {"name": "bsi:component:archive", "value": "no archive"},
        {"name": "bsi:component:structured", "value": "unstructured"},
        {"name": "hello:target", "value": "linux-aarch64"},
        {"name": "hello:path", "value": "bin/hello"}]
    assert deb["bom-ref"] == package_ref
    assert deb["name"] == "hello-static_1.3.0-1_arm64.deb"
    assert deb["description"] == ("the .deb package hello-static 1.3.0-1 for arm64, holding hello "
                                  "for linux-aarch64 as /usr/bin/hello")
    assert deb["hashes"] == _hashes(b"stand-in package")
    assert deb["purl"] == package_ref
    assert [edge["ref"] for edge in bill["dependencies"]] == [
        "pkg:generic/hello@1.3.0", archive_ref, program_ref, package_ref, library["bom-ref"],
        system["bom-ref"]]
    assert bill["dependencies"][0]["dependsOn"] == [archive_ref, package_ref, system["bom-ref"]]
    assert bill["dependencies"][1]["dependsOn"] == [program_ref]
    assert bill["dependencies"][2]["dependsOn"] == [library["bom-ref"]]
    assert bill["dependencies"][3]["dependsOn"] == [program_ref]
    assert bill["dependencies"][4]["dependsOn"] == [source["bom-ref"]]
    assert bill["compositions"] == [{"aggregate": "complete", "dependencies": [program_ref]}]
    # The system that the linked packages are of, as Trivy needs it to
    # look them up: as much of it as the release holds.
    assert (system["type"], system["name"], system["version"]) == ("operating-system", "debian",
                                                                    "12")
    assert system["bom-ref"] == system["purl"] == "pkg:generic/debian@12"
    assert system["licenses"] == source["licenses"]
    assert "cpe" not in system
    assert bill["dependencies"][5]["dependsOn"] == [source["bom-ref"]]
    assert system["hashes"] == source["hashes"] and system["copyright"] == source["copyright"]


def test_serial_follows_the_content(tmp_path):
    def serial(folder, content=b"\x7fELF stand-in", epoch=0):
        folder.mkdir()
        return _write(folder, [_program(folder, content=content)], epoch=epoch)["serialNumber"]

    first = serial(tmp_path / "one")
    assert first.startswith("urn:uuid:")
    # the same content elsewhere, whoever writes it, has the same serial
    assert serial(tmp_path / "two") == first
    assert serial(tmp_path / "changed", content=b"\x7fELF stand-in, changed") != first
    assert serial(tmp_path / "dated", epoch=1797796844) != first


@pytest.mark.parametrize("missing, message", [
    ("program", r"no .*/linux-aarch64/hello, the linux-aarch64 program"),
    ("record", r"no .*/none\.json, the components of the linux-aarch64 program: its tree writes "
               r"it once the program is linked"),
    ("archive", r"no .*/none\.tar\.gz, the linux-aarch64 download"),
    ("package", r"no .*/none\.deb, the deb package for arm64"),
])
def test_missing_file_is_named(tmp_path, missing, message):
    program = _program(tmp_path)
    packages = []
    if missing == "program":
        program.file.unlink()
    elif missing == "record":
        program = bom.program(program.target, "", program.path, program.file,
                              tmp_path / "none.json")
    elif missing == "archive":
        program = bom.program(program.target, tmp_path / "none.tar.gz", program.path,
                              program.file, program.record)
    else:
        packages = [shipped.PackageFile(file=tmp_path / "none.deb", format="deb", name="hello-static",
                                    version="1.3.0-1", arch="arm64", target="linux-aarch64",
                                    path="usr/bin/hello")]
    with pytest.raises(Failure, match=message):
        _write(tmp_path, [program], packages)


def test_holder_from_license():
    assert maker.holder(FIXTURES / "LICENSE") == "The Stand-in Holders"


def test_command_line_takes_programs_both_ways(tmp_path):
    program = _program(tmp_path)
    listed = tmp_path / "programs.json"
    listed.write_text(json.dumps([{"target": program.target, "archive": "", "path": "bin/hello",
                                   "file": str(program.file), "record": str(RECORD)}]))
    common = ["--project", "hello", "--version", "1.3.0", "--epoch", "0", "--license", "MIT"]
    parser = argparse.ArgumentParser()
    bom.add_arguments(parser)
    bom.run(parser.parse_args(["--out", str(tmp_path / "a.json"), *common,
                               "--programs", str(listed)]))
    bom.run(parser.parse_args(["--out", str(tmp_path / "b.json"), *common, "--program",
                               program.target, "", "bin/hello", str(program.file), str(RECORD)]))
    assert (tmp_path / "a.json").read_bytes() == (tmp_path / "b.json").read_bytes()
    with pytest.raises(Failure, match="no program"):
        bom.run(parser.parse_args(["--out", str(tmp_path / "c.json"), *common]))
