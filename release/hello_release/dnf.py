"""The dnf repository: rpm/ in the release folder, for the repository file
hello.repo. Reads the signed .rpm packages; writes rpm/ with them,
rpm/repodata/ made by createrepo_c at the release's time, with
repomd.xml's detached signature repomd.xml.asc and the public key
repomd.xml.key; and hello.repo beside the release's other files.

Packages already in rpm/ stay and are listed too, so that a folder can hold
more than one version (the tests publish a second one so)."""

import configparser
import io
import os
import shutil
from pathlib import Path

from . import Failure, run

FOLDER = "rpm"
REPO_FILE = "hello.repo"


def write(folder, rpms, key, epoch, tools):
    """Adds `rpms` to the repository in `folder`, and writes its metadata and
    the metadata's signature, signed by the Signer `key`."""
    if not tools.createrepo_c:
        raise Failure("a signed release makes its dnf repository with createrepo_c: "
                      "apt-get install createrepo-c")
    folder.mkdir(parents=True, exist_ok=True)
    for rpm in rpms:
        shutil.copyfile(rpm, folder / rpm.name)
    # The metadata names each package's time as its file's: the release's.
    for rpm in folder.glob("*.rpm"):
        os.utime(rpm, (epoch, epoch))
    shutil.rmtree(folder / "repodata", ignore_errors=True)
    # No sqlite databases, which are not the same bytes twice; dnf reads
    # the XML.
    command = [tools.createrepo_c, "--quiet", "--no-database", "--revision", str(epoch),
               "--set-timestamp-to-revision", "--workers", "1", str(folder)]
    run(command, timeout=300, env={"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C"})
    repodata = folder / "repodata"
    key.detach(repodata / "repomd.xml", repodata / "repomd.xml.asc")
    key.export(repodata / "repomd.xml.key", armour=True)


def address(url):
    """Where the repository is, below the repositories' address `url`."""
    return f"{url.rstrip('/')}/{FOLDER}"


def repo_file(out, url):
    """Writes hello.repo, dnf's file of the repository at `url`/rpm, each
    package and the metadata checked against its key; returns its path."""
    base = address(url)
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    config["hello"] = {"name": "hello", "baseurl": base, "enabled": "1", "gpgcheck": "1",
                       "repo_gpgcheck": "1", "gpgkey": f"{base}/repodata/repomd.xml.key",
                       # A repository that cannot be read or checked is an
                       # error, not a reason to go on without it.
                       "skip_if_unavailable": "False"}
    text = io.StringIO()
    config.write(text, space_around_delimiters=False)
    path = Path(out) / REPO_FILE
    path.write_text(text.getvalue().rstrip("\n") + "\n", encoding="utf-8")
    return path
