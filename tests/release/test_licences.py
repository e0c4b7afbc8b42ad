"""The licences of what is linked: DEP-5 stanzas, short names as SPDX, the
source-file rules and the lists of source files; and a program's licence,
the .rpm's License expression and the image's label."""

import re
from pathlib import Path

import pytest

from hello_release import Failure, licences

FIXTURES = Path(__file__).parent / "fixtures" / "notices"
MUSL_COPYRIGHT = FIXTURES / "doc" / "musl-dev" / "copyright"

DEP5 = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2020 A. Author
License: MIT

Files: README src/x.c
Copyright: 2020 B. Author
License: ISC

Files: src/[odd]/*
Copyright: 2020 C. Author
License: BSD-2-clause

Files: src/*/y.c
Copyright: 2020 D. Author
License: BSD-3-clause
"""


@pytest.fixture
def stanzas(tmp_path):
    path = tmp_path / "copyright"
    path.write_text(DEP5, encoding="utf-8")
    return licences.stanzas(licences.copyright_file(path))


@pytest.mark.parametrize("name, holder", [
    ("src/x.c", "2020 B. Author"),
    ("README", "2020 B. Author"),
    # Every glob of a stanza matches the whole name, not its beginning.
    ("README.md", "2020 A. Author"),
    ("src/x.cc", "2020 A. Author"),
    # Brackets are the name's own characters, no class of them.
    ("src/[odd]/a.c", "2020 C. Author"),
    ("src/o/a.c", "2020 A. Author"),
    # The last stanza that matches wins.
    ("src/[odd]/y.c", "2020 D. Author"),
])
def test_the_last_stanza_that_matches_covers_a_file(stanzas, name, holder):
    assert licences.covering(stanzas, name).holders == (holder,)


def test_a_stanza_keeps_its_holders_whole():
    musl = licences.stanzas(licences.copyright_file(MUSL_COPYRIGHT))
    assert musl[0].holders == ("2005-2020 Rich Felker [upstream]; and others",
                               "2020 Jane Roe <jane@example.org> [maintainer; packaging]")
    assert musl[2].files == ("src/[odd]/*",)
    assert musl[2].license == "BSD-2-clause"


def test_free_text_is_not_machine_readable():
    assert licences.copyright_file(FIXTURES / "doc" / "libgcc-12-dev" / "copyright") is None


@pytest.mark.parametrize("names, expression", [
    ("MIT", "MIT"),
    ("BSD-2-clause", "BSD-2-Clause"),
    ("public-domain", ""),
    ("MIT and public-domain", "MIT"),
    ("BSD-2-clause and ISC", "(BSD-2-Clause AND ISC)"),
    ("MIT or BSD-3-clause", "(MIT OR BSD-3-Clause)"),
])
def test_short_names_as_spdx(names, expression):
    assert licences.spdx(names, "a stanza") == expression


def test_a_short_name_without_an_spdx_id_fails():
    with pytest.raises(Failure, match="src/a.c is under 'GPL-2\\+', a licence that .* has no SPDX id"):
        licences.spdx("MIT and GPL-2+", "src/a.c")


@pytest.mark.parametrize("expressions, joined", [
    (["MIT", "BSD-2-Clause", "MIT"], "MIT AND BSD-2-Clause"),
    ([], "LicenseRef-public-domain"),
])
def test_licences_join_each_once(expressions, joined):
    assert licences.join(expressions) == joined


# The lists of source files there are, and the version asked: which list it takes.
@pytest.mark.parametrize("lists, version, taken", [
    (["musl_1.2.3-1"], "1.2.3-1", "musl_1.2.3-1"),
    (["musl_1.2.3-1"], "1:1.2.3-1", "musl_1.2.3-1"),
    # A stable update or a rebuild takes its revision's list, where it has none of its own.
    (["musl_1.2.3-1"], "1.2.3-1+deb12u1", "musl_1.2.3-1"),
    (["musl_1.2.3-1"], "1.2.3-1+b2", "musl_1.2.3-1"),
    (["musl_1.2.3-1", "musl_1.2.3-1+deb12u1"], "1.2.3-1+deb12u1", "musl_1.2.3-1+deb12u1"),
    (["musl_1.2.3-1"], "1.2.3-2", None),
    (["musl_1.2.3-1"], "1.2.3-2+deb12u1", None),
])
def test_the_list_of_source_files(tmp_path, lists, version, taken):
    for name in lists:
        (tmp_path / f"{name}.txt").write_text(f"# comment\nsrc/{name}.c\n\n", encoding="utf-8")
    if taken is None:
        with pytest.raises(Failure, match=f"there is no list of the files of musl {re.escape(version)} "):
            licences.source_list("musl", "musl", version, tmp_path)
    else:
        assert licences.source_list("musl", "musl", version, tmp_path) == (f"src/{taken}.c",)


MUSL = ("crt/rcrt1.c", "crt/x86_64/crti.s", "src/string/memcpy.c", "src/string/x86_64/memcpy.s",
        "src/math/fabs.c", "src/math/powerpc/fabs.c", "src/math/powerpc64/fabs.c",
        "ldso/dlstart.c")


@pytest.mark.parametrize("folder, obj, sources", [
    ("x86_64-linux-musl", "memcpy.lo", ["src/string/x86_64/memcpy.s"]),
    ("aarch64-linux-musl", "memcpy.lo", ["src/string/memcpy.c"]),
    ("x86_64-linux-musl", "crti.o", ["crt/x86_64/crti.s"]),
    ("x86_64-linux-musl", "rcrt1.o", ["crt/rcrt1.c"]),
    # The longest of musl's CPU names that begins the folder's.
    ("powerpc64le-linux-musl", "fabs.lo", ["src/math/powerpc64/fabs.c"]),
    ("powerpc-linux-musl", "fabs.lo", ["src/math/powerpc/fabs.c"]),
    ("x86_64-linux-musl", "strlen.lo", []),
])
def test_musl_objects_and_their_source_files(folder, obj, sources):
    assert licences.musl_sources(MUSL, f"/usr/lib/{folder}", "libc.a", obj) == sources


MINGW = ("mingw-w64-crt/crt/crtexe.c", "mingw-w64-crt/crt/gccmain.c",
         "mingw-w64-crt/crt/CRT_glob.c", "mingw-w64-crt/lib-common/kernel32.def.in",
         "mingw-w64-crt/lib32/kernel32.def", "mingw-w64-crt/misc/mingw_matherr.c")


@pytest.mark.parametrize("archive, obj, sources", [
    ("", "crt2.o", ["mingw-w64-crt/crt/crtexe.c"]),
    ("", "CRT_glob.o", ["mingw-w64-crt/crt/CRT_glob.c"]),
    ("libmingw32.a", "lib64_libmingw32_a-gccmain.o", ["mingw-w64-crt/crt/gccmain.c"]),
    ("libmingwex.a", "lib32_libmingwex_a-mingw_matherr.o", ["mingw-w64-crt/misc/mingw_matherr.c"]),
    ("libkernel32.a", "libkernel32s01471.o",
     ["mingw-w64-crt/lib-common/kernel32.def.in", "mingw-w64-crt/lib32/kernel32.def"]),
    ("libkernel32.a", "dyfkbs00001.o", []),
])
def test_mingw_objects_and_their_source_files(archive, obj, sources):
    assert licences.mingw_sources(MINGW, "/usr/x86_64-w64-mingw32/lib", archive, obj) == sources


def musl_licence(tmp_path, sources, copyright=MUSL_COPYRIGHT, table="MIT"):
    (tmp_path / "musl_1.2.3-1.txt").write_text("\n".join(sources) + "\n", encoding="utf-8")
    return licences.read("musl", "musl", "1.2.3-1", copyright, table, tmp_path)


def test_the_stanzas_of_the_linked_files_make_the_licence(tmp_path):
    licence = musl_licence(tmp_path, ["src/exit/exit.c", "src/[odd]/odd.c", "crt/rcrt1.c"])
    folder = Path("/usr/lib/x86_64-linux-musl")
    licence.cover(folder, "libc.a", "odd.lo")
    licence.cover(folder, "", "rcrt1.o")
    licence.cover(folder, "libc.a", "exit.lo")
    assert licence.declared == "MIT"
    # In the order of the stanzas; the public-domain one adds no term.
    assert licence.terms() == ["MIT", "BSD-2-Clause"]
    assert licence.linked_sources == ["src/[odd]/odd.c", "crt/rcrt1.c", "src/exit/exit.c"]


@pytest.mark.parametrize("sources, obj, message", [
    (["src/exit/exit.c"], "strlen.lo",
     "no source file of musl in its list under cmake/sources/ makes "
     "/usr/lib/x86_64-linux-musl/libc.a\\(strlen.lo\\)"),
    # Two files could make it, under different licences.
    (["src/[odd]/memcpy.c", "ldso/memcpy.c"], "memcpy.lo",
     "libc.a\\(memcpy.lo\\) could be made from any of \\[src/\\[odd\\]/memcpy.c, ldso/memcpy.c\\]"),
])
def test_an_object_whose_licence_is_unknown_fails(tmp_path, sources, obj, message):
    licence = musl_licence(tmp_path, sources)
    with pytest.raises(Failure, match=message):
        licence.cover(Path("/usr/lib/x86_64-linux-musl"), "libc.a", obj)


def test_a_source_file_that_no_stanza_covers_fails(tmp_path):
    copyright = tmp_path / "copyright"
    copyright.write_text(MUSL_COPYRIGHT.read_text(encoding="utf-8").replace("Files: *\n",
                                                                           "Files: src/*\n"),
                         encoding="utf-8")
    licence = licences.PackageLicence(component="musl", copyright=copyright, declared="MIT",
                                      stanzas=licences.stanzas(licences.copyright_file(copyright)),
                                      sources=("ldso/dlstart.c",))
    with pytest.raises(Failure, match="no stanza of musl's copyright file covers ldso/dlstart.c"):
        licence.cover(Path("/usr/lib/x86_64-linux-musl"), "libc.a", "dlstart.lo")


def test_files_star_must_agree_with_the_table(tmp_path):
    with pytest.raises(Failure, match="gives musl's files \\(Files: \\*\\) as 'MIT', and the table "
                                      ".* as 'ISC'"):
        musl_licence(tmp_path, ["src/exit/exit.c"], table="ISC")


@pytest.mark.parametrize("expressions, expected", [
    # each term once, hello's first, then in the records' order
    (["GPL-3.0-or-later WITH GCC-exception-3.1", "MIT"],
     "MIT AND GPL-3.0-or-later WITH GCC-exception-3.1"),
    (["GPL-3.0-or-later WITH GCC-exception-3.1", "MIT AND BSD-2-Clause"],
     "MIT AND GPL-3.0-or-later WITH GCC-exception-3.1 AND BSD-2-Clause"),
    (["BSD-2-Clause AND ISC", "ISC AND BSD-2-Clause AND ZPL-2.1"],
     "MIT AND BSD-2-Clause AND ISC AND ZPL-2.1"),
    # a choice, or anything in parentheses, is one term
    (["ISC OR BSD-2-Clause"], "MIT AND (ISC OR BSD-2-Clause)"),
    (["MIT AND (ISC OR BSD-3-Clause)"], "MIT AND (MIT AND (ISC OR BSD-3-Clause))"),
    (["LicenseRef-public-domain"], "MIT AND LicenseRef-public-domain"),
    ([], "MIT"),
])
def test_program_licence(expressions, expected):
    assert licences.program_licence("MIT", expressions) == expected


@pytest.mark.parametrize("expression", ["MIT AND", ""])
def test_program_licence_of_no_expression(expression):
    with pytest.raises(Failure, match=f"'{expression}', a licence in a components record, is not "
                                      "an SPDX expression"):
        licences.program_licence("MIT", [expression])
