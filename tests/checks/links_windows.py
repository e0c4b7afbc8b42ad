"""What a Windows program needs at load time, read with pefile: it is a
console program of its record's format (as objdump names it, pei-i386 or
pei-x86-64) for every Windows from the oldest its record claims on (the
subsystem version, 5.1 for XP, 5.2 for XP x64), with ASLR, NX and
terminal-server awareness; it needs KERNEL32.dll and msvcrt.dll alone, and
imports only the functions that tests/windows-<windows>.imports lists, those
of that oldest Windows, among them msvcrt.dll's printf.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/links_windows.py \
      --build build/default [--target windows-x86]
"""

import pytest

import programs
from programs import pe, program  # noqa: F401 (fixtures)


def pytest_generate_tests(metafunc):
    programs.parametrize(metafunc, "Windows target", programs.of_system("Windows"))


# A format as objdump names it: the machine of the file header and the
# magic of the optional header (PE32, PE32+).
FORMATS = {
    "pei-i386": {"Machine": 0x014c, "Magic": 0x10b},
    "pei-x86-64": {"Machine": 0x8664, "Magic": 0x20b},
}
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3


def imports(pe):
    """What the program imports, as (DLL, function) pairs."""
    found = []
    for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", ()):
        dll = library.dll.decode("ascii")
        for function in library.imports:
            if function.name is None:
                pytest.fail(f"imports ordinal {function.ordinal} of {dll}, by number: which "
                            "function that is differs from one Windows to another", pytrace=False)
            found.append((dll, function.name.decode("ascii")))
    if not found:
        pytest.fail("no imported functions found", pytrace=False)
    return found


def allowed(windows):
    """The functions tests/windows-<windows>.imports lists: a line of it is
    a DLL and a function; # starts a comment."""
    path = programs.SOURCE / "tests" / f"windows-{windows}.imports"
    if not path.is_file():
        pytest.fail(f"no list of the functions that Windows {windows} has: {path}", pytrace=False)
    pairs = set()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        words = line.split()
        assert len(words) == 2, f"{path}:{number}: not a DLL and a function: {line!r}"
        pairs.add(tuple(words))
    return path, pairs


def test_is_of_its_records_format(program, pe):
    name = program.target.record["pe_format"]
    assert name in FORMATS, f"its record's pe_format {name!r} is none of {sorted(FORMATS)}"
    found = {"Machine": pe.FILE_HEADER.Machine, "Magic": pe.OPTIONAL_HEADER.Magic}
    assert found == FORMATS[name], \
        f"{program.path}: not a {name} program: machine {found['Machine']:#x}, " \
        f"magic {found['Magic']:#x}"


def test_is_a_console_program(program, pe):
    subsystem = pe.OPTIONAL_HEADER.Subsystem
    assert subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI, \
        f"{program.path}: of subsystem {subsystem}, not a console program (Windows CUI, 3)"


def test_runs_on_the_oldest_windows_its_record_claims(program, pe):
    claimed = program.target.record["subsystem"]
    major, dot, minor = claimed.partition(".")
    assert dot and major.isdigit() and minor.isdigit(), \
        f"its record's subsystem {claimed!r} is no version major.minor"
    header = pe.OPTIONAL_HEADER
    found = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
    assert found <= (int(major), int(minor)), \
        f"{program.path}: subsystem version {found[0]}.{found[1]}, above the oldest Windows' " \
        f"{claimed}, which windows-{program.target.record['windows']}.imports is for"


@pytest.mark.parametrize("flag", ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                                  "IMAGE_DLLCHARACTERISTICS_NX_COMPAT",
                                  "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"])
def test_has_aslr_nx_and_terminal_server_awareness(program, pe, flag):
    header = pe.OPTIONAL_HEADER
    assert getattr(header, flag), \
        f"{program.path}: DllCharacteristics {header.DllCharacteristics:#x} lacks {flag}"


def test_needs_kernel32_and_msvcrt_alone(program, pe):
    dlls = sorted({dll for dll, _ in imports(pe)})
    assert dlls == ["KERNEL32.dll", "msvcrt.dll"], \
        f"{program.path} needs {dlls}, not ['KERNEL32.dll', 'msvcrt.dll']"


def test_imports_only_what_the_oldest_windows_has(program, pe):
    path, pairs = allowed(program.target.record["windows"])
    beyond = [f"{dll} {function}" for dll, function in imports(pe) if (dll, function) not in pairs]
    assert not beyond, \
        f"{program.path} imports {', '.join(beyond)}, which {path} does not list: check that the " \
        "Windows it is for has it (its documented minimum version), then add it there"


# The program prints by msvcrt.dll's formatter, not by the compiler's,
# which writes by fputc: the C headers and __USE_MINGW_ANSI_STDIO=0 of
# src/test.cpp are the other halves of this rule.
def test_prints_by_msvcrts_printf(program, pe):
    assert ("msvcrt.dll", "printf") in imports(pe), \
        f"{program.path} does not import msvcrt.dll printf"


def test_does_not_write_by_fputc(program, pe):
    by_fputc = [f"{dll} {function}" for dll, function in imports(pe) if function == "fputc"]
    assert not by_fputc, f"{program.path} imports {', '.join(by_fputc)}"
