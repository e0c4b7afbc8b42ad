"""What a Linux target's program needs at load time, read with pyelftools:
nothing, neither a library nor a loader, as a static program.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/links_linux.py \
      --build build/default [--target linux-x86_64]
"""

import programs
from programs import elf, program  # noqa: F401 (fixtures)


def pytest_generate_tests(metafunc):
    programs.parametrize(metafunc, "Linux target", programs.of_system("Linux"))


def test_needs_no_library(program, elf):
    assert programs.needed(elf) == [], f"{program.path} needs {programs.needed(elf)}, not []"


def test_needs_no_loader(program, elf):
    assert programs.interpreter(elf) is None, \
        f"{program.path} needs the loader {programs.interpreter(elf)}, though it needs no library"
