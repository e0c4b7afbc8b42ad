"""What the checks of a target's program share: which targets a file checks,
the program each one reads, and the readers of its two formats.

A file of checks of one kind of program (the Linux programs, the Windows
ones, the RISC-V ones) takes the fixture `program`, and says which targets
it is for by a hook of its own:

    def pytest_generate_tests(metafunc):
        programs.parametrize(metafunc, "Windows target", programs.of_system("Windows"))

The program is the one that ships: in a release, the one its archive holds,
as release.archives unpacked it into shipped/ (the fixture `shipped`); in
any other tree, the one its tree linked.
"""

import json
import os
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path

import pytest

import conftest
from conftest import unavailable

SOURCE = Path(__file__).resolve().parents[2]


@dataclass(frozen=True)
class Program:
    """A target's program, where the check reads it."""
    target: conftest.Target
    path: Path


def of_system(system):
    return lambda target: target.system == system


def parametrize(metafunc, what, keep):
    """Runs each test that takes `program` once for each target of the run
    that `keep` keeps; a run on none of them is a mistake, said as such."""
    if "program" not in metafunc.fixturenames:
        return
    targets = [target for target in conftest.targets_of(metafunc.config) if keep(target)]
    if not targets:
        raise pytest.UsageError(f"{metafunc.config.getoption('--build')}: no {what} among "
                                f"the targets to check, which {metafunc.module.__name__} checks")
    metafunc.parametrize("program", targets, ids=[target.name for target in targets],
                         indirect=True)


def shipped(build, target):
    """In a release tree `build`, the folder of the archive of `target`, as
    release.archives unpacked it; None in any other tree."""
    manifest = build / "release.json"
    if not manifest.is_file():
        return None
    release = json.loads(manifest.read_text(encoding="utf-8"))
    return build / "shipped" / f"{release['project']}-{release['version']}-{target.name}"


def where(build, target):
    """The program of `target` that the checks read in the tree `build`."""
    folder = shipped(build, target)
    if folder is None:
        return target.program
    return Path(os.path.normpath(folder / target.manifest["installed"]))


@pytest.fixture
def program(request, build):
    target = request.param
    path = where(build, target)
    if not path.is_file():
        pytest.fail(f"no {path}: in a release, release.archives unpacks the archives there",
                    pytrace=False)
    return Program(target=target, path=path)


@contextmanager
def read_elf(path):
    """The ELF file `path`, open in pyelftools' reader."""
    try:
        from elftools.elf.elffile import ELFFile
    except ImportError:
        unavailable("reading an ELF program needs Python's elftools (python3-pyelftools)")
    with path.open("rb") as opened:
        yield ELFFile(opened)


@pytest.fixture
def elf(program):
    """The program, open in pyelftools' reader."""
    with read_elf(program.path) as read:
        yield read


@pytest.fixture
def pe(program):
    """The program, read by pefile."""
    try:
        import pefile
    except ImportError:
        unavailable("reading a Windows program needs Python's pefile (python3-pefile)")
    image = pefile.PE(str(program.path))
    yield image
    image.close()


def dynamic(elf):
    """The values of an ELF program's dynamic section by tag, each tag's in
    order; none for a program without one."""
    section = elf.get_section_by_name(".dynamic")
    found = {}
    for tag in section.iter_tags() if section is not None else ():
        found.setdefault(tag.entry.d_tag, []).append(tag.entry.d_val)
    return found


def needed(elf):
    """The libraries an ELF program names to be loaded with it."""
    section = elf.get_section_by_name(".dynamic")
    if section is None:
        return []
    return [tag.needed for tag in section.iter_tags() if tag.entry.d_tag == "DT_NEEDED"]


def interpreter(elf):
    """The loader an ELF program names, or None."""
    for segment in elf.iter_segments():
        if segment["p_type"] == "PT_INTERP":
            return segment.get_interp_name()
    return None


def strings(data, shortest=4):
    """The runs of printable ASCII in `data`, as strings(1) finds them."""
    found, run = [], bytearray()
    for byte in data:
        if 0x20 <= byte < 0x7f or byte == 0x09:
            run.append(byte)
            continue
        if len(run) >= shortest:
            found.append(run.decode("ascii"))
        run.clear()
    if len(run) >= shortest:
        found.append(run.decode("ascii"))
    return found
