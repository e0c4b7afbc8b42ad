"""The published tree: published/ in the release folder, what a maintainer
uploads to a static web host. Each address that the release gives its users
is a file or a folder of published/<host>/<path>, so that the folder of a
host, served as that host's root, answers every address. Reads the release's
files, each with the address it is served at (release.py says which);
writes each as a hard link to it (a copy where the file system refuses
one), and the newest-version file, the one file of its own, whose text it
is given.

A later release's tree goes over this one: its downloads are in a folder of
their own version, the repositories' pools keep the earlier packages, and
the indexes and the newest-version file are the later release's."""

import os
import shutil
from pathlib import Path
from urllib.parse import urlsplit

from . import Failure

FOLDER = "published"


def place(root, url):
    """Where the address `url` is in the tree at `root`: <host>/<path>."""
    parts = urlsplit(url)
    segments = [segment for segment in parts.path.split("/") if segment]
    if (parts.scheme not in ("http", "https") or not parts.hostname or "@" in parts.netloc
            or parts.query or parts.fragment or {".", ".."} & set(segments)):
        raise Failure(f"{url} is not a web address of a file or folder (http:// or https://, "
                      "a host, a path): set HELLO_DOWNLOAD_URL and HELLO_REPOSITORY_URL so")
    return Path(root, parts.netloc.lower(), *segments)


def _link(source, target):
    target = Path(target)
    target.parent.mkdir(parents=True, exist_ok=True)
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def write(out, served, latest):
    """Lays out the tree in `out`/published: each file or folder of
    `served`, {address: Path}, at its address, and `latest`, (address,
    text), the newest-version file; returns the tree's folder."""
    root = Path(out) / FOLDER
    shutil.rmtree(root, ignore_errors=True)
    for url, source in sorted(served.items()):
        target = place(root, url)
        if target.exists():
            raise Failure(f"{url} is the address of two files of the release")
        if source.is_dir():
            shutil.copytree(source, target, copy_function=_link)
        else:
            _link(source, target)
    url, text = latest
    target = place(root, url)
    if target.exists():
        raise Failure(f"{url}, the newest-version file's address, is a file of the release")
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(text, encoding="utf-8")
    target.chmod(0o644)
    return root
