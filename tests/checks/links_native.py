"""What this tree's own program needs at load time, read with pyelftools:
built against the machine's C library, it needs that library alone (and so
the loader that comes with it). src/CMakeLists.txt puts it at the top of the
tree, as `hello`.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/links_native.py \
      --build build/default
"""

import pytest

import programs


@pytest.fixture
def native(build):
    path = build / "hello"
    if not path.is_file():
        pytest.fail(f"no {path}: build the tree first", pytrace=False)
    return path


@pytest.fixture
def elf(native):
    with programs.read_elf(native) as read:
        yield read


def test_needs_the_c_library_alone(native, elf):
    assert sorted(programs.needed(elf)) == ["libc.so.6"], \
        f"{native} needs {sorted(programs.needed(elf))}, not ['libc.so.6']"
