"""The licence of what a program links of a component, from the files it
links. Reads the package's copyright file and the list of its source
package's files in cmake/sources/; writes nothing.

Each object or archive member is traced to the source file it was made
from, and the stanza of the package's machine-readable copyright file
(DEP-5: its Files: patterns, the last one that matches winning) that covers
that source file gives its licence. The licence concluded for the program
is those licences joined by AND, in the order of the stanzas; the licence
the package declares is that of its `Files: *` stanza. The licence of a
whole program is hello's own and its components' (program_licence).

Which source file an object was made from: its name, the package's build
rules (RULES below, one for each component whose copyright file is
machine-readable) and the list of the source package's files in
cmake/sources/<package>_<version>.txt, which cmake/sources.cmake makes from
the source package once, so that no build needs the network. An object
that no source file makes, or that several could make under different
licences, fails, naming it."""

import re
from dataclasses import dataclass, field
from pathlib import Path

from debian.copyright import Copyright, Error as CopyrightError, NotMachineReadableError, globs_to_re
from license_expression import (ExpressionError, LicenseSymbol, LicenseWithExceptionSymbol, Licensing,
                                get_spdx_licensing)

from . import Failure

SOURCES = Path(__file__).resolve().parents[2] / "cmake" / "sources"
_HERE = "release/hello_release/licences.py"

# DEP-5 short names by their SPDX ids. A public-domain file asks nothing,
# so it adds no term to the expression; its text is in the notice all the
# same. A name that is in neither fails, once a linked file falls under it.
DEP5_SPDX = {
    "MIT": "MIT",
    "ISC": "ISC",
    "BSD-2-clause": "BSD-2-Clause",
    "BSD-3-clause": "BSD-3-Clause",
    "ZPL-2.1": "ZPL-2.1",
}
NO_TERMS = ("public-domain",)
# What asks nothing at all (public-domain files alone).
PUBLIC_DOMAIN = "LicenseRef-public-domain"

_licensing = get_spdx_licensing()


def checked(expression, where):
    """`expression`, once license_expression reads it as SPDX's: ids that
    SPDX lists, and LicenseRef- ones of our own."""
    info = _licensing.validate(expression)
    unknown = [symbol for symbol in info.invalid_symbols if not symbol.startswith("LicenseRef-")]
    errors = [error for error in info.errors if not error.startswith("Unknown license key")]
    if unknown or errors:
        raise Failure(f"{where} gives '{expression}', which is no SPDX licence expression: "
                      f"{'; '.join(errors) or 'unknown ' + ', '.join(unknown)}")
    return expression


def single_id(expression):
    """The SPDX id that `expression` is, where it is one listed licence (MIT),
    or None where it is compound, has an exception or is a LicenseRef-."""
    parsed = _licensing.parse(expression)
    if type(parsed) is LicenseSymbol and not parsed.key.startswith("LicenseRef-"):
        return parsed.key
    return None


def same(one, other):
    """Whether two SPDX expressions say the same."""
    return _licensing.is_equivalent(one, other)


@dataclass(frozen=True)
class Stanza:
    """A Files stanza of a machine-readable copyright file."""
    at: int                     # its place among the file's Files stanzas, from 0
    files: tuple                # its Files: patterns
    holders: tuple              # its Copyright: lines, as the file gives them
    license: str                # its License: short names ("MIT", "BSD-2-clause and ISC")
    patterns: tuple = field(repr=False, compare=False, default=())

    def matches(self, name):
        return any(pattern.match(name) for pattern in self.patterns)


def copyright_file(path):
    """The copyright file at `path`, read by python-debian; None where it is
    not machine-readable (free text, as GCC's)."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as file:
            return Copyright(file)
    except NotMachineReadableError:
        return None
    except (CopyrightError, ValueError) as error:
        raise Failure(f"{path} is not a well-formed machine-readable copyright file: "
                      f"{error}") from error
    except OSError as error:
        raise Failure(f"cannot read {path}: {error}") from error


def stanzas(copyright):
    """The Files stanzas of a python-debian Copyright, in the file's order."""
    found = []
    for at, paragraph in enumerate(copyright.all_files_paragraphs()):
        # One pattern for each glob: python-debian's pattern of a whole
        # stanza anchors only its last glob at the end, so that its
        # find_files_paragraph would take "Files: README x.c" to cover
        # README.md.
        patterns = tuple(globs_to_re([glob]) for glob in paragraph.files)
        holders = tuple(line.strip() for line in (paragraph.copyright or "").split("\n"))
        found.append(Stanza(at=at, files=tuple(paragraph.files), holders=holders,
                            license=paragraph.license.synopsis.strip(), patterns=patterns))
    return tuple(found)


def covering(all_stanzas, name):
    """The stanza that covers the source file `name`: the last one whose
    Files: patterns match it, as DEP-5 has it; None where none does."""
    winner = None
    for stanza in all_stanzas:
        if stanza.matches(name):
            winner = stanza
    return winner


