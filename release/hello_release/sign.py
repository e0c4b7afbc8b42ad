"""Signing: the release's OpenPGP signatures, made with the release's key
(keyring.py says where it comes from and how it is kept). Reads the .rpm
packages and the sums file; writes, in the release folder, the signed .rpm
packages in place, hello-archive-keyring.gpg and .asc (the public key) and
the sums file's signature <sums file>.asc. Without a key it writes none of
these. The apt and dnf repositories sign with the same key: release.py
hands it to them."""

from . import keyring


def stale(release):
    """What a signed release wrote here that this one may not: the public
    key and the sums file's signature."""
    out = release.out
    for name in (f"{keyring.KEYRING}.gpg", f"{keyring.KEYRING}.asc"):
        (out / name).unlink(missing_ok=True)
    for path in out.glob(f"{release.project}-*-sha256sums.txt.asc"):
        path.unlink()


def packages(release, made):
    """Signs the .rpm packages among `made` in place, once they are made and
    before anything reads their bytes."""
    if keyring.signing():
        with keyring.signer(keyring.key_file(), release.epoch, release.tools.gpg) as key:
            key.sign_rpms(release.tools.rpmsign,
                          [package.file for package in made if package.file.suffix == ".rpm"])


def public_key(release, key):
    """Writes the public key of `key`, binary and armoured, for the user;
    returns the two files, for the sums to list."""
    out = release.out
    written = [out / f"{keyring.KEYRING}.gpg", out / f"{keyring.KEYRING}.asc"]
    key.export(written[0], armour=False)
    key.export(written[1], armour=True)
    return written


def sums(sums_file, key):
    """Signs the final sums file with `key`: <sums file>.asc beside it."""
    key.detach(sums_file, sums_file.with_name(sums_file.name + ".asc"))
