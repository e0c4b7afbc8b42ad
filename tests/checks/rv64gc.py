"""A RISC-V program runs on every RV64GC core, the CPU its download is for:
its RISC-V attributes, which the linker merges from every object it took
(ours, musl's and GCC's runtime's), name the 64-bit base RV64I and no
extension beyond RV64GC's. G is M, A, F and D with Zicsr and Zifencei, the
CSR and fence instructions; M includes Zmmul, its multiplications alone.
Anything else, such as Zba or Zbb, is an instruction an RV64GC core lacks,
which qemu's default CPU would run all the same.

pyelftools reads the section; this file reads the attributes in it, as the
RISC-V ELF psABI lays them out: the byte 'A', then for each vendor a
length, its name and its subsections; in the "riscv" vendor's file
subsection, each attribute is a tag, ULEB128, then its value, a string for
an odd tag and a ULEB128 for an even one. Tag_RISCV_arch is tag 5.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/rv64gc.py \
      --build build/release [--target linux-riscv64]
"""

import re

import pytest

import programs
from programs import elf, program  # noqa: F401 (fixtures)

RV64GC = {"i", "m", "a", "f", "d", "c", "g", "zicsr", "zifencei", "zmmul"}
TAG_FILE = 1
TAG_RISCV_ARCH = 5


def pytest_generate_tests(metafunc):
    programs.parametrize(metafunc, "RISC-V target",
                         lambda target: target.record["arch"] == "riscv64")


def uleb128(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7f) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def file_attributes(data, order):
    """The "riscv" vendor's attributes of the whole file, by tag."""
    if data[:1] != b"A":
        pytest.fail(f"its RISC-V attributes are of format {data[:1]!r}, not 'A'", pytrace=False)
    found = {}
    at = 1
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], order)
        vendor_end = at + length
        name_end = data.index(b"\0", at + 4)
        vendor = data[at + 4:name_end]
        at = name_end + 1
        while vendor == b"riscv" and at < vendor_end:
            tag, inner = uleb128(data, at)
            size = int.from_bytes(data[inner:inner + 4], order)
            end = at + size
            inner += 4
            while tag == TAG_FILE and inner < end:
                attribute, inner = uleb128(data, inner)
                if attribute % 2:
                    stop = data.index(b"\0", inner)
                    found[attribute] = data[inner:stop].decode("ascii")
                    inner = stop + 1
                else:
                    found[attribute], inner = uleb128(data, inner)
            at = end
        at = vendor_end
    return found


def architecture(program, elf):
    section = elf.get_section_by_name(".riscv.attributes")
    if section is None:
        pytest.fail(f"{program.path}: no .riscv.attributes, so what it needs is unknown",
                    pytrace=False)
    order = "little" if elf.little_endian else "big"
    attributes = file_attributes(section.data(), order)
    if TAG_RISCV_ARCH not in attributes:
        pytest.fail(f"{program.path}: no Tag_RISCV_arch among its attributes {attributes}",
                    pytrace=False)
    return attributes[TAG_RISCV_ARCH]


def extensions(arch):
    """The extensions of an ISA string after its rv64 or rv32: each with its
    version (2p1), joined by _, where single letters may also follow one
    another (rv64imac)."""
    found = []
    for part in arch[4:].split("_"):
        if part[:1] in ("z", "s", "x"):
            match = re.fullmatch(r"([a-z]+?)(\d+p\d+)?", part)
            if match is None:
                pytest.fail(f"cannot read the architecture {arch} at {part!r}", pytrace=False)
            found.append(match.group(1))
            continue
        letter = r"([a-z])(?:\d+p\d+)?"
        if re.fullmatch(f"(?:{letter})+", part) is None:
            pytest.fail(f"cannot read the architecture {arch} at {part!r}", pytrace=False)
        found.extend(match.group(1) for match in re.finditer(letter, part))
    return found


def test_is_64_bit_risc_v_on_rv64i(program, elf):
    arch = architecture(program, elf)
    assert arch.startswith("rv64"), f"{program.path}: built for {arch}, not a 64-bit RISC-V"
    assert extensions(arch)[:1] == ["i"], f"{program.path}: its base is not RV64I: {arch}"


def test_needs_nothing_beyond_rv64gc(program, elf):
    arch = architecture(program, elf)
    beyond = [extension for extension in extensions(arch) if extension not in RV64GC]
    assert not beyond, f"{program.path}: needs {', '.join(beyond)}, beyond RV64GC: {arch}"
