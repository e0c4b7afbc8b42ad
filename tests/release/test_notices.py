"""The notices stage: THIRD-PARTY-NOTICES and the components record of a
small link (fixtures/notices/hello.map: musl and GCC's runtime), with a
stand-in dpkg-query whose database the test writes."""

import hashlib
import json
from pathlib import Path

import pytest

from hello_release import Failure, components, dpkg, notices
from test_linkmap import lay_out

FIXTURES = Path(__file__).parent / "fixtures" / "notices"
DPKG_QUERY = FIXTURES / "dpkg-query"
MUSL_COPYRIGHT = FIXTURES / "doc" / "musl-dev" / "copyright"
GCC_COPYRIGHT = FIXTURES / "doc" / "libgcc-12-dev" / "copyright"
GPL = FIXTURES / "common-licenses" / "GPL-3"
TITLE = "Third-party notices for hello 9.9.9"

MUSL_DEV = {"Package": "musl-dev", "source:Package": "musl", "Version": "1.2.3-1",
            "Architecture": "amd64", "source:Version": "1.2.3-1",
            "Homepage": "https://musl.libc.org/",
            "Maintainer": "Reiner Herrmann [musl; Debian] <reiner@example.org>"}
LIBGCC_DEV = {"Package": "libgcc-12-dev", "source:Package": "gcc-12", "Version": "12.2.0-14",
              "Architecture": "amd64", "source:Version": "12.2.0-14",
              "Homepage": "https://gcc.gnu.org/",
              "Maintainer": "Debian GCC Maintainers <debian-gcc@lists.debian.org>"}
OS_RELEASE = {"ID": "debian", "VERSION_ID": "12", "NAME": "Debian GNU/Linux",
              "HOME_URL": "https://www.debian.org/"}


class Link:
    """The fixture's link laid out under a temporary folder, with the
    stand-in dpkg-query's database."""

    def __init__(self, root, monkeypatch):
        self.map, self.tree = lay_out(root)
        self.musl = root / "tree-musl/lib/x86_64-linux-musl"
        self.gcc = root / "usr/lib/gcc/x86_64-linux-gnu/12"
        self.files = {str(self.musl / "rcrt1.o"): "musl-dev:amd64",
                      str(self.musl / "libc.a"): "musl-dev:amd64",
                      str(self.gcc / "crtbeginS.o"): "libgcc-12-dev:amd64",
                      str(self.gcc / "libgcc.a"): "libgcc-12-dev:amd64"}
        self.packages = {"musl-dev:amd64": dict(MUSL_DEV), "libgcc-12-dev:amd64": dict(LIBGCC_DEV),
                         "dpkg:amd64": {"Package": "dpkg", "Version": "1.21.22"}}
        self.database = root / "dpkg.json"
        self.notices = root / "THIRD-PARTY-NOTICES"
        self.record = root / "hello-components.json"
        monkeypatch.setenv("HELLO_TEST_DPKG", str(self.database))
        monkeypatch.setattr(dpkg, "os_release", lambda: dict(OS_RELEASE))

    def write(self):
        self.database.write_text(json.dumps({"files": self.files, "packages": self.packages}),
                                 encoding="utf-8")
        notices.write(self.map, self.tree, TITLE, self.notices, self.record,
                      dpkg_query=str(DPKG_QUERY), doc=FIXTURES / "doc",
                      common_licenses=FIXTURES / "common-licenses",
                      sources_dir=FIXTURES / "sources")
        return self.notices.read_bytes().decode("utf-8"), json.loads(self.record.read_bytes())


@pytest.fixture
def link(tmp_path, monkeypatch):
    return Link(tmp_path, monkeypatch)


RULE = "-" * 72


def test_the_notices_of_a_link(link):
    text, _ = link.write()
    assert text == f"""\
{TITLE}

Besides its own code, under the licence in LICENSE, this program holds code
of the components below, linked into it. Each one's notice follows: the
copyright and licence texts of the package that installed it on the machine
that built the program, as they stand there.

    gcc 12.2.0, under GPL-3.0-or-later WITH GCC-exception-3.1
    musl 1.2.3, under MIT AND BSD-2-Clause

{RULE}
Notice for gcc 12.2.0, under GPL-3.0-or-later WITH GCC-exception-3.1
{RULE}

GCC's runtime library (libgcc, crtbegin, crtend). From the package
libgcc-12-dev 12.2.0-14 (amd64), source package gcc-12. Linked into this
program: crtbeginS.o libgcc.a(_udivdi3.o)

The copyright file of the package libgcc-12-dev:

{GCC_COPYRIGHT.read_text(encoding="utf-8")}
The common licence GPL-3, to which the copyright file refers:

{GPL.read_text(encoding="utf-8")}
{RULE}
Notice for musl 1.2.3, under MIT AND BSD-2-Clause
{RULE}

The musl C library. From the package musl-dev 1.2.3-1 (amd64), source
package musl. Its packages declare MIT; what this program links of it is
under MIT AND BSD-2-Clause, as its copyright file gives for the source
files that it was made from. Linked into this program: rcrt1.o
libc.a(exit.lo memcpy.lo odd.lo)

The copyright file of the package musl-dev:

{MUSL_COPYRIGHT.read_text(encoding="utf-8")}"""


