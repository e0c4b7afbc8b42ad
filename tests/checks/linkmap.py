"""The notices check's own reading of a link: which files the GNU linker's
map says the link took, which package installed each, and so which
component, at which version, with which texts its notice must hold. It
shares no code with the release program that writes the notices, so that
the check does not agree with it by construction.

A map opens with the archive members the link took, each at the start of a
line as archive(member), with what it was taken for after it; the sections
"Memory Configuration" and "Linker script and memory map" follow, the
latter naming every input file, archive or object, on a "LOAD file" line.
Names are as the link gave them, relative to the folder it ran in (the
program's tree) or absolute.
"""

import hashlib
import json
import os
import re
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from conftest import run

ARCHIVE_MAGICS = (b"!<arch>\n", b"!<thin>\n")
COMMON_LICENSES = Path("/usr/share/common-licenses")


@dataclass(frozen=True)
class Linked:
    """A file of the toolchain that the link took, with the members it took
    of an archive."""
    path: Path
    members: tuple = ()

    def named(self):
        """How a notice names it: file, or archive(member member...)."""
        if not self.members:
            return self.path.name
        return f"{self.path.name}({' '.join(sorted(self.members))})"


@dataclass
class Component:
    """A component of the program: what of it was linked, and the files
    whose texts its notice holds in full."""
    name: str
    version: str                                # upstream, without epoch or revision
    files: list = field(default_factory=list)   # Linked
    texts: list = field(default_factory=list)   # Path, each once


def _fail(message):
    pytest.fail(message, pytrace=False)


def _absolute(name, tree):
    return Path(os.path.normpath(Path(tree) / name))


def linked(map_path, tree):
    """The files the link of `map_path`, run in `tree`, took, in the order
    the map loads them: objects of the tree itself are left out, and so are
    archives the link searched and took nothing of."""
    map_path = Path(map_path)
    if not map_path.is_file():
        _fail(f"no link map {map_path}")
    lines = map_path.read_text(encoding="utf-8", errors="replace").splitlines()
    if "Memory Configuration" not in lines:
        _fail(f"{map_path} is not a GNU linker map: no 'Memory Configuration'")
    head = lines[:lines.index("Memory Configuration")]

    # archive(member) at the start of a line, until the next heading: a
    # line after a blank one that starts with a capital letter and names
    # no file (make's link names CMakeFiles/hello.dir/objects.a(...) there).
    pulled = {}
    starts = [at for at, line in enumerate(head) if line.startswith("Archive member included")]
    if starts:
        previous = ""
        for line in head[starts[0] + 1:]:
            if previous == "" and line[:1].isupper() and "(" not in line and "/" not in line:
                break
            previous = line
            if not line or line[0].isspace() or "(" not in line:
                continue
            archive, _, rest = line.partition("(")
            member = rest.partition(")")[0]
            pulled.setdefault(_absolute(archive, tree), []).append(member)

    tree = Path(os.path.normpath(tree))
    files = []
    for line in lines:
        if not line.startswith("LOAD "):
            continue
        name = line[len("LOAD "):]
        # The program's own objects, named relative to where the link runs.
        if not os.path.isabs(name) and "CMakeFiles" in Path(name).parts[:-1]:
            continue
        path = _absolute(name, tree)
        if not path.exists():
            if "." not in name and "/" not in name:
                continue    # the linker's own ("linker stubs", "dll stuff")
            _fail(f"{map_path} names {name}, which is no file")
        if path.is_relative_to(tree) or any(file.path == path for file in files):
            continue
        with path.open("rb") as opened:
            archive = opened.read(8) in ARCHIVE_MAGICS
        members = tuple(pulled.get(path, ()))
        if archive and not members:
            continue        # searched, but nothing taken
        files.append(Linked(path=path, members=members))
    if not files:
        _fail(f"{map_path} names no file of the toolchain: is it the map of a link?")
    return files


def _installed_by(path, dpkg_query):
    """The package that installed `path`, as the package database holds
    paths as installed: a file reached through a symbolic link is found by
    its real path. None where no package did."""
    for candidate in dict.fromkeys((str(path), os.path.realpath(path))):
        done = run([dpkg_query, "--search", candidate], check=False)
        if done.returncode != 0:
            continue
        # "package[:arch][, package...]: path", after any diversion.
        for line in done.stdout.decode().splitlines():
            if line.startswith("diversion "):
                continue
            packages, colon, found = line.rpartition(": ")
            if colon and found == candidate and packages:
                return packages.split(", ")[0]
    return None


def _shown(dpkg_query, package, field_name):
    done = run([dpkg_query, "--show", f"--showformat=${{{field_name}}}", package])
    value = done.stdout.decode().strip()
    if not value:
        _fail(f"{dpkg_query} --show gives no {field_name} for {package}")
    return value


def _upstream(version):
    """A Debian version's upstream part: no epoch, no Debian revision."""
    epoch, colon, rest = version.partition(":")
    if colon and epoch.isdigit():
        version = rest
    return version.rpartition("-")[0] or version


def _component_of(source):
    """Which component a source package is, in this check's own words, and
    the common licence its copyright file refers to: musl's, GCC's (its own
    source packages and Debian's cross compilers', whose copyright file
    refers to the GPL), or mingw-w64's."""
    if source == "musl":
        return "musl", None
    if source == "gcc-mingw-w64" or re.fullmatch(r"gcc-[0-9.]+(-cross(-ports)?)?", source):
        return "gcc", COMMON_LICENSES / "GPL-3"
    if source == "mingw-w64":
        return "mingw-w64", None
    return None, None


def components(map_path, tree, dpkg_query):
    """The components of the program that the link of `map_path`, run in
    `tree`, took files of, by name, asking `dpkg_query` which package
    installed each file. A file no package installed is a source package's
    built here when the source-package.json beside it lists it with its
    SHA-256."""
    found = {}
    for file in linked(map_path, tree):
        package = _installed_by(file.path, dpkg_query)
        if package:
            source = _shown(dpkg_query, package, "source:Package")
            version = _shown(dpkg_query, package, "Version")
            copyright_file = Path("/usr/share/doc") / package.partition(":")[0] / "copyright"
        else:
            record_path = file.path.parent / "source-package.json"
            if not record_path.is_file():
                _fail(f"the program links {file.path}, which no package installed, "
                                     f"and no {record_path} says which source package built it")
            record = json.loads(record_path.read_text(encoding="utf-8"))
            digest = hashlib.sha256(file.path.read_bytes()).hexdigest()
            if record.get("files", {}).get(file.path.name) != digest:
                _fail(f"the program links {file.path}, which no package installed, "
                                     f"and {record_path} does not list it with its SHA-256")
            source, version = record["package"], record["version"]
            copyright_file = Path(record["copyright"])
        name, common = _component_of(source)
        if name is None:
            _fail(f"the program links {file.path}, of the source package {source}, "
                                 "which this check does not know")
        if not copyright_file.is_file():
            _fail(f"{name}, linked from {file.path}, has no copyright file "
                                 f"{copyright_file}")
        component = found.setdefault(name, Component(name=name, version=_upstream(version)))
        component.files.append(file)
        for text in (copyright_file.resolve(), common):
            if text is not None and text not in component.texts:
                component.texts.append(text)
    return found
