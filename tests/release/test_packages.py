"""The packages stage: the .deb's copyright file from a components record
and its packages' copyright files, Installed-Size, the folding of control
fields, the names of the package files, and the modes and times that make
a package the same bytes."""

import json
import os
import shutil
import stat
from pathlib import Path

import pytest

from hello_release import Failure, packages

FIXTURES = Path(__file__).parent / "fixtures" / "packages"

# What the fixture record and the fixture copyright files make: the DEP-5
# stanzas that cover the linked files give their holders, each once, and
# their licences; the public-domain one and the one that covers nothing
# linked add nothing; the last stanza that matches a file wins; MIT is
# Expat, whose text is hello's; GCC's holders and exception come from its
# free text. Brackets and semicolons stay as the files have them.
EXPECTED_COPYRIGHT = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: hello

Files: *
Copyright: 2026 the tester
License: Expat

Files: usr/bin/hello
Copyright: 2026 the tester
 2001 Ann Example <ann@example.org>
 2003 Bo [the maintainer]; and friends
 2004 Cy Example <cy@example.org>; [retired]
 2005 Di Example
 2007 Ed Example
 1987, 2019 Free Software Foundation, Inc.
License: Expat and BSD-2-clause and ISC and GPL-3+ with GCC-Runtime-Library-3.1 exception
Comment:
 The program is linked statically: besides hello's own code, it holds the
 code below, as the build machine's packages gave it. Their own copyright
 files give their texts in full.
 .
 The foo library 1.0, from libfoo-dev 1.0-2 (amd64), under Expat and
 BSD-2-clause and ISC.
 .
 GCC's runtime library 12.2.0, from libgcc-fixture 12.2.0-14 (all), under
 GPL-3+ with GCC-Runtime-Library-3.1 exception.

License: Expat
 Permission is granted [to test]; nothing more.
 .
 Second paragraph.

License: BSD-2-clause
 Redistribution [in any form]; with or without modification.
 .
   1. An indented condition; kept [as is].

License: ISC
 Permission to use [this]; granted.

