"""A program's notices against its link. Its install (in a release, its
unpacked archive) holds one THIRD-PARTY-NOTICES paper, with a notice for
every third-party component that the link map names, and for no other: its
heading, every text of it in full, and what the link took of it. The link
map is read afresh by this check's own reader (linkmap.py). The paper also
holds, whatever the map says, the notices that a reader expects of a
program of hello for the target, and names no folder of the build.

Outside a release, the target's tree is installed afresh into
tests/<name>-installed in the build tree, which the bills' checks read after this one.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/notices.py \
      --build build/default [--target linux-x86_64]
"""

import shutil
from dataclasses import dataclass
from pathlib import Path

import pytest

import linkmap
import programs
from conftest import run, unavailable

RULE = "-" * 72
LINKED = "Linked into this program: "

# What a reader expects of the notices of a program of hello, in this
# check's own words rather than as the link map is read: each component by
# its name and licence, and files of it that every such program links (an
# archive with members taken from it). A Linux program holds musl, its
# start-up file rcrt1.o and the C library libc.a, and GCC's runtime with
# crtbeginS.o; a Windows program holds mingw-w64's start-up file crt2.o
# and its import libraries of msvcrt.dll and KERNEL32.dll, and GCC's
# runtime with crtbegin.o.
@dataclass(frozen=True)
class Expected:
    license: str
    files: tuple


GCC_LICENSE = "GPL-3.0-or-later WITH GCC-exception-3.1"
EXPECTED = {
    "Linux": {"gcc": Expected(GCC_LICENSE, ("crtbeginS.o",)),
              "musl": Expected("MIT", ("rcrt1.o", "libc.a"))},
    "Windows": {"gcc": Expected(GCC_LICENSE, ("crtbegin.o",)),
                "mingw-w64": Expected("ZPL-2.1", ("crt2.o", "libmsvcrt.a", "libkernel32.a"))},
}
# musl is MIT, but for 32-bit ARM: there its memcpy, src/string/arm/memcpy.S,
# is The Android Open Source Project's, under the 2-clause BSD licence.
LICENSES_OF_TARGET = {("linux-arm", "musl"): "MIT AND BSD-2-Clause"}


@dataclass(frozen=True)
class Notice:
    heading: str                # name version, under licence
    name: str
    version: str
    license: str
    paragraph: str              # the one below the heading, on one line

    def linked(self):
        """What its paragraph says the link took of the component: file,
        or archive(member member...)."""
        at = self.paragraph.find(LINKED)
        if at < 0:
            return None
        items, words = [], self.paragraph[at + len(LINKED):].split()
        while words:
            item = words.pop(0)
            while "(" in item and not item.endswith(")") and words:
                item += " " + words.pop(0)
            items.append(item)
        return items


@dataclass(frozen=True)
class Paper:
    path: Path
    text: str                   # with Unix line ends
    notices: tuple              # Notice


def read_paper(path):
    text = path.read_text(encoding="utf-8").replace("\r\n", "\n")
    lines = text.split("\n")
    notices = []
    for at in range(len(lines) - 2):
        if lines[at] != RULE or lines[at + 2] != RULE:
            continue
        if not lines[at + 1].startswith("Notice for "):
            continue
        heading = lines[at + 1][len("Notice for "):]
        name, _, rest = heading.partition(" ")
        version, under, license_ = rest.partition(", under ")
        if not under or not version or " " in version:
            pytest.fail(f"{path}: a notice headed {heading!r}, not 'name version, under licence'",
                        pytrace=False)
        body = lines[at + 4:] if at + 3 < len(lines) and lines[at + 3] == "" else []
        paragraph = " ".join(body[:body.index("")] if "" in body else body)
        notices.append(Notice(heading=heading, name=name, version=version, license=license_,
                              paragraph=" ".join(paragraph.split())))
    return Paper(path=path, text=text, notices=tuple(notices))


