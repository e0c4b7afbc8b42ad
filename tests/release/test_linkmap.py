"""The link map's reading: which files a link took, and which LOAD lines it has."""

from pathlib import Path

import pytest

from hello_release import Failure, linkmap

FIXTURES = Path(__file__).parent / "fixtures" / "notices"


def lay_out(root):
    """The files that fixtures/notices/hello.map names, under `root`: the
    program's tree, a musl built beside it, and GCC's runtime. Returns the
    map and the tree."""
    tree = root / "tree"
    musl = root / "tree-musl/lib/x86_64-linux-musl"
    gcc = root / "usr/lib/gcc/x86_64-linux-gnu/12"
    for folder in (tree / "src/CMakeFiles/hello.dir", musl, gcc):
        folder.mkdir(parents=True)
    for obj in (tree / "src/CMakeFiles/hello.dir/test.cpp.o", tree / "generated.o",
                musl / "rcrt1.o", gcc / "crtbeginS.o"):
        obj.write_bytes(b"\x7fELF object of " + obj.name.encode())
    for archive in (musl / "libc.a", musl / "libm.a", gcc / "libgcc.a"):
        archive.write_bytes(b"!<arch>\n" + archive.name.encode())
    text = (FIXTURES / "hello.map").read_text(encoding="utf-8")
    map_path = tree / "hello.map"
    map_path.write_text(text.replace("/ROOT/", f"{root}/"), encoding="utf-8")
    return map_path, tree


# A folder whose name holds brackets and a semicolon: the map's names are
# taken whole.
@pytest.mark.parametrize("folder", ["plain", "odd [folder]; name"])
def test_read_takes_what_the_link_took_in_load_order(tmp_path, folder):
    tmp_path = tmp_path / folder
    map_path, tree = lay_out(tmp_path)
    linked = linkmap.read(map_path, tree)
    musl = tmp_path / "tree-musl/lib/x86_64-linux-musl"
    gcc = tmp_path / "usr/lib/gcc/x86_64-linux-gnu/12"
    # The tree's own objects (relative and absolute), libm.a (searched, no
    # member taken), libc.a's second LOAD and the linker stubs are not
    # there; libc.a's members are the map's, whichever way it spells the
    # archive's path.
    assert [(file.path, file.members) for file in linked.files] == [
        (musl / "rcrt1.o", ()),
        (gcc / "crtbeginS.o", ()),
        (musl / "libc.a", ("exit.lo", "odd.lo", "memcpy.lo")),
        (gcc / "libgcc.a", ("_udivdi3.o",)),
    ]


def test_loaded_is_every_load_line_as_written(tmp_path):
    map_path, tree = lay_out(tmp_path)
    musl = f"{tmp_path}/tree-musl/lib/x86_64-linux-musl"
    gcc = f"{tmp_path}/usr/lib/gcc/x86_64-linux-gnu/12"
    assert linkmap.loaded(map_path, tree) == [Path(name) for name in (
        f"{musl}/rcrt1.o",
        f"{gcc}/crtbeginS.o",
        f"{tree}/src/CMakeFiles/hello.dir/test.cpp.o",
        f"{tree}/generated.o",
        f"{musl}/libm.a",
        f"{gcc}/../../../../../tree-musl/lib/x86_64-linux-musl/libc.a",
        f"{gcc}/libgcc.a",
        f"{musl}/libc.a",
    )]


def test_an_archive_is_known_by_its_first_bytes(tmp_path):
    # libm.a that is no archive is an object the link took, whatever its name.
    map_path, tree = lay_out(tmp_path)
    (tmp_path / "tree-musl/lib/x86_64-linux-musl/libm.a").write_bytes(b"\x7fELF")
    names = [file.path.name for file in linkmap.read(map_path, tree).files]
    assert names == ["rcrt1.o", "crtbeginS.o", "libm.a", "libc.a", "libgcc.a"]


MEMORY = "\nMemory Configuration\n\nName Origin Length Attributes\n\n"


@pytest.mark.parametrize("text, message", [
    (None, "no link map"),
    ("Archive member included to satisfy reference by file (symbol)\n\nLOAD /bin/sh\n",
     "is not a GNU linker map: no 'Memory Configuration'"),
    (MEMORY + "LOAD /no/such/crt1.o\n", "names /no/such/crt1.o, which is no file"),
    (MEMORY + "LOAD src/CMakeFiles/hello.dir/test.cpp.o\nLOAD linker stubs\n",
     "names no file of the toolchain: is it the map of a link?"),
])
def test_a_map_that_cannot_be_read_fails(tmp_path, text, message):
    map_path = tmp_path / "hello.map"
    if text is not None:
        map_path.write_text(text, encoding="utf-8")
    with pytest.raises(Failure, match=message):
        linkmap.read(map_path, tmp_path)
