"""Signing: the release's OpenPGP signatures, made with the secret key in
the file that the environment variable HELLO_SIGNING_KEY names (armoured or
binary, with no passphrase). Reads that file, the .rpm packages and the
sums file; writes, in the release folder, the signed .rpm packages in
place, hello-archive-keyring.gpg and .asc (the public key), the sums
file's signature <sums file>.asc, and through the apt and dnf modules the
repositories apt/ and rpm/ with hello.sources and hello.repo. Without the
variable it writes none of these, and says so in one line.

The key is imported into a keyring of gpg's in a private temporary folder
(mode 700), removed at the end: the secret key is written nowhere in the
build tree, its logs or the release. gpg signs at the release's time
(--faked-system-time), and Ed25519 signatures are the same bytes for the
same key, data and time: the release is reproducible, signatures too."""

import contextlib
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

from . import Failure, apt, dnf
from . import run as _run

KEY_VARIABLE = "HELLO_SIGNING_KEY"
KEYRING = "hello-archive-keyring"
# What the release's one line says the repositories' address is, unless
# the release option HELLO_REPOSITORY_URL gives the real one.
PLACEHOLDER_URL = "https://hello.invalid/packages"


@dataclass(frozen=True)
class Signer:
    """A keyring that holds the release's secret key, and signs with it at
    the release's time."""
    gpg: str
    home: Path
    fingerprint: str
    epoch: int

    def _gpg(self, *args, **options):
        return _run([self.gpg, "--homedir", str(self.home), "--batch", "--no-tty", "--quiet",
                     "--faked-system-time", f"{self.epoch}!", "--local-user", self.fingerprint,
                     "--digest-algo", "SHA512", *map(str, args)],
                    env={"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C"}, **options)

    def detach(self, path, out):
        """An armoured detached signature of the file `path`, in `out`."""
        out.unlink(missing_ok=True)
        self._gpg("--armor", "--output", out, "--detach-sign", path)

    def clearsign(self, path, out):
        """The file `path` with its signature around it, in `out`, as apt's
        InRelease is."""
        out.unlink(missing_ok=True)
        self._gpg("--output", out, "--clearsign", path)

    def export(self, out, armour):
        """The public key alone, binary or armoured, in `out`."""
        out.unlink(missing_ok=True)
        self._gpg(*(["--armor"] if armour else []), "--export-options", "export-minimal",
                  "--output", out, "--export", self.fingerprint)

    def sign_rpms(self, rpmsign, paths):
        """Signs each .rpm of `paths` in its header, in place."""
        if not paths:
            return
        if not rpmsign:
            raise Failure("a signed release signs its .rpm packages with rpmsign: "
                          "apt-get install rpm")
        # Debian's rpm looks for gpg2; the extra arguments give gpg the
        # release's time, as everything else here signs at.
        _run([rpmsign, "--addsign", "--define", f"__gpg {self.gpg}",
              "--define", f"_gpg_path {self.home}", "--define", f"_gpg_name {self.fingerprint}",
              "--define", "_gpg_digest_algo sha512",
              "--define", f"_gpg_sign_cmd_extra_args --batch --no-tty --faked-system-time "
                          f"{self.epoch}!", *map(str, paths)],
             env={"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C",
                  "GNUPGHOME": str(self.home)})


def _secret_fingerprints(gpg, home):
    listing = _run([gpg, "--homedir", str(home), "--batch", "--with-colons",
                    "--list-secret-keys"]).stdout.decode()
    fingerprints, primary = [], False
    for line in listing.splitlines():
        fields = line.split(":")
        if fields[0] in ("sec", "ssb"):
            primary = fields[0] == "sec"
        elif fields[0] == "fpr" and primary:
            fingerprints.append(fields[9])
            primary = False
    return fingerprints