License: GPL-3+ with GCC-Runtime-Library-3.1 exception
 This library is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version, with the GCC Runtime Library Exception, version 3.1,
 below.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in `/usr/share/common-licenses/GPL-3'.
 .
 GCC RUNTIME LIBRARY EXCEPTION
 .
 A stand-in of the exception; [short].
 .
 The availability of this Exception does not weaken the
 requirements of the license of GCC.
"""


def test_copyright_file():
    made = packages.copyright_file("hello", FIXTURES / "LICENSE", FIXTURES / "record.json",
                                   FIXTURES / "doc")
    assert made == EXPECTED_COPYRIGHT


def _doc(tmp_path, copyright):
    """A copy of the fixtures' copyright files, libfoo-dev's replaced by
    `copyright` (or removed, where it is None)."""
    doc = tmp_path / "doc"
    shutil.copytree(FIXTURES / "doc", doc)
    if copyright is None:
        (doc / "libfoo-dev/copyright").unlink()
    else:
        (doc / "libfoo-dev/copyright").write_text(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
            + copyright, encoding="utf-8")
    return doc


@pytest.mark.parametrize("copyright, message", [
    # src/a.c is linked, and only src/ subfolders are covered
    ("Files: src/*/*\nCopyright: 2001 Ann\nLicense: MIT\n",
     "no stanza of .*libfoo-dev/copyright covers src/a.c, which the program links"),
    ("Files: *\nCopyright: 2001 Ann\nLicense: MIT or ISC\n",
     "offers a choice, MIT or ISC, for a file the program links"),
    ("Files: *\nCopyright: 2001 Ann\nLicense: ISC\n",
     "has no text of ISC: no paragraph 'License: ISC' followed by it"),
    ("Files: *\nCopyright: 2001 Ann\nLicense: Beerware\n\nLicense: Beerware\n Have one.\n",
     "is under 'Beerware', a licence that .* has no SPDX id for"),
    (None, "foo comes from libfoo-dev, which has no .*libfoo-dev/copyright"),
])
def test_copyright_file_fails(tmp_path, copyright, message):
    with pytest.raises(Failure, match=message):
        packages.copyright_file("hello", FIXTURES / "LICENSE", FIXTURES / "record.json",
                                _doc(tmp_path, copyright))


def test_copyright_file_of_an_unknown_free_text(tmp_path):
    record = (FIXTURES / "record.json").read_text(encoding="utf-8")
    (tmp_path / "record.json").write_text(record.replace('"name": "gcc"', '"name": "other"'),
                                          encoding="utf-8")
    with pytest.raises(Failure, match="holds other, whose .* is not machine-readable, and the "
                                      "table of copyright holders .* lacks it"):
        packages.copyright_file("hello", FIXTURES / "LICENSE", tmp_path / "record.json",
                                FIXTURES / "doc")


def test_installed_size(tmp_path):
    root = tmp_path / "package"
    usr = root / "usr"
    for folder in ("DEBIAN", "usr/bin", "usr/share/doc/empty"):
        (root / folder).mkdir(parents=True)
    (root / "DEBIAN/control").write_bytes(b"x" * 5000)
    sizes = {"bin/hello": 30000, "share/doc/none": 0, "share/doc/one": 1,
             "share/doc/kib": 1024, "share/doc/over": 1025}
    for name, size in sizes.items():
        (usr / name).write_bytes(b"x" * size)
    (usr / "share/doc/link").symlink_to("one")
    os.link(usr / "share/doc/over", usr / "share/doc/again")
    # Folders: the package's own, usr, bin, share, share/doc and
    # share/doc/empty, one each; DEBIAN and what it holds, nothing. Files in
    # KiB, rounded up: 30000 bytes is 30 KiB, 0 is 0, 1 is 1, 1024 is 1,
    # 1025 is 2, and its second link nothing; the link's 3 bytes, 1.
    assert packages.installed_size(root) == 6 + 30 + 0 + 1 + 1 + 2 + 0 + 1


@pytest.mark.parametrize("text, expected", [
    ("one\ntwo", "one\n two"),
    # an empty line is " .", however many there are
    ("one\n\ntwo", "one\n .\n two"),
    ("one\n\n\n\ntwo", "one\n .\n .\n .\n two"),
    # and so is one of spaces alone, which would end the paragraph
    ("one\n   \ntwo", "one\n .\n two"),
    # line breaks at the end are dropped, indentation is kept
    ("one\n  [two]; three\n\n\n", "one\n   [two]; three"),
])
def test_field(text, expected):
    assert packages.field(text) == expected


def test_control():
    made = packages.control("hello", "1.3.0", "armhf", "the tester <t@example.org>", 69,
                            "Greets the tester", "gcc-12-cross (= 15), musl (= 1.2.3-1)")
    assert made == """\
Package: hello-static
Version: 1.3.0-1
Architecture: armhf
Maintainer: the tester <t@example.org>
Installed-Size: 69
Conflicts: hello
Built-Using: gcc-12-cross (= 15), musl (= 1.2.3-1)
Section: misc
Priority: optional
Description: greets the tester
 hello writes "Hello world" to standard output and, given an argument, a
 line break and its first argument, byte for byte. It then waits until
 one character can be read from standard input, and exits with status 0,
 or 1 when its output could not be written.
 .
 This is the static build of hello, linked with musl: it needs nothing of
 the system. It is not GNU hello, which distributions package as hello:
 the two cannot be installed together.
"""


def _record(tmp_path, components):
    """A components record of `components`: (name, version, source, packages),
    each package (name, arch, source version[, built using])."""
    record = {"namespace": "debian", "distribution": {"id": "debian", "version_id": "12",
                                                      "name": "Debian", "home_url": ""},
              "components": []}
    for name, version, source, linked in components:
        record["components"].append({
            "name": name, "version": version, "license": "MIT", "declared": "MIT",
            "summary": name, "maker": name, "cpe_vendor": "", "cpe_product": "",
            "source": source, "sources": [],
            "packages": [{"name": package, "version": f"{source_version}x", "arch": arch,
                          "source_version": source_version, "homepage": "", "maintainer": "",
                          "source": source, "files": {}, **({"built_using": using[0]} if using else {})}
                         for package, arch, source_version, *using in linked]})
    path = tmp_path / "record.json"
    path.write_text(json.dumps(record))
    return path


def test_built_using_names_each_source_package_once_in_name_order(tmp_path):
    # Two packages of one source at one version, both built using gcc-12's
    # code; a source package built here is its own source.
    gcc = [["gcc-12", "12.2.0-14"]]
    record = _record(tmp_path, [
        ("musl", "1.2.3", "musl", [("musl", "source", "1.2.3-1")]),
        ("gcc", "12.2.0", "gcc-12-cross", [("libgcc-12-dev-arm64-cross", "all", "15", gcc),
                                           ("libstdc++-12-dev-arm64-cross", "all", "15", gcc)])])
    assert packages.built_using(record) == \
        "gcc-12 (= 12.2.0-14), gcc-12-cross (= 15), musl (= 1.2.3-1)"


def test_bundled_gives_fedoras_names_at_the_upstream_versions(tmp_path):
    record = _record(tmp_path, [
        ("musl", "1.2.3", "musl", [("musl-dev", "arm64", "1.2.3-1")]),
        ("gcc", "12.2.0", "gcc-12", [("libgcc-12-dev", "amd64", "12.2.0-14")])])
    assert packages.bundled(record) == ["bundled(libgcc) = 12.2.0", "bundled(musl) = 1.2.3"]


def test_bundled_fails_on_a_component_fedora_has_no_name_for():
    with pytest.raises(Failure, match="bundles foo, which .* names no Fedora package for"):
        packages.bundled(FIXTURES / "record.json")


@pytest.mark.parametrize("format, text, expected", [
    # A paper the package keeps elsewhere: its path there.
    ("deb", "See [LICENSE](LICENSE).", "See [LICENSE](/usr/share/doc/hello-static/copyright)."),
    ("rpm", "[the licence](LICENSE#terms)",
     "[the licence](/usr/share/licenses/hello-static/LICENSE#terms)"),
    # A paper beside it, a section, a web address, an absolute path: as they are.
    ("rpm", "[log](CHANGELOG.md) [up](#top) [web](https://example.org/LICENSE) [abs](/etc/x)",
     "[log](CHANGELOG.md) [up](#top) [web](https://example.org/LICENSE) [abs](/etc/x)"),
])
def test_readme_links_what_the_package_holds(format, text, expected):
    assert packages.readme(text, format, {"CHANGELOG.md"}) == expected


def test_readme_link_to_a_paper_the_package_lacks_fails():
    with pytest.raises(Failure, match="README.md links NOTES.md, which the deb package lacks"):
        packages.readme("[notes](NOTES.md)", "deb", {"README.md"})


@pytest.mark.parametrize("format, arch, expected", [
    ("deb", "armhf", "hello-static_1.3.0-1_armhf.deb"),
    ("rpm", "armv7hl", "hello-static-1.3.0-1.armv7hl.rpm"),
])
def test_package_file(format, arch, expected):
    assert packages.package_file(format, arch, "1.3.0") == expected


def test_settle(tmp_path):
    root = tmp_path / "root"
    (root / "usr/bin").mkdir(parents=True)
    (root / "usr/share").mkdir(mode=0o700)
    (root / "usr/bin/hello").write_bytes(b"\x7fELF")
    (root / "usr/share/page").write_text("text")
    (root / "usr/bin/hello").chmod(0o700)
    (root / "usr/share/page").chmod(0o777)
    packages.settle(root, 1797796844)
    modes = {path.relative_to(root).as_posix(): stat.S_IMODE(path.stat().st_mode)
             for path in [root, *root.rglob("*")]}
    assert modes == {".": 0o755, "usr": 0o755, "usr/bin": 0o755, "usr/share": 0o755,
                     "usr/bin/hello": 0o755, "usr/share/page": 0o644}
    assert {os.lstat(root / path).st_mtime for path in modes} == {1797796844}
