"""The downloads: each target's tree installed, stripped, into a folder named
as its archive under the release's stage, then packed; and the source
archive. Reads the targets' trees and, for the source archive, the git
checkout; writes <stage>/<project>-<version>-<target>/ and, into the
release folder, <project>-<version>-<target>.tar.gz or .zip and
<project>-<version>.tar.gz.

How each comes out the same bytes, whoever builds it: every folder is made
0755 and every member dated with the release's time; GNU tar packs a
tarball in name order, owned by 0/0, and gzip -n compresses it with no
name or time of its own; Info-ZIP's zip -X packs a zip from the same sorted
list, with no owner ids and its DOS times in UTC. The source archive is
what git archive gives for the commit, whatever the user's git settings."""

import os
from dataclasses import dataclass
from pathlib import Path

from . import Failure, run


@dataclass(frozen=True)
class Download:
    """A target's download: its folder in the stage, its archive, and the
    program as its download holds it."""
    target: str
    folder: Path                # <stage>/<project>-<version>-<target>
    archive: Path               # in the release folder
    path: str                   # the program's path in the folder: bin/hello, hello.exe
    program: Path               # the program in the folder


def _members(stage, folder):
    """The folder and everything in it, relative to the stage, in name order."""
    members = [folder.name]
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            members.append(os.path.relpath(os.path.join(root, name), stage))
    return sorted(members)


def _settle(stage, members, epoch):
    """Folders 0755 and every member dated `epoch`; a symbolic link itself."""
    for member in members:
        path = stage / member
        if path.is_dir() and not path.is_symlink():
            path.chmod(0o755)
        os.utime(path, (epoch, epoch), follow_symlinks=False)


def pack(release, target, sign=None):
    """Installs `target`'s tree into its folder of the stage and packs it;
    `sign(target, folder)`, where given, signs a Windows program in its
    folder before that."""
    folder = release.stage / f"{release.project}-{release.version}-{target.name}"
    run([release.tools.cmake, "--install", str(target.tree), "--prefix", str(folder), "--strip"],
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    path = os.path.normpath(target.installed)
    if sign and target.system == "Windows":
        sign(target, folder)
    archive = release.out / f"{folder.name}.{target.archive}"
    stage = release.stage
    members = _members(stage, folder)
    _settle(stage, members, release.epoch)
    if target.archive == "tar.gz":
        _gzipped([release.tools.tar, "--create", "--sort=name", "--format=ustar", "--owner=0",
                  "--group=0", "--numeric-owner", f"--mtime=@{release.epoch}", "--file=-",
                  folder.name], stage, release.tools.gzip, archive)
    elif target.archive == "zip":
        listed = "".join(member + ("/" if (stage / member).is_dir() else "") + "\n"
                         for member in members)
        run([release.tools.zip, "-X", "-9", "-q", str(archive), "-@"], cwd=stage,
            input=listed.encode(), env=dict(os.environ, TZ="UTC"))
    else:
        raise Failure(f"the {target.name} record's archive is '{target.archive}', "
                      "neither tar.gz nor zip")
    return Download(target=target.name, folder=folder, archive=archive, path=path,
                    program=folder / path)


def source_archive(release):
    """The commit's source, as <project>-<version>.tar.gz; None outside a git
    checkout, which cannot make it."""
    if not release.tools.git:
        return None
    archive = release.out / f"{release.project}-{release.version}.tar.gz"
    # The user's own settings must not change the bytes.
    _gzipped([release.tools.git, "-c", "core.autocrlf=false", "-c", "core.eol=lf", "-c",
              "tar.umask=0002", "archive", "--format=tar",
              f"--prefix={release.project}-{release.version}/", "HEAD"],
             release.source, release.tools.gzip, archive)
    return archive


def _gzipped(command, cwd, gzip, archive):
    """What `command` writes, run in `cwd`, compressed by gzip -n -9 into
    `archive`: no name or time of gzip's own."""
    made = run(command, cwd=cwd).stdout
    with open(archive, "wb") as into:
        run([gzip, "-n", "-9"], input=made, stdout=into)
