"""hello's makers: the holder of the copyright in LICENSE, and the address
they are reached at. The bills name them as hello's authors, supplier and
the makers of its programs, the packages as their maintainer, the
installers and the winget manifests as their manufacturer and publisher.
Reads LICENSE; writes nothing."""

import re
from pathlib import Path

from . import Failure

# The address that the maintainers' commits carry.
CONTACT_EMAIL = "maintainers@users.noreply.c-seed-d9744540.example"
LICENSE_FILE = Path(__file__).resolve().parents[2] / "LICENSE"


def copyright_line(license_file=LICENSE_FILE):
    """The Copyright line of LICENSE, which names hello's makers."""
    try:
        with open(license_file, encoding="utf-8") as file:
            lines = file.read().splitlines()
    except OSError as error:
        raise Failure(f"cannot read {license_file}: {error}") from error
    for line in lines:
        if line.startswith("Copyright "):
            return line
    raise Failure(f"{license_file} has no Copyright line: it names the holder that the bills "
                  "name as hello's maker")


def holder(license_file=LICENSE_FILE):
    """hello's makers: the holder of the copyright in LICENSE."""
    return re.sub(r"^Copyright (\([cC]\) )?[-0-9, ]* ", "", copyright_line(license_file))
