"""What a link took, from the GNU linker's map of it (-Wl,-Map): each
object and archive member, in the order the link loaded them. Reads the
map and the first bytes of each archive it names; writes nothing.

The archive members come first in a map, each at the start of a line as
archive(member), under "Archive member included to satisfy reference by
file (symbol)"; every input file, archive or object, is then on a
"LOAD file" line. The map is read whole, as the linker wrote it."""

import os
import re
from dataclasses import dataclass
from pathlib import Path, PurePath

from . import Failure

# An archive's first bytes: a regular archive's, or a thin one's.
_ARCHIVE_MAGIC = (b"!<arch>\n", b"!<thin>\n")
# The program's own objects, which CMake names relative to where the
# generator runs the link (the tree's top under Ninja, the target's folder
# under make); every file of a toolchain is named absolutely.
_OWN_OBJECT = re.compile(r"(^|/)CMakeFiles/[^/]+\.dir/")
# The linker's own entries, which are no file ("linker stubs", "dll stuff").
_PSEUDO = re.compile(r"[^./]+( [^./]+)*")


@dataclass(frozen=True)
class Linked:
    """A file the link took: an object, or an archive with the members taken."""
    path: Path                  # absolute, normalized
    members: tuple = ()         # an archive's members, in the map's order; () for an object


@dataclass(frozen=True)
class LinkMap:
    path: Path                  # the map
    tree: Path                  # the program's build tree
    files: tuple                # Linked, in LOAD order: no object of the tree, no archive
                                # searched that gave nothing
    loads: tuple                # every LOAD line's name, as the map gives it


def _text(map_path):
    try:
        with open(map_path, encoding="utf-8", errors="surrogateescape", newline="") as file:
            return file.read()
    except FileNotFoundError:
        raise Failure(f"no link map {map_path}: the program's link writes it (-Wl,-Map)") from None
    except OSError as error:
        raise Failure(f"cannot read the link map {map_path}: {error}") from error


def _absolute(name, tree):
    """`name` from the map as an absolute, normalized path, a relative one
    taken from the tree, as cmake_path(ABSOLUTE_PATH ... NORMALIZE) does."""
    return Path(os.path.normpath(os.path.join(tree, name)))


def _members(text, map_path, tree):
    """The members taken of each archive, by its absolute path, in the map's order."""
    end = text.find("\nMemory Configuration")
    if end == -1:
        raise Failure(f"{map_path} is not a GNU linker map: no 'Memory Configuration'")
    pulled = {}
    found = re.search(r"Archive member included[^\n]*\n(.*)", text[:end], re.DOTALL)
    if not found:
        return pulled
    # The list ends at the next heading, after an empty line.
    section = re.split(r"\n\n[A-Z]", found.group(1), maxsplit=1)[0]
    for line in section.split("\n"):
        # What it was taken for follows, on the line or indented below.
        entry = re.match(r"([^(]+)\(([^)]+)\)", line)
        if line and line[0] != " " and entry:
            archive = _absolute(entry.group(1), tree)
            pulled.setdefault(archive, []).append(entry.group(2))
    return pulled


def _loads(text):
    return re.findall(r"\nLOAD ([^\n]+)", text)


def _exists(file, name, map_path):
    """Whether the LOAD line's `file` is a file: False for one of the
    linker's own entries; a name that is neither fails."""
    if file.exists():
        return True
    if _PSEUDO.fullmatch(name):
        return False
    raise Failure(f"{map_path} names {name}, which is no file")


def read(map_path, tree):
    """The files the link whose map is `map_path` took, besides the objects of
    `tree`, the program's own build tree."""
    map_path = Path(map_path)
    tree = Path(os.path.abspath(tree))
    text = _text(map_path)
    pulled = _members(text, map_path, tree)
    loads = _loads(text)
    files = []
    taken = set()
    for name in loads:
        if not os.path.isabs(name) and _OWN_OBJECT.search(name):
            continue
        file = _absolute(name, tree)
        if not _exists(file, name, map_path):
            continue
        if PurePath(file).is_relative_to(tree) or file in taken:
            continue
        with open(file, "rb") as opened:
            magic = opened.read(8)
        members = ()
        if magic in _ARCHIVE_MAGIC:
            members = tuple(pulled.get(file, ()))
            if not members:
                continue  # searched, but nothing taken
        files.append(Linked(file, members))
        taken.add(file)
    if not files:
        raise Failure(f"{map_path} names no file of the toolchain: is it the map of a link?")
    return LinkMap(path=map_path, tree=tree, files=tuple(files), loads=tuple(loads))


def loaded(map_path, tree):
    """Every file that a LOAD line of the map names, in the map's order and
    each once: an absolute name as the map gives it (not normalized, so
    that each folder on the way is the one the linker went through), a
    relative one (the tree's own objects) joined to `tree`. The linker's
    own entries, which are no file, are left out; archives searched for
    nothing are in."""
    map_path = Path(map_path)
    tree = Path(os.path.abspath(tree))
    files = []
    for name in _loads(_text(map_path)):
        file = Path(name) if os.path.isabs(name) else tree / name
        if _exists(file, name, map_path) and file not in files:
            files.append(file)
    return files