def test_the_components_record_of_a_link(link):
    _, record = link.write()
    # Each package's linked files by their SHA-256; the holders of the
    # stanzas that cover musl's linked sources but for the public-domain
    # one's, and GCC's as its free text gives them.
    musl_files = {str(link.musl / name): sha256(link.musl / name) for name in ("libc.a", "rcrt1.o")}
    gcc_files = {str(link.gcc / name): sha256(link.gcc / name)
                 for name in ("crtbeginS.o", "libgcc.a")}
    assert record == {
        "namespace": "debian",
        "distribution": {"id": "debian", "version_id": "12", "name": "Debian GNU/Linux",
                         "home_url": "https://www.debian.org/"},
        "dpkg_version": "1.21.22",
        "components": [
            {"name": "gcc", "version": "12.2.0",
             "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
             "declared": "GPL-3.0-or-later WITH GCC-exception-3.1",
             "summary": "GCC's runtime library (libgcc, crtbegin, crtend)",
             "maker": "The GNU Project", "cpe_vendor": "gnu", "cpe_product": "gcc",
             "source": "gcc-12", "sources": [],
             "holders": ["1986-2022 Free Software Foundation, Inc. [the FSF]; and others."],
             "packages": [{"name": "libgcc-12-dev", "version": "12.2.0-14", "arch": "amd64",
                           "source_version": "12.2.0-14", "homepage": "https://gcc.gnu.org/",
                           "maintainer": "Debian GCC Maintainers <debian-gcc@lists.debian.org>",
                           "source": "gcc-12", "files": gcc_files}]},
            {"name": "musl", "version": "1.2.3", "license": "MIT AND BSD-2-Clause",
             "declared": "MIT", "summary": "The musl C library", "maker": "musl",
             "cpe_vendor": "musl-libc", "cpe_product": "musl", "source": "musl",
             "sources": ["crt/rcrt1.c", "src/[odd]/odd.c", "src/exit/exit.c",
                         "src/string/x86_64/memcpy.s"],
             "holders": ["2005-2020 Rich Felker [upstream]; and others",
                         "2020 Jane Roe <jane@example.org> [maintainer; packaging]",
                         "2019 John Doe [jd]; 2021 Odd Corp."],
             "packages": [{"name": "musl-dev", "version": "1.2.3-1", "arch": "amd64",
                           "source_version": "1.2.3-1", "homepage": "https://musl.libc.org/",
                           "maintainer": "Reiner Herrmann [musl; Debian] <reiner@example.org>",
                           "source": "musl", "files": musl_files}]},
        ],
    }


def test_brackets_and_semicolons_come_through(link):
    # The fixture's copyright file has them in its holders, in its licence
    # texts, and in the Files: pattern of the stanza that makes musl's
    # odd.lo BSD-2-clause.
    raw = MUSL_COPYRIGHT.read_bytes()
    assert b"[maintainer; packaging]" in raw and b"[free of charge];" in raw
    text, record = link.write()
    assert raw in text.encode("utf-8")
    musl = record["components"][1]
    assert "src/[odd]/odd.c" in musl["sources"]
    assert musl["license"] == "MIT AND BSD-2-Clause"
    assert musl["packages"][0]["maintainer"] == "Reiner Herrmann [musl; Debian] <reiner@example.org>"


def test_the_record_loads_as_it_was_written(link):
    link.write()
    record = components.load_record(link.record)
    assert [component.name for component in record.components] == ["gcc", "musl"]
    assert record.components[1].packages[0].maintainer == MUSL_DEV["Maintainer"]
    assert record.components[1].sources[1] == "src/[odd]/odd.c"
    assert record.distribution.version_id == "12"
    assert components.record_json(record) == link.record.read_text(encoding="utf-8")


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def built_here(link, files):
    """musl as a source package built here: the record beside its files."""
    for name in ("rcrt1.o", "libc.a"):
        del link.files[str(link.musl / name)]
    (link.musl / "source-package.json").write_text(json.dumps({
        "package": "musl", "version": "1.2.3-1", "copyright": str(MUSL_COPYRIGHT),
        "homepage": "https://musl.libc.org/", "maintainer": "Reiner Herrmann <reiner@example.org>",
        "folder": "/nowhere", "sources": {"musl_1.2.3-1.dsc": "0" * 64},
        "files": files}), encoding="utf-8")


