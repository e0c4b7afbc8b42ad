"""Prints, as one JSON object, the fields of a Debian source package's .dsc
that dpkg's database keeps of a package, for a library built from that
source package (cmake/musl-source.cmake): its Maintainer and Homepage, each
an empty string where the .dsc has none. Reads the .dsc with python-debian,
which also takes it clearsigned; writes nothing.
  python3 -m hello_release dsc FILE"""

import json

from debian import deb822

from . import Failure

FIELDS = ("Maintainer", "Homepage")


def fields(path):
    """The .dsc at `path`'s FIELDS, by their names in small letters."""
    try:
        with open(path, encoding="utf-8") as file:
            dsc = deb822.Dsc(file)
    except (OSError, UnicodeDecodeError) as error:
        raise Failure(f"cannot read {path}: {error}") from error
    if "Source" not in dsc:
        raise Failure(f"{path} is no .dsc: it names no Source")
    return {name.lower(): dsc.get(name, "") for name in FIELDS}


def add_arguments(parser):
    parser.add_argument("dsc")


def run(args):
    print(json.dumps(fields(args.dsc), sort_keys=True))