@contextlib.contextmanager
def signer(key_file, epoch, gpg):
    """A Signer with the secret key in `key_file`, in a keyring that is gone
    once the block ends."""
    if not gpg:
        raise Failure("a signed release signs with gpg: apt-get install gnupg")
    if not Path(key_file).is_file():
        raise Failure(f"{KEY_VARIABLE} names {key_file}, which is no file")
    # mkdtemp makes the folder mode 700, in TMPDIR, outside the build tree.
    home = Path(tempfile.mkdtemp(prefix="hello-signing-"))
    try:
        _run([gpg, "--homedir", str(home), "--batch", "--no-tty", "--quiet", "--import",
              str(key_file)])
        found = _secret_fingerprints(gpg, home)
        if len(found) != 1:
            raise Failure(f"{KEY_VARIABLE} names {key_file}, which holds {len(found)} secret "
                          "keys, not one")
        yield Signer(gpg=gpg, home=home, fingerprint=found[0], epoch=epoch)
    finally:
        # The agent that gpg started for this keyring, and the keyring.
        subprocess.run([str(Path(gpg).with_name("gpgconf")), "--homedir", str(home),
                        "--kill", "gpg-agent"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
        shutil.rmtree(home, ignore_errors=True)


# --- The release's steps, as release.py calls them --------------------------

def _key_file():
    return os.environ.get(KEY_VARIABLE, "")


def signing():
    """Whether this release is signed: whether HELLO_SIGNING_KEY names a key."""
    return bool(_key_file())


def _url(release):
    return release.repository_url or PLACEHOLDER_URL


def stale(release):
    """What a signed release wrote that this one may not: the files and
    the repositories."""
    out = release.out
    for name in (f"{KEYRING}.gpg", f"{KEYRING}.asc", apt.SOURCES, dnf.REPO_FILE):
        (out / name).unlink(missing_ok=True)
    for path in out.glob(f"{release.project}-*-sha256sums.txt.asc"):
        path.unlink()
    for folder in (apt.FOLDER, dnf.FOLDER):
        shutil.rmtree(out / folder, ignore_errors=True)


def packages(release, made):
    """Signs the .rpm packages among `made` in place, once they are made and
    before anything reads their bytes."""
    if _key_file():
        with signer(_key_file(), release.epoch, release.tools.gpg) as key:
            key.sign_rpms(release.tools.rpmsign,
                          [package.file for package in made if package.file.suffix == ".rpm"])


def user_files(release):
    """Writes the public key and the repositories' files for the user, and
    returns them, for the sums to list; none in an unsigned release."""
    if not _key_file():
        return []
    out = release.out
    with signer(_key_file(), release.epoch, release.tools.gpg) as key:
        key.export(out / f"{KEYRING}.gpg", armour=False)
        key.export(out / f"{KEYRING}.asc", armour=True)
    written = [out / f"{KEYRING}.gpg", out / f"{KEYRING}.asc",
               apt.sources(out, _url(release), f"/usr/share/keyrings/{KEYRING}.gpg"),
               dnf.repo_file(out, _url(release))]
    return written


def publish(release, sums_file, made):
    """Signs the final sums file and makes the repositories from `made`;
    says in one line whether the release is signed."""
    if not _key_file():
        print(f"{release.project} {release.version}: unsigned, with no apt or dnf repository "
              f"(set {KEY_VARIABLE} to the secret key's file to sign it)")
        return
    with signer(_key_file(), release.epoch, release.tools.gpg) as key:
        key.detach(sums_file, sums_file.with_name(sums_file.name + ".asc"))
        apt.write(release.out / apt.FOLDER, [p.file for p in made if p.file.suffix == ".deb"],
                  key, release.epoch, release.tools)
        dnf.write(release.out / dnf.FOLDER, [p.file for p in made if p.file.suffix == ".rpm"],
                  key, release.epoch, release.tools)
        fingerprint = key.fingerprint
    url = _url(release)
    where = f"{url} (a placeholder: set HELLO_REPOSITORY_URL)" if url == PLACEHOLDER_URL else url
    print(f"{release.project} {release.version}: signed by {fingerprint}, with apt/ and rpm/ "
          f"to publish at {where}")
