"""A Linux program as a release ships it, read with pyelftools: within the
size its record allows, stripped, with no folder of the build in it; a
static-pie that needs neither a loader nor a library nor symbol versions,
with nothing of the build machine's C library nor of a C++ runtime, built
with a stack protector and with RELRO, and for the CPU its record names.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/shipped_linux.py \
      --build build/release [--target linux-x86_64]
"""

import string

import pytest

import programs
from programs import elf, program  # noqa: F401 (fixtures)


@pytest.fixture(autouse=True)
def a_release(release):
    """What ships is a release's: each check fails at once in another tree."""


def pytest_generate_tests(metafunc):
    programs.parametrize(metafunc, "Linux target", programs.of_system("Linux"))


def switches(elf):
    """The words of the compiler's command lines that the program records
    (-frecord-gcc-switches), in order."""
    section = elf.get_section_by_name(".GCC.command.line")
    if section is None:
        pytest.fail("no .GCC.command.line section: the compiler's switches were not recorded",
                    pytrace=False)
    return [word for line in section.data().split(b"\0") for word in line.decode().split()]


def test_fits_the_size_its_record_allows(program):
    size = program.path.stat().st_size
    allowed = int(program.target.record["max_size"])
    assert size <= allowed, f"{program.path}: {size} bytes, above its record's {allowed}"


def test_is_stripped(program, elf):
    kept = [section.name for section in elf.iter_sections()
            if section.name == ".symtab" or section.name.startswith(".debug")]
    assert not kept, f"{program.path}: not stripped, it holds {', '.join(kept)}"


def test_is_position_independent(program, elf):
    assert elf["e_type"] == "ET_DYN", f"{program.path}: of type {elf['e_type']}, not ET_DYN"
    DF_1_PIE = 0x08000000
    flags = programs.dynamic(elf).get("DT_FLAGS_1", [0])
    assert flags[0] & DF_1_PIE, f"{program.path}: not marked PIE in DT_FLAGS_1"


def test_is_static(program, elf):
    assert programs.interpreter(elf) is None, \
        f"{program.path}: not static, it names the loader {programs.interpreter(elf)}"
    assert programs.needed(elf) == [], \
        f"{program.path}: not static, it needs {', '.join(programs.needed(elf))}"
    versions = [section.name for section in elf.iter_sections()
                if section.name.startswith(".gnu.version")]
    assert not versions, f"{program.path}: has symbol versions, in {', '.join(versions)}"


# What the build machine's glibc or a C++ runtime leaves in a program: a
# string that starts so, and the characters one may go on with (any, where
# none are given). St9 starts the names of std's types of nine letters
# (St9exception, St9type_info), as the C++ runtime's type information
# holds them.
LOWER = string.ascii_lowercase + "_"
FOREIGN = [
    pytest.param("GLIBC_", string.digits, id="glibc-symbol-version"),
    pytest.param("ld-linux", "", id="glibc-loader"),
    pytest.param("terminate called", "", id="c++-terminate"),
    pytest.param("St9", LOWER, id="c++-type-name"),
    pytest.param("__gxx_personality", "", id="c++-personality"),
    pytest.param("std::", LOWER, id="c++-std-name"),
]


@pytest.mark.parametrize(("start", "then"), FOREIGN)
def test_holds_nothing_of_glibc_or_a_cxx_runtime(program, start, then):
    def marked(text):
        at = text.find(start)
        while at >= 0:
            after = text[at + len(start):at + len(start) + 1]
            if not then or (after and after in then):
                return True
            at = text.find(start, at + 1)
        return False
    found = [text for text in programs.strings(program.path.read_bytes()) if marked(text)]
    assert not found, f"{program.path}: holds {found[:3]}, of glibc or a C++ runtime"


def test_built_with_a_stack_protector(program, elf):
    assert "-fstack-protector-strong" in switches(elf), \
        f"{program.path}: not built with -fstack-protector-strong: {' '.join(switches(elf))}"


def test_has_relro(program, elf):
    kinds = [segment["p_type"] for segment in elf.iter_segments()]
    assert "PT_GNU_RELRO" in kinds, f"{program.path}: no RELRO segment among {kinds}"


def test_built_for_the_cpu_its_record_names(program, elf):
    # GCC records a RISC-V G as what it stands for: rv64gc as
    # rv64imafdc_zicsr_zifencei.
    def recorded(flag):
        for bits in ("32", "64"):
            start = f"-march=rv{bits}g"
            rest = flag[len(start):]
            if flag.startswith(start) and all(letter in string.ascii_lowercase for letter in rest):
                return f"-march=rv{bits}imafd{rest}_zicsr_zifencei"
        return flag
    record = program.target.record["cpu_flags"]
    wanted = [recorded(flag) for flag in record if flag.startswith(("-march=", "-mcpu="))]
    assert wanted, f"its record's cpu_flags {record} name no -march or -mcpu"
    built = list(dict.fromkeys(word for word in switches(elf)
                               if word.startswith(("-march=", "-mcpu="))))
    assert built == wanted, \
        f"{program.path}: built with {built}, not its record's {wanted}: {' '.join(switches(elf))}"


def test_holds_no_folder_of_the_build(program, release, build):
    data = program.path.read_bytes()
    for folder in sorted({str(release.source), str(release.out), str(build)}):
        for encoding in ("utf-8", "utf-16-le"):
            assert folder.encode(encoding) not in data, \
                f"{program.path}: holds the build's folder {folder} ({encoding})"
