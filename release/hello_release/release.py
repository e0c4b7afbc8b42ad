"""The release: reads the release tree's manifest (release.json, written by
cmake/release.cmake) and the targets' manifests it names, and makes every
file of the release in the release folder, in this order: the downloads
and the source archive (archives), the container image of the Linux
programs (image), the .deb and .rpm packages (packages), the Windows
installers (msi), the release's bill of materials (bom), the sums file
(sums), the build information, which the sums then list too (buildinfo),
and the winget and Scoop manifests, from the sums (manifests). With a
signing key (keyring), it first checks that the READMEs name that key,
signs the .rpm packages once they are made (sign), writes the public key
and the files that add the repositories to apt and dnf before the sums,
and at the end signs the sums (sign) and makes the apt and dnf
repositories (apt, dnf). With a code-signing
certificate, each Windows program is signed before its zip is packed, and
each installer once it is made (authenticode). Last, it lays out the tree
to upload to the web host (published): the sums file, its signature, each
file it lists and the manifests at the download address, the repositories
at theirs.

Each stage imports none of the others: what two share is in a module
below them (maker, licences, copyrights, shipped, sums, keyring, run()),
and only this one calls them, in this order."""

import os
import shutil
from pathlib import Path

from . import (apt, archives, authenticode, bom, buildinfo, dnf, image, keyring, manifest, manifests, msi,
               packages, published, shipped, sign, sums)

# What the release's one line says the repositories' address is, unless
# the release option HELLO_REPOSITORY_URL gives the real one.
PLACEHOLDER_URL = "https://hello.invalid/packages"


def add_arguments(parser):
    parser.add_argument("--manifest", required=True, type=Path,
                        help="the release tree's release.json")


def _stale(release):
    """What an earlier run of the release left in the release folder."""
    out, name = release.out, release.project
    patterns = [f"{name}-*.tar.gz", f"{name}-*.zip", f"{name}-*.cdx.json",
                f"{name}-*-sha256sums.txt", f"{name}-*.buildinfo", f"{name}-*-oci.tar",
                f"{shipped.NAME}*.deb", f"{shipped.NAME}*.rpm", f"{name}-*.msi"]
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


def stale_signed(release):
    """What a signed release wrote that this one may not: the signatures,
    the public key, and the repositories with the files that add them."""
    sign.stale(release)
    for name in (apt.SOURCES, dnf.REPO_FILE):
        (release.out / name).unlink(missing_ok=True)
    for folder in (apt.FOLDER, dnf.FOLDER):
        shutil.rmtree(release.out / folder, ignore_errors=True)


def _url(release):
    return release.repository_url or PLACEHOLDER_URL


def signed_files(release):
    """Writes the public key and the repositories' files for the user, and
    returns them, for the sums to list; none in an unsigned release."""
    if not keyring.signing():
        return []
    with keyring.signer(keyring.key_file(), release.epoch, release.tools.gpg) as key:
        written = sign.public_key(release, key)
    written += [apt.sources(release.out, _url(release),
                            f"/usr/share/keyrings/{keyring.KEYRING}.gpg"),
                dnf.repo_file(release.out, _url(release))]
    return written


def publish(release, sums_file, made):
    """Signs the final sums file and makes the repositories from `made`;
    says in one line whether the release is signed."""
    if not keyring.signing():
        print(f"{release.project} {release.version}: unsigned, with no apt or dnf repository "
              f"(set {keyring.KEY_VARIABLE} to the secret key's file to sign it)")
        return
    with keyring.signer(keyring.key_file(), release.epoch, release.tools.gpg) as key:
        sign.sums(sums_file, key)
        apt.write(release.out / apt.FOLDER, [p.file for p in made if p.file.suffix == ".deb"],
                  key, release.epoch, release.tools)
        dnf.write(release.out / dnf.FOLDER, [p.file for p in made if p.file.suffix == ".rpm"],
                  key, release.epoch, release.tools)
        fingerprint = key.fingerprint
    url = _url(release)
    where = f"{url} (a placeholder: set HELLO_REPOSITORY_URL)" if url == PLACEHOLDER_URL else url
    print(f"{release.project} {release.version}: signed by {fingerprint}, with apt/ and rpm/ "
          f"to publish at {where}")


def served(release, sums_file):
    """Each file and folder of the release that users are given an address
    of, by its address."""
    def download(name):
        return manifests.download_url(release.download_url, release.version, name)
    names = [sums_file.name, *sums.read(sums_file)]
    signature = sums_file.with_name(sums_file.name + ".asc")
    if signature.exists():
        names.append(signature.name)
    at = {download(name): release.out / name for name in names}
    for folder in manifests.FOLDERS:
        at[download(folder)] = release.out / folder
    for folder, address in ((apt.FOLDER, apt.address), (dnf.FOLDER, dnf.address)):
        if (release.out / folder).is_dir():
            at[address(_url(release))] = release.out / folder
    return at


def make(release):
    # strip stamps a Windows program's header with this time, not the clock's.
    os.environ["SOURCE_DATE_EPOCH"] = str(release.epoch)
    if keyring.signing():
        with keyring.signer(keyring.key_file(), release.epoch, release.tools.gpg) as key:
            sign.names_key(release, key.fingerprint)
    shutil.rmtree(release.out / published.FOLDER, ignore_errors=True)
    if release.stage.exists():
        shutil.rmtree(release.stage)
    release.stage.mkdir(parents=True)
    for path in _stale(release):
        path.unlink()
    stale_signed(release)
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
    listed += signed_files(release)
    sums_file = release.out / f"{release.project}-{release.version}-sha256sums.txt"
    sums.write(sums_file, listed)
    buildinfo.write(release, sums_file)
    manifests.write(release, downloads, installers, sums_file, release.description)
    publish(release, sums_file, made)
    tree = published.write(release.out, served(release, sums_file),
                           (manifests.latest_url(release.download_url),
                            manifests.latest(release.version)))
    for host in sorted(tree.iterdir()):
        print(f"{release.project} {release.version}: {host}/ is what to upload to {host.name}")


def run(args):
    make(manifest.read_release(args.manifest))
