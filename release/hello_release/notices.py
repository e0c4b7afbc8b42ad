"""Writes a program's notices and its components record, once it is linked.

THIRD-PARTY-NOTICES holds the copyright and licence texts of every
third-party component that the program's link map names, each as its
package installed it; the components record (hello-components.json) holds
those components as JSON, for the bills of materials and the packages.
Reads the link map, dpkg's database, the copyright files and os-release
(components.py says how); writes those two files.
  python3 -m hello_release notices --map hello.map --tree dir --title text
          --notices file --record file [--dpkg-query dpkg-query]"""

from dataclasses import replace
from pathlib import Path

from . import Failure, components, copyrights, dpkg
from .text import wrap

RULE = "-" * 72

PREAMBLE = """\
Besides its own code, under the licence in LICENSE, this program holds code
of the components below, linked into it. Each one's notice follows: the
copyright and licence texts of the package that installed it on the machine
that built the program, as they stand there.
"""


def _read(path):
    # Each text as it stands, byte for byte.
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
        return file.read()


def _write(path, text):
    try:
        with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as file:
            file.write(text)
    except OSError as error:
        raise Failure(f"cannot write {path}: {error}") from error


def paragraph(linked):
    """The paragraph below a component's heading: what it is, which
    packages it came from, and what of it was linked."""
    component = linked.component
    words = f"{component.summary}."
    for package in component.packages:
        if package.arch == "source":
            words += f" Built here from the source package {package.name} {package.version}."
        else:
            words += (f" From the package {package.name} {package.version} ({package.arch}), "
                      f"source package {component.source}.")
    if component.license != component.declared:
        words += (f" Its packages declare {component.declared}; what this program links of it "
                  f"is under {component.license}, as its copyright file gives for the source "
                  f"files that it was made from.")
    words += " Linked into this program: " + " ".join(linked.files)
    return wrap(words.split(" ")) + "\n"


def notices(title, found):
    """The text of THIRD-PARTY-NOTICES, headed `title`, for the components `found`."""
    contents = ""
    sections = ""
    for linked in found:
        heading = components.heading(linked.component)
        contents += f"    {heading}\n"
        sections += f"\n{RULE}\nNotice for {heading}\n{RULE}\n\n{paragraph(linked)}"
        for text in linked.texts:
            sections += f"\n{text.label}:\n\n{_read(text.path)}"
    return f"{title}\n\n{PREAMBLE}\n{contents}{sections}"


def record(found, dpkg_query=dpkg.DPKG_QUERY):
    """The components record of the components `found`, each with the
    holders of the copyright in what was linked of it."""
    distribution = components.distribution()
    return components.Record(namespace=distribution.id, distribution=distribution,
                             components=tuple(replace(linked.component, holders=copyrights.holders(
                                 linked.component, linked.copyrights)) for linked in found),
                             dpkg_version=dpkg.version("dpkg", dpkg_query))


def write(map_path, tree, title, notices_path, record_path, dpkg_query=dpkg.DPKG_QUERY,
          **roots):
    """Writes the notices and the components record of the program whose
    link map is `map_path`, built in `tree`. `roots` are components.gather's
    folders, for a test."""
    found = components.gather(map_path, tree, dpkg_query, **roots)
    text = notices(title, found)
    data = components.record_json(record(found, dpkg_query))
    _write(notices_path, text)
    _write(record_path, data)


def add_arguments(parser):
    parser.add_argument("--map", required=True, type=Path, help="the program's link map")
    parser.add_argument("--tree", required=True, type=Path, help="the program's build tree")
    parser.add_argument("--title", required=True, help="the notices' first line")
    parser.add_argument("--notices", required=True, type=Path, help="THIRD-PARTY-NOTICES to write")
    parser.add_argument("--record", required=True, type=Path,
                        help="the components record to write (hello-components.json)")
    parser.add_argument("--dpkg-query", default=dpkg.DPKG_QUERY,
                        help="dpkg-query, the package database's (default: found on PATH)")


def run(args):
    write(args.map, args.tree, args.title, args.notices, args.record, args.dpkg_query)
