"""The apt repository: apt/ in the release folder, laid out as apt expects,
for the sources file hello.sources. Reads the .deb packages; writes
apt/pool/main/h/<package>/ with them, and apt/dists/stable/ with
main/binary-<arch>/Packages (and .gz and .xz) for each architecture of the
packages in the pool, Release (made by apt-ftparchive, dated at the
release's time), its signature Release.gpg and InRelease, Release signed
in place; and hello.sources beside the release's other files.

Packages already in the pool stay and are listed too, so that a folder can
hold more than one version (the tests publish a second one so)."""

import gzip
import lzma
import os
import shutil
from email.utils import formatdate
from pathlib import Path

from debian import deb822

from . import Failure, run

FOLDER = "apt"
SOURCES = "hello.sources"
SUITE = "stable"
COMPONENT = "main"


def _apt_ftparchive(tools, args, cwd):
    if not tools.apt_ftparchive:
        raise Failure("a signed release makes its apt repository with apt-ftparchive: "
                      "apt-get install apt-utils")
    command = [tools.apt_ftparchive, *args]
    done = run(command, cwd=cwd, timeout=300,
               env={"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C"})
    return done.stdout.decode("utf-8")


def _indexes(folder, tools):
    """The pool's packages as apt-ftparchive lists them: {arch: [stanza]},
    each stanza's text, in the order of their files' names (its own order
    is the file system's)."""
    listing = _apt_ftparchive(tools, ["packages", "pool"], folder)
    by_arch = {}
    for paragraph in deb822.Packages.iter_paragraphs(listing, use_apt_pkg=False):
        by_arch.setdefault(paragraph["Architecture"], []).append(paragraph)
    if not by_arch:
        raise Failure(f"apt-ftparchive finds no .deb package in {folder / 'pool'}")
    return {arch: [paragraph.dump() for paragraph in
                   sorted(paragraphs, key=lambda paragraph: paragraph["Filename"])]
            for arch, paragraphs in by_arch.items()}


def write(folder, debs, key, epoch, tools):
    """Adds `debs` to the pool of the repository in `folder`, and writes its
    indexes and their signatures, signed by the Signer `key`."""
    for deb in debs:
        name = deb.name.split("_")[0]
        pool = folder / "pool" / COMPONENT / name[0] / name
        pool.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(deb, pool / deb.name)
    dist = folder / "dists" / SUITE
    shutil.rmtree(dist, ignore_errors=True)
    indexes = _indexes(folder, tools)
    for arch, stanzas in sorted(indexes.items()):
        binary = dist / COMPONENT / f"binary-{arch}"
        binary.mkdir(parents=True)
        text = "\n".join(stanzas).encode("utf-8")
        (binary / "Packages").write_bytes(text)
        # No name and no time in the gzip header; xz's is the same bytes
        # for the same data.
        (binary / "Packages.gz").write_bytes(gzip.compress(text, compresslevel=9, mtime=0))
        (binary / "Packages.xz").write_bytes(lzma.compress(text, preset=6))
    # apt-ftparchive dates Release by the clock, not by SOURCE_DATE_EPOCH.
    # No Valid-Until: the repository is signed once per release, and apt
    # refuses an expired Release (CONTRIBUTING.md, Releases, says why).
    settings = {"Origin": "hello", "Label": "hello", "Suite": SUITE, "Codename": SUITE,
                "Components": COMPONENT, "Architectures": " ".join(sorted(indexes)),
                "Description": "hello's releases", "Date": formatdate(epoch, usegmt=True)}
    options = [option for field, value in settings.items()
               for option in ("-o", f"APT::FTPArchive::Release::{field}={value}")]
    release = _apt_ftparchive(tools, [*options, "release", "."], dist)
    (dist / "Release").write_text(release, encoding="utf-8")
    key.clearsign(dist / "Release", dist / "InRelease")
    key.detach(dist / "Release", dist / "Release.gpg")


def address(url):
    """Where the repository is, below the repositories' address `url`."""
    return f"{url.rstrip('/')}/{FOLDER}"


def sources(out, url, keyring):
    """Writes hello.sources, apt's deb822 sources file of the repository at
    `url`/apt, trusted by the keyring file `keyring` alone; returns its
    path."""
    fields = deb822.Deb822()
    fields["Types"] = "deb"
    fields["URIs"] = address(url)
    fields["Suites"] = SUITE
    fields["Components"] = COMPONENT
    fields["Signed-By"] = keyring
    path = Path(out) / SOURCES
    path.write_text(fields.dump(), encoding="utf-8")
    return path