def cmake_of(build):
    """The cmake that configured the tree, from its cache."""
    for line in (build / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
        name, _, value = line.partition("=")
        if name == "CMAKE_COMMAND:INTERNAL":
            return value
    pytest.fail(f"{build}/CMakeCache.txt names no CMAKE_COMMAND", pytrace=False)


_roots = {}
_components = {}


def install_root(build, target):
    """Where the program's notices are: in a release, the archive's folder;
    elsewhere the target's tree, installed afresh once a run."""
    folder = programs.shipped(build, target)
    if folder is not None:
        return folder
    if target.name not in _roots:
        root = build / "tests" / f"{target.name}-installed"
        shutil.rmtree(root, ignore_errors=True)
        run([cmake_of(build), "--install", target.tree, "--prefix", root])
        _roots[target.name] = root
    return _roots[target.name]


def components(target):
    """The components of the target's program, as its link map says, read
    once a run."""
    if target.name not in _components:
        dpkg_query = shutil.which("dpkg-query")
        if dpkg_query is None:
            unavailable("the notices name the package of each linked file, and there is no "
                        "dpkg-query to ask")
        _components[target.name] = linkmap.components(target.manifest["map"], target.tree,
                                                       dpkg_query)
    return _components[target.name]


@pytest.fixture
def paper(build, target):
    root = install_root(build, target)
    found = sorted(root.rglob("*THIRD-PARTY-NOTICES*"))
    if len(found) != 1:
        pytest.fail(f"{root} holds {len(found)} papers of notices, not 1: {found}", pytrace=False)
    return read_paper(found[0])


@pytest.fixture
def linked(target):
    return components(target)


def test_a_notice_for_each_component_linked(paper, linked):
    headings = [notice.heading for notice in paper.notices]
    for component in linked.values():
        assert any(notice.name == component.name and notice.version == component.version
                   for notice in paper.notices), \
            f"{paper.path}: no notice for {component.name} {component.version}, which the " \
            f"program links ({' '.join(file.named() for file in component.files)}); it has " \
            f"notices for {headings}"


def test_each_notice_holds_its_texts_in_full(paper, linked):
    for component in linked.values():
        for text in component.texts:
            body = text.read_text(encoding="utf-8")
            assert body in paper.text, \
                f"{paper.path}: the notice for {component.name} lacks the text of {text}"


def test_no_notice_for_what_the_program_does_not_link(paper, linked):
    wanted = {(component.name, component.version) for component in linked.values()}
    for notice in paper.notices:
        assert (notice.name, notice.version) in wanted, \
            f"{paper.path}: a notice for {notice.heading}, which the program does not link; " \
            f"it links {sorted(wanted)}"


def test_each_notice_names_what_the_link_took(paper, linked):
    for notice in paper.notices:
        component = linked.get(notice.name)
        if component is None:
            continue    # test_no_notice_for_what_the_program_does_not_link fails
        said = notice.linked()
        assert said is not None, \
            f"{paper.path}: the notice for {notice.name} does not say what of it was linked " \
            f"into the program: {notice.paragraph}"
        wanted = [file.named() for file in component.files]
        assert sorted(said) == sorted(wanted), \
            f"{paper.path}: the notice for {notice.name} says the program links {said}; the " \
            f"link map says {wanted}"


def test_the_notices_a_reader_expects(paper, target):
    expected = EXPECTED[target.system]
    names = sorted(notice.name for notice in paper.notices)
    assert names == sorted(expected), \
        f"{paper.path}: notices for {names}; a reader expects one each for {sorted(expected)} " \
        f"in a {target.system} program of hello"
    for notice in paper.notices:
        license_ = LICENSES_OF_TARGET.get((target.name, notice.name), expected[notice.name].license)
        assert notice.license == license_, \
            f"{paper.path}: the notice for {notice.name} gives its licence as " \
            f"{notice.license!r}, not {license_!r}"


def test_each_notice_names_the_files_every_program_links(paper, target):
    expected = EXPECTED[target.system]
    for notice in paper.notices:
        said = notice.linked()
        assert said is not None, \
            f"{paper.path}: the notice for {notice.name} does not say what of it was linked " \
            f"into the program: {notice.paragraph}"
        if notice.name not in expected:
            continue    # test_the_notices_a_reader_expects fails
        for file in expected[notice.name].files:
            if file.endswith(".a"):     # an archive, named with the members taken
                named = [item for item in said if item.startswith(f"{file}(")]
            else:
                named = [item for item in said if item == file]
            assert named, \
                f"{paper.path}: the notice for {notice.name} does not name {file} as linked " \
                f"into the program, which every {target.system} program of hello links: " \
                f"{notice.paragraph}"


def test_names_no_folder_of_the_build(paper, target):
    # The same bytes from any checkout, though a copyright file may lie in
    # the build tree.
    folder = f"{Path(target.tree).parent}/"
    assert folder not in paper.text, \
        f"{paper.path}: names the build's folder {folder}, so the notices differ from one " \
        "checkout to another"
