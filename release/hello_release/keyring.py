"""The release's signing key: the secret key in the file that the
environment variable HELLO_SIGNING_KEY names (armoured or binary, with no
passphrase), imported into a keyring of gpg's in a private temporary
folder (mode 700) that is removed at the end, so that the secret key is
written nowhere in the build tree, its logs or the release. gpg signs at
the release's time (--faked-system-time), and Ed25519 signatures are the
same bytes for the same key, data and time: the release is reproducible,
signatures too. The signing stage and the apt and dnf repositories sign
with it. Reads the key file; writes nothing but the keyring."""

import contextlib
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path

from . import Failure
from . import run as _run

KEY_VARIABLE = "HELLO_SIGNING_KEY"
# The public key's file, .gpg and .asc, in the release and as apt's
# sources file names it where it is installed.
KEYRING = "hello-archive-keyring"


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


def _secret_keys(gpg, home):
    """The fingerprint of each secret key in the keyring, and the time its
    newest part (the key or a subkey) was made, from gpg's colon listing."""
    listing = _run([gpg, "--homedir", str(home), "--batch", "--with-colons",
                    "--list-secret-keys"]).stdout.decode()
    keys, primary = [], False
    for line in listing.splitlines():
        fields = line.split(":")
        if fields[0] in ("sec", "ssb"):
            primary = fields[0] == "sec"
            if primary:
                keys.append(["", 0])
            if keys:
                keys[-1][1] = max(keys[-1][1], int(fields[5] or 0))
        elif fields[0] == "fpr" and primary:
            keys[-1][0] = fields[9]
            primary = False
    return keys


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
        found = _secret_keys(gpg, home)
        if len(found) != 1:
            raise Failure(f"{KEY_VARIABLE} names {key_file}, which holds {len(found)} secret "
                          "keys, not one")
        fingerprint, made = found[0]
        # gpg signs at the release's time, and refuses a key made after it
        # ("Unusable secret key"), once for each file: say it once.
        if made > epoch:
            raise Failure(f"the key {fingerprint} was made at {_utc(made)}, after the release's "
                          f"time {_utc(epoch)}: release from a commit made after the key "
                          "(its fingerprint's commit does), or with SOURCE_DATE_EPOCH "
                          "at a time after it")
        yield Signer(gpg=gpg, home=home, fingerprint=fingerprint, epoch=epoch)
    finally:
        # The agent that gpg started for this keyring, and the keyring.
        _run([Path(gpg).with_name("gpgconf"), "--homedir", home, "--kill", "gpg-agent"],
             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)
        shutil.rmtree(home, ignore_errors=True)


def _utc(epoch):
    return datetime.fromtimestamp(epoch, timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def key_file():
    """The file that HELLO_SIGNING_KEY names, or "" where it is not set."""
    return os.environ.get(KEY_VARIABLE, "")


def signing():
    """Whether this release is signed: whether HELLO_SIGNING_KEY names a key."""
    return bool(key_file())
