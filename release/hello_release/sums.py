"""The sums file: <project>-<version>-sha256sums.txt in the release folder,
in sha256sum's text format (coreutils): a line for each file, its SHA-256
in hex, two spaces, its name, in name order. Its one writer and reader:
release.py writes it, the build information adds itself to it and reads
it, and the winget and Scoop manifests take their digests from it. Reads
the files it lists; writes the sums file."""

import hashlib
import string

from . import Failure

_HEX = frozenset(string.hexdigits.lower())


def digest(path, algorithm="sha256"):
    """The hex digest of the file at `path`."""
    hashed = hashlib.new(algorithm)
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            hashed.update(block)
    return hashed.hexdigest()


def _write(path, digests):
    lines = [f"{digests[name]}  {name}\n" for name in sorted(digests)]
    path.write_text("".join(lines), encoding="utf-8")


def write(path, files):
    """Writes the sums of `files` (Paths in the sums file's folder) to `path`."""
    _write(path, {file.name: digest(file) for file in files})


def read(path):
    """The sums file at `path`: each file's name with its SHA-256, in the
    file's order. A line that is not sha256sum's fails, naming it."""
    digests = {}
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError as error:
        raise Failure(f"cannot read the sums file {path}: {error}") from error
    for number, line in enumerate(lines, 1):
        digest, separator, name = line.partition("  ")
        if not separator or len(digest) != 64 or not set(digest) <= _HEX or not name:
            raise Failure(f"{path}:{number} is not a line of sha256sum's: {line}")
        digests[name] = digest
    return digests


def add(path, file):
    """Lists `file` in the sums file at `path`, in name order, in place of an
    earlier line for the same name."""
    digests = read(path)
    digests[file.name] = digest(file)
    _write(path, digests)