def test_what_a_package_was_built_using_is_in_the_record(link):
    # As a cross compiler's runtime says it holds gcc-12's code.
    link.packages["libgcc-12-dev:amd64"].update({"source:Package": "gcc-12-cross",
                                                 "source:Version": "15",
                                                 "Built-Using": "gcc-12 (= 12.2.0-13)"})
    _, record = link.write()
    assert record["components"][0]["packages"][0]["built_using"] == [["gcc-12", "12.2.0-13"]]
    loaded = components.load_record(link.record).components[0].packages[0]
    assert loaded.built_using == (("gcc-12", "12.2.0-13"),)


@pytest.mark.parametrize("using", ["gcc-12", "gcc-12 (>= 12.2.0-13)", "gcc-12 (= 1) | musl (= 2)"])
def test_a_built_using_not_at_one_version_fails(link, using):
    link.packages["libgcc-12-dev:amd64"]["Built-Using"] = using
    with pytest.raises(Failure, match="libgcc-12-dev:amd64's Built-Using"):
        link.write()


def test_a_source_package_built_here(link):
    built_here(link, {name: sha256(link.musl / name) for name in ("rcrt1.o", "libc.a", "libm.a")})
    text, record = link.write()
    assert ("The musl C library. Built here from the source package musl 1.2.3-1. Its\n"
            "packages declare MIT; what") in text
    assert ("\nThe copyright file of the source package musl 1.2.3-1, debian/copyright:\n\n"
            + MUSL_COPYRIGHT.read_text(encoding="utf-8")) in text
    assert record["components"][1]["packages"] == [
        {"name": "musl", "version": "1.2.3-1", "arch": "source", "source_version": "1.2.3-1",
         "homepage": "https://musl.libc.org/", "maintainer": "Reiner Herrmann <reiner@example.org>",
         "source": "musl", "source_files": {"musl_1.2.3-1.dsc": "0" * 64},
         # built here: each file by its name alone, not the build tree's path
         "files": {name: sha256(link.musl / name) for name in ("libc.a", "rcrt1.o")}}]


def test_a_linked_file_that_no_package_owns_fails(link):
    del link.files[str(link.gcc / "crtbeginS.o")]
    with pytest.raises(Failure, match=f"the program links {link.gcc}/crtbeginS.o, and no package "
                                      "owns it .* nor does a source package built here claim it"):
        link.write()


def test_a_built_file_that_its_record_does_not_pin_fails(link):
    # libc.a is not the file the record's SHA-256 is of.
    built_here(link, {"rcrt1.o": sha256(link.musl / "rcrt1.o"), "libc.a": "0" * 64})
    with pytest.raises(Failure, match=f"the program links {link.musl}/libc.a, and no package owns"):
        link.write()


def test_an_unknown_source_package_fails(link):
    link.packages["libgcc-12-dev:amd64"]["source:Package"] = "llvm-toolchain-16"
    with pytest.raises(Failure, match="from libgcc-12-dev \\(source package llvm-toolchain-16\\), "
                                      "a component that .*components.py does not know"):
        link.write()


def test_a_package_without_its_copyright_file_fails(link):
    link.packages["libgcc-12-dev:amd64"]["Package"] = "libgcc-13-dev"
    with pytest.raises(Failure, match="gcc, linked from .*/crtbeginS.o, has no copyright file "
                                      ".*/doc/libgcc-13-dev/copyright"):
        link.write()


def test_a_component_at_two_versions_fails(link):
    link.files[str(link.gcc / "libgcc.a")] = "libgcc-13-dev:amd64"
    link.packages["libgcc-13-dev:amd64"] = {**LIBGCC_DEV, "Package": "libgcc-12-dev",
                                            "Version": "13.1.0-1"}
    with pytest.raises(Failure, match="gcc is linked at two versions: 12.2.0 and 13.1.0"):
        link.write()


def test_a_file_reached_through_a_symbolic_link_is_found_by_its_real_path(link):
    # The database holds crtbeginS.o where its package installed it.
    real = link.gcc.parent / "real" / "crtbeginS.o"
    real.parent.mkdir()
    (link.gcc / "crtbeginS.o").rename(real)
    (link.gcc / "crtbeginS.o").symlink_to(real)
    link.files[str(real)] = link.files.pop(str(link.gcc / "crtbeginS.o"))
    text, _ = link.write()
    assert "Linked into this\nprogram: crtbeginS.o libgcc.a(_udivdi3.o)\n" in text
