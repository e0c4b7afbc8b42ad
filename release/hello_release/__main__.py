"""The entry point: `python3 -m hello_release <stage> [arguments]`, with this
folder's parent on PYTHONPATH, as CMake runs it. Each stage module that can
be run on its own gives `add_arguments(parser)` and `run(args)`; a Failure
is printed as one message, and the program exits 1."""

import argparse
import sys

from . import Failure



def _stages():
    from . import bom, debsrc, dsc, msi, notices, release
    return {"notices": notices, "bom": bom, "msi": msi, "release": release, "deb-src": debsrc,
            "dsc": dsc}


def main(argv=None):
    parser = argparse.ArgumentParser(prog="hello_release")
    commands = parser.add_subparsers(dest="stage", required=True)
    for name, module in _stages().items():
        module.add_arguments(commands.add_parser(name, help=module.__doc__.splitlines()[0]))
    args = parser.parse_args(argv)
    try:
        _stages()[args.stage].run(args)
    except Failure as failure:
        print(f"hello_release {args.stage}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
