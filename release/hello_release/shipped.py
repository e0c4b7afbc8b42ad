"""What the release's stages hand one another of the packages they ship:
the packages' name and revision, which the packages stage builds under and
the build information names, and the record of each .deb and .rpm made
(PackageFile), which the signing, the bill and the apt and dnf
repositories read. Reads and writes nothing."""

from dataclasses import dataclass
from pathlib import Path

# Not hello: packages.py says why.
NAME = "hello-static"
# The packaging's own revision of each version: 1, until the same version is
# packaged again.
REVISION = 1


@dataclass(frozen=True)
class PackageFile:
    """A .deb or .rpm package of the release, as the packages stage made it."""
    file: Path
    format: str                 # deb or rpm
    name: str                   # hello-static
    version: str                # as its package manager gives it: 1.3.0-1
    arch: str                   # its package manager's architecture
    target: str                 # the target whose program it holds
    path: str                   # the program's path in it: usr/bin/hello
