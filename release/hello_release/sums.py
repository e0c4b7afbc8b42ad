"""The sums file: <project>-<version>-sha256sums.txt in the release folder,
one line of sha256sum's format for each file given, in name order. Reads
those files; writes the sums file."""

import hashlib


def digest(path, algorithm="sha256"):
    """The hex digest of the file at `path`."""
    hashed = hashlib.new(algorithm)
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            hashed.update(block)
    return hashed.hexdigest()


def write(path, files):
    """Writes the sums of `files` (Paths in the sums file's folder) to `path`."""
    lines = [f"{digest(file)}  {file.name}\n" for file in sorted(files, key=lambda file: file.name)]
    path.write_text("".join(lines), encoding="utf-8")
