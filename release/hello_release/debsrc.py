"""Turns apt's sources into sources of Debian's source packages: a copy of
a deb822 sources file (sources.list.d/*.sources) whose every entry has
Types: deb-src, for cmake/sources.cmake to fetch a source package from the
archives this machine installs from. Reads the sources file; writes the
copy.
  python3 -m hello_release deb-src --sources FILE --out FILE"""

from pathlib import Path

from debian import deb822

from . import Failure


def deb_src(text):
    """The deb822 sources `text` with each entry's Types deb-src, and the
    rest of each entry as it is."""
    entries = list(deb822.Deb822.iter_paragraphs(text.splitlines(keepends=True)))
    for entry in entries:
        if "Types" in entry:
            entry["Types"] = "deb-src"
    return "\n".join(entry.dump() for entry in entries)


def add_arguments(parser):
    parser.add_argument("--sources", required=True, type=Path, help="apt's sources file")
    parser.add_argument("--out", required=True, type=Path, help="the copy to write")


def run(args):
    try:
        text = args.sources.read_text(encoding="utf-8")
    except OSError as error:
        raise Failure(f"cannot read {args.sources}: {error}") from error
    args.out.write_text(deb_src(text), encoding="utf-8")