def spdx(names, where):
    """The SPDX expression of a stanza's short names: "" when it asks
    nothing; a name without an SPDX id fails, saying where."""
    words = re.split(r" +(and|or) +", names)
    terms = ""
    joiner = ""
    for word in words:
        if word in ("and", "or"):
            joiner = f" {word.upper()} "
        elif word in NO_TERMS:
            continue
        elif word in DEP5_SPDX:
            if terms:
                terms += joiner
            terms += DEP5_SPDX[word]
        else:
            raise Failure(f"{where} is under '{word}', a licence that {_HERE} has no SPDX id "
                          f"for: read its text, and add it to the table there")
    if re.search(" (AND|OR) ", terms):
        terms = f"({terms})"
    return checked(terms, where) if terms else terms


def join(expressions):
    """The expressions joined by AND, each once; what asks nothing at all
    as LicenseRef-public-domain."""
    terms = list(dict.fromkeys(expressions))
    return checked(" AND ".join(terms) if terms else PUBLIC_DOMAIN, "the licences linked")


def musl_sources(sources, folder, archive, obj):
    """musl's build: a file of src/<part>/<arch>/ replaces src/<part>/'s of
    the same name, and each object is named after its source file, as .lo
    in libc.a or .o for the start-up files of crt/. <arch> is musl's name
    for the CPU, the one that begins the name of the folder it is installed
    in (arm-linux-musleabi, powerpc64le-linux-musl)."""
    triple = Path(folder).name
    arch = ""
    for source in sources:
        found = re.fullmatch(r"(src/[^/]+|crt)/([^/]+)/[^/]+", source)
        if found and triple.startswith(found.group(2)) and len(found.group(2)) > len(arch):
            arch = found.group(2)
    stem = re.escape(re.sub(r"\.l?o$", "", obj))
    found = []
    if arch:
        pattern = re.compile(rf"(src/[^/]+|crt|ldso)/{re.escape(arch)}/{stem}\.[csS]")
        found = [source for source in sources if pattern.fullmatch(source)]
    if not found:
        pattern = re.compile(rf"(src/[^/]+|crt|ldso)/{stem}\.c")
        found = [source for source in sources if pattern.fullmatch(source)]
    return found


# mingw-w64-crt's start-up objects that are made from a file of another name.
MINGW_START = {
    "crt1.o": "crt/crtexe.c",
    "crt2.o": "crt/crtexe.c",
    "crt1u.o": "crt/ucrtexe.c",
    "crt2u.o": "crt/ucrtexe.c",
    "dllcrt1.o": "crt/crtdll.c",
    "dllcrt2.o": "crt/crtdll.c",
    "gcrt0.o": "profile/gcrt0.c",
    "gcrt1.o": "profile/gcrt0.c",
    "gcrt2.o": "profile/gcrt0.c",
}


def mingw_sources(sources, folder, archive, obj):
    """mingw-w64-crt's build (its Makefile.am): a library's own objects are
    automake's <folder>_<library>_a-<source>.o; an import library's members
    are dlltool's, made from the .def file of the library's name; and the
    start-up objects are crt/<name>.c, but for those in MINGW_START."""
    if not archive:
        path = "mingw-w64-crt/" + MINGW_START.get(obj, "crt/" + re.sub(r"\.o$", ".c", obj))
        return [source for source in sources if source == path]
    own = re.fullmatch(r"[^-]+_a-(.+)\.o", obj)
    if own:
        pattern = re.compile(rf"mingw-w64-crt/.+/{re.escape(own.group(1))}\.[csS]")
        return [source for source in sources if pattern.fullmatch(source)]
    library = re.sub(r"^lib|\.a$", "", archive)
    if not obj.startswith("lib" + library):
        return []
    pattern = re.compile(rf"mingw-w64-crt/[^/]+/{re.escape(library)}\.def(\.in)?")
    return [source for source in sources if pattern.fullmatch(source)]


# The rule of each component whose copyright file is machine-readable:
# rule(sources, folder, archive, object) -> the source files that could
# make `object`, found in `folder`, a member of `archive` ("" for an object
# file).
RULES = {"musl": musl_sources, "mingw-w64": mingw_sources}


def source_list(name, source, source_version, sources_dir=SOURCES):
    """The files of the source package `source` at `source_version`, from
    its list in `sources_dir`."""
    plain = re.sub(r"^[0-9]+:", "", source_version)
    listed = Path(sources_dir) / f"{source}_{plain}.txt"
    # A version with a "+" after its revision (a stable update's +deb12u1, a
    # rebuild's +b1) is an update of that revision: without a list of its
    # own, it takes the revision's. Every linked object must still be made
    # by a file of that list, or the build fails.
    update = re.fullmatch(r"([^+]+-[^-+]+)\+[^-]*", plain)
    if not listed.exists() and update:
        revision = Path(sources_dir) / f"{source}_{update.group(1)}.txt"
        if revision.exists():
            listed = revision
    if not listed.exists():
        raise Failure(f"{name}'s copyright file gives a licence for each of its source files, and "
                      f"there is no list of the files of {source} {source_version} to know which "
                      f"source file each linked object comes from: make it with cmake "
                      f"-DPACKAGE={source} -DVERSION={source_version} -P cmake/sources.cmake, "
                      f"which fetches the source package, and commit it")
    with open(listed, encoding="utf-8") as file:
        return tuple(line for line in file.read().splitlines() if line and line[0] != "#")


