"""A Windows program as a release ships it, read with pefile: within the size
its record allows, stripped, with no folder of the build in it, dated the
release's time, and with the version resource of the release: its version,
the project's description and LICENSE's copyright.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/shipped_windows.py \
      --build build/release [--target windows-x86]
"""

import pytest

import programs
from programs import pe, program  # noqa: F401 (fixtures)


@pytest.fixture(autouse=True)
def a_release(release):
    """What ships is a release's: each check fails at once in another tree."""


def pytest_generate_tests(metafunc):
    programs.parametrize(metafunc, "Windows target", programs.of_system("Windows"))


def section_names(pe, path):
    """The sections' names, a long one ("/4") read from the COFF string
    table of the file `path` it points into, as objdump shows it."""
    data = path.read_bytes()
    header = pe.FILE_HEADER
    table = header.PointerToSymbolTable + 18 * header.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii")
        if name.startswith("/") and name[1:].isdigit() and header.PointerToSymbolTable:
            start = table + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("ascii")
        names.append(name)
    return names


def version_strings(pe):
    """The StringFileInfo of the version resource, by name."""
    found = {}
    for info in getattr(pe, "FileInfo", ()):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    found.update({key.decode(): value.decode()
                                  for key, value in table.entries.items()})
    return found


def copyright_line():
    lines = [line for line in (programs.SOURCE / "LICENSE").read_text(encoding="utf-8").splitlines()
             if line.startswith("Copyright ")]
    assert len(lines) == 1, f"LICENSE has {len(lines)} lines that start 'Copyright ', not 1"
    return lines[0]


def test_fits_the_size_its_record_allows(program):
    size = program.path.stat().st_size
    allowed = int(program.target.record["max_size"])
    assert size <= allowed, f"{program.path}: {size} bytes, above its record's {allowed}"


def test_is_stripped(program, pe):
    symbols = pe.FILE_HEADER.NumberOfSymbols
    assert symbols == 0, f"{program.path}: has a symbol table of {symbols} symbols"
    debug = [name for name in section_names(pe, program.path) if name.startswith(".debug")]
    assert not debug, f"{program.path}: not stripped, it holds {', '.join(debug)}"


def test_dated_the_release(program, pe, release):
    stamp = pe.FILE_HEADER.TimeDateStamp
    assert stamp == release.epoch, \
        f"{program.path}: its header is dated {stamp}, not the release's {release.epoch}"


def test_has_the_release_version_in_numbers(program, pe, release):
    # FILEVERSION and PRODUCTVERSION: 1.4.0 as 1, 4, 0, 0.
    wanted = tuple(int(number) for number in release.version.split(".")) + (0,)
    fixed = pe.VS_FIXEDFILEINFO[0]
    for name in ("FileVersion", "ProductVersion"):
        high, low = getattr(fixed, f"{name}MS"), getattr(fixed, f"{name}LS")
        numbers = (high >> 16, high & 0xffff, low >> 16, low & 0xffff)
        assert numbers == wanted, f"{program.path}: its {name} is {numbers}, not {wanted}"


@pytest.mark.parametrize("name", ["FileVersion", "ProductVersion", "ProductName", "InternalName",
                                  "OriginalFilename", "FileDescription", "LegalCopyright"])
def test_has_the_version_resource_of_the_release(program, pe, release, name):
    wanted = {
        "FileVersion": release.version,
        "ProductVersion": release.version,
        "ProductName": "hello",
        "InternalName": "hello",
        "OriginalFilename": "hello.exe",
        "FileDescription": release.data["description"],
        "LegalCopyright": copyright_line(),
    }[name]
    found = version_strings(pe)
    assert found.get(name) == wanted, \
        f"{program.path}: its version resource gives {name} as {found.get(name)!r}, " \
        f"not {wanted!r}; it holds {found}"


def test_holds_no_folder_of_the_build(program, release, build):
    data = program.path.read_bytes()
    for folder in sorted({str(release.source), str(release.out), str(build)}):
        for encoding in ("utf-8", "utf-16-le"):
            assert folder.encode(encoding) not in data, \
                f"{program.path}: holds the build's folder {folder} ({encoding})"
