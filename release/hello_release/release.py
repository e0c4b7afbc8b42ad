"""The release: reads the release tree's manifest (release.json, written by
cmake/release.cmake) and the targets' manifests it names, and makes every
file of the release in the release folder, in this order: the downloads
and the source archive (archives), the container image of the Linux
programs (image), the .deb and .rpm packages (packages), the Windows
installers (msi), the release's bill of materials (bom), the sums file
(sums), the build information, which the sums then list too (buildinfo),
and the winget and Scoop manifests, from the sums (manifests); then, with
a signing key, the signatures and the apt and dnf repositories (sign). With
a code-signing certificate, each Windows program is signed before its zip
is packed, and each installer once it is made (authenticode)."""

import os
import shutil
from pathlib import Path

from . import archives, authenticode, bom, buildinfo, image, manifest, manifests, msi, packages, sign, sums


def add_arguments(parser):
    parser.add_argument("--manifest", required=True, type=Path,
                        help="the release tree's release.json")


def _stale(release):
    """What an earlier run of the release left in the release folder."""
    out, name = release.out, release.project
    patterns = [f"{name}-*.tar.gz", f"{name}-*.zip", f"{name}-*.cdx.json",
                f"{name}-*-sha256sums.txt", f"{name}-*.buildinfo", f"{name}-*-oci.tar",
                f"{packages.NAME}*.deb", f"{packages.NAME}*.rpm", f"{name}-*.msi"]
    return sorted({path for pattern in patterns for path in out.glob(pattern)})


def _signing(release, code_signer):
    """What signs a Windows program in its download's folder: the program,
    then the download's own bill again, which names the program by its
    hashes, as the install wrote it."""
    def sign(target, folder):
        path = os.path.normpath(target.installed)
        code_signer.sign(folder / path)
        bom.write(folder / target.installed_bom, release.project, release.version, release.epoch,
                  release.license,
                  [bom.program(target.name, "", path, folder / path, target.components)])
    return sign


def make(release):
    # strip stamps a Windows program's header with this time, not the clock's.
    os.environ["SOURCE_DATE_EPOCH"] = str(release.epoch)
    if release.stage.exists():
        shutil.rmtree(release.stage)
    release.stage.mkdir(parents=True)
    for path in _stale(release):
        path.unlink()
    sign.stale(release)
    # What holds a Windows program holds it signed: its zip, its installer,
    # and so the sums and the bills; the installers are signed in turn.
    code_signer = authenticode.signer(release)
    code_sign = _signing(release, code_signer) if code_signer else None
    downloads = [archives.pack(release, target, code_sign) for target in release.targets]
    source = archives.source_archive(release)
    made_image = image.write(release)
    made = packages.make(release)
    sign.packages(release, made)
    installers = msi.make(release, downloads)
    if code_signer:
        for installer in installers:
            code_signer.sign(installer.file)
    programs = [bom.program(download.target, download.archive, download.path, download.program,
                            release.target(download.target).components)
                for download in downloads]
    bill = release.out / f"{release.project}-{release.version}.cdx.json"
    images = []
    if made_image:
        images.append(bom.image(made_image.file, made_image.digest, made_image.platforms))
    bom.write(bill, release.project, release.version, release.epoch, release.license, programs,
              made, images=images, installers=installers)
    listed = [download.archive for download in downloads] + [bill]
    if made_image:
        listed.append(made_image.file)
    listed += [package.file for package in made]
    listed += [installer.file for installer in installers]
    if source:
        listed.append(source)
    listed += sign.user_files(release)
    sums_file = release.out / f"{release.project}-{release.version}-sha256sums.txt"
    sums.write(sums_file, listed)
    buildinfo.write(release, sums_file)
    manifests.write(release, downloads, installers, sums_file, release.description)
    sign.publish(release, sums_file, made)


def run(args):
    make(manifest.read_release(args.manifest))