@dataclass
class PackageLicence:
    """What the copyright file of a package of a component says of what the
    program links of it."""
    component: str
    copyright: Path
    declared: str               # the licence its packages declare for their files
    stanzas: tuple = None       # its Files stanzas; None where it is free text
    sources: tuple = ()         # its source package's files
    covered: list = field(default_factory=list)         # the stanzas of the linked files
    linked_sources: list = field(default_factory=list)  # the linked files' source files

    def cover(self, folder, archive, obj):
        """Adds the stanza that covers the source file of `obj` (a member of
        the archive named `archive`, or an object file where it is ""),
        found in `folder`."""
        if self.stanzas is None:
            return
        where = f"{archive}({obj})" if archive else obj
        found = RULES[self.component](self.sources, folder, archive, obj)
        if not found:
            raise Failure(f"no source file of {self.component} in its list under cmake/sources/ "
                          f"makes {folder}/{where}: how its build names it is not known to its "
                          f"rule in {_HERE}")
        winners = {}
        for source in found:
            winner = covering(self.stanzas, source)
            if winner is None:
                raise Failure(f"no stanza of {self.component}'s copyright file covers {source}")
            winners.setdefault(winner.at, (winner, spdx(winner.license,
                                                        f"{source}, linked as {where},")))
        if len({terms for _, terms in winners.values()}) > 1:
            raise Failure(f"{folder}/{where} could be made from any of [{', '.join(found)}], which "
                          f"are under different licences: say in its rule in {_HERE} which one "
                          f"it is")
        self.covered.append(next(iter(winners.values()))[0])
        self.linked_sources.extend(found)

    def terms(self):
        """The licences of what was linked, as SPDX expressions: those of the
        stanzas covered, in their order in the copyright file, each once;
        the declared one where the copyright file is free text."""
        if self.stanzas is None:
            return [self.declared]
        terms = []
        for stanza in sorted({stanza.at: stanza for stanza in self.covered}.values(),
                             key=lambda stanza: stanza.at):
            term = spdx(stanza.license, "a stanza")
            if term and term not in terms:
                terms.append(term)
        return terms


def read(component, source, source_version, copyright, table, sources_dir=SOURCES):
    """The licence that a package of `component`, from the source package
    `source` at `source_version`, declares, with the stanzas of its
    copyright file, to cover the linked files with. `table` is the licence
    the component's table in components.py gives, which a machine-readable
    `Files: *` stanza must agree with."""
    parsed = copyright_file(copyright)
    if parsed is None:
        return PackageLicence(component=component, copyright=Path(copyright), declared=table)
    all_stanzas = stanzas(parsed)
    declared = ""
    for stanza in all_stanzas:
        if stanza.files == ("*",):
            declared = spdx(stanza.license, f"{copyright}'s Files: *")
    if not declared or not same(declared, table):
        raise Failure(f"{copyright} gives {component}'s files (Files: *) as '{declared}', and the "
                      f"table in release/hello_release/components.py as '{table}': read it "
                      f"again, and set the table's license to what it says")
    sources = source_list(component, source, source_version, sources_dir)
    if component not in RULES:
        raise Failure(f"no rule in {_HERE} says which source file of {source} makes each object "
                      f"of {component}: add one to RULES there")
    return PackageLicence(component=component, copyright=Path(copyright), declared=declared,
                          stanzas=all_stanzas, sources=sources)


def program_licence(own, expressions):
    """The licence of what a program holds, an SPDX expression: hello's own
    (`own`), then each of `expressions` (its components', for what it
    links), each term of theirs once. An expression that is not one
    licence, or several joined by AND, or that has parentheses, is one
    term, in parentheses of its own. The .rpm's License and the image's
    licences label say it."""
    licensing = Licensing()
    terms = [own]
    for expression in expressions:
        wrong = f"'{expression}', a licence in a components record, is not an SPDX expression"
        try:
            parsed = licensing.parse(expression)
        except ExpressionError as error:
            raise Failure(f"{wrong}: {error}") from error
        if parsed is None:  # it is empty
            raise Failure(wrong)
        symbols = (LicenseSymbol, LicenseWithExceptionSymbol)
        if isinstance(parsed, symbols):
            parts = [expression]
        elif (isinstance(parsed, licensing.AND) and not re.search(r"[()]", expression)
              and all(isinstance(part, symbols) for part in parsed.args)):
            parts = [str(part) for part in parsed.args]
        else:
            parts = [f"({expression})"]
        for part in parts:
            if part not in terms:
                terms.append(part)
    return " AND ".join(terms)
