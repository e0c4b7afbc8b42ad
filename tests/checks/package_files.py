"""What the checks of the .deb and .rpm packages share: where a package and
the files of its program's archive are in a release tree, what the link map
says the program holds of the system's packages (read afresh, with
dpkg-query), and the checks of a compressed page and of a README's links.
"""

import gzip
import hashlib
import json
import os
import re
import struct
from dataclasses import dataclass
from pathlib import Path

import pytest
from debian import deb822

from conftest import run


@dataclass(frozen=True)
class Archive:
    """The files of a target's program archive, as the release unpacked it
    in its tree's shipped/ (the fixture `shipped` of release.archives)."""
    folder: Path
    program: Path
    man: Path
    bill: Path
    papers: Path                # share/doc/hello: README, LICENSE, notices, changelog


def archive(build, release, target):
    folder = build / "shipped" / f"hello-{release.version}-{target.name}"
    found = Archive(folder=folder, program=folder / target.manifest["installed"],
                    man=folder / "share/man/man1/hello.1",
                    bill=folder / "share/doc/hello/hello.cdx.json",
                    papers=folder / "share/doc/hello")
    for path in (found.program, found.man, found.bill):
        if not path.is_file():
            pytest.fail(f"no {path}: the release unpacks its archive there (release.archives)",
                        pytrace=False)
    return found


def unpacked(build, kind, arch):
    """Where a package is left unpacked, for the bill's check to read its
    program: tests/packages/<kind>.<arch>.unpacked of the tree."""
    return build / "tests" / "packages" / f"{kind}.{arch}.unpacked"


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


@dataclass(frozen=True)
class Linked:
    """A package that holds a file the link took."""
    package: str
    version: str
    architecture: str           # its own, or "source" for one built here
    source: str
    source_version: str
    built_using: str            # its own Built-Using, empty for most


def linked_packages(map_path):
    """The packages that hold each file the link map names on a LOAD line
    by an absolute path, each once, in name order: as dpkg-query gives
    them, or, for a file no package holds, the source package built here
    that the record beside it (source-package.json) names."""
    map_path = Path(map_path)
    if not map_path.is_file():
        pytest.fail(f"no link map {map_path}: the target's tree writes it", pytrace=False)
    loads = []
    for line in map_path.read_text(encoding="utf-8", errors="replace").splitlines():
        word, _, linked = line.partition(" ")
        if word == "LOAD" and linked.startswith("/"):
            loads.append(Path(linked))
    found = {}
    for linked in loads:
        real = linked.resolve()
        searched = run(["dpkg-query", "--search", real], check=False)
        if searched.returncode == 0:
            # "owner[, owner...]: path"; one owner is enough for a file.
            owners, _, _ = searched.stdout.decode().splitlines()[0].partition(": ")
            owner = owners.split(", ")[0]
            shown = run(["dpkg-query", "--show", "--showformat",
                         "Package: ${Package}\nVersion: ${Version}\nArchitecture: ${Architecture}\n"
                         "Source: ${source:Package}\n"
                         "Source-Version: ${source:Version}\nBuilt-Using: ${Built-Using}\n\n",
                         owner]).stdout.decode()
            for fields in deb822.Deb822.iter_paragraphs(shown.splitlines()):
                entry = Linked(package=fields["Package"], version=fields["Version"],
                               architecture=fields["Architecture"], source=fields["Source"], source_version=fields["Source-Version"],
                               built_using=fields.get("Built-Using", ""))
                found[entry.package] = entry
            continue
        record_path = real.parent / "source-package.json"
        if not record_path.is_file():
            pytest.fail(f"the program links {linked}, which no package holds and no source "
                        f"package built here claims", pytrace=False)
        record = json.loads(record_path.read_text(encoding="utf-8"))
        found[record["package"]] = Linked(package=record["package"], version=record["version"],
                                          architecture="source", source=record["package"],
                                          source_version=record["version"], built_using="")
    if not found:
        pytest.fail(f"{map_path} names no file of the system's that the link took", pytrace=False)
    return [found[name] for name in sorted(found)]


def gzip_9n(path):
    """The text of a page that gzip -9n compressed: no name and no time in
    its header (flags 0, time 0) and the most compression (extra flags 2)."""
    data = Path(path).read_bytes()
    magic, method, flags, mtime, extra = struct.unpack("<HBBIB", data[:9])
    assert (magic, method, flags, mtime, extra) == (0x8B1F, 8, 0, 0, 2), (
        f"{path} is not compressed by gzip -9n: its header is {data[:10].hex()}")
    return gzip.decompress(data)


# A Markdown link's target, up to its title or section: "](target#section)".
LINK = re.compile(r"\]\(([^)#]*)[^)]*\)")


def links_held(root, paper):
    """The links of `paper` (a path in the package) that name a file rather
    than a web address or a section, each checked to be a file the package
    unpacked under `root` holds: absolute ones from `root`, relative ones
    from the paper's folder. Returns the targets, for the test to name one."""
    text = (root / paper.lstrip("/")).read_text(encoding="utf-8")
    targets = []
    for target in LINK.findall(text):
        if not target or ":" in target.split("/")[0]:
            continue
        if target.startswith("/"):
            file = root / target.lstrip("/")
        else:
            file = Path(os.path.normpath(root / Path(paper.lstrip("/")).parent / target))
        assert file.is_file(), f"its {paper} links {target}, which the package does not hold"
        targets.append(target)
    return targets
