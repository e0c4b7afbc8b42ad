"""Signing: the release's OpenPGP signatures, made with the release's key
(keyring.py says where it comes from and how it is kept). Reads the .rpm
packages and the sums file; writes, in the release folder, the signed .rpm
packages in place, hello-archive-keyring.gpg and .asc (the public key) and
the sums file's signature <sums file>.asc. Without a key it writes none of
these. The apt and dnf repositories sign with the same key: release.py
hands it to them.

Before anything is signed, a signed release reads the documents that its
downloads' READMEs are made from: they must give the fingerprint of its
key, which users compare, and no other (names_key)."""

from . import Failure, keyring

# What writes the key's fingerprint into the documents, given its public key.
NAME_KEY = "python3 doc/generate.py --key <the public key's file>"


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


def _fingerprint(line):
    """The fingerprint that `line` gives alone, 40 hexadecimal digits in
    groups, as gpg prints it; or None."""
    digits = line.replace(" ", "").upper()
    if len(digits) == 40 and all(c in "0123456789ABCDEF" for c in digits):
        return digits
    return None


def names_key(release, fingerprint):
    """Stops the release unless each document that a download's README is
    made from gives `fingerprint`, on a line of its own, and no other: not
    the placeholder, not another key's."""
    wrong = []
    for document in sorted({target.readme for target in release.targets}):
        shown = document.relative_to(release.source) if document.is_relative_to(release.source) \
            else document
        lines = document.read_text(encoding="utf-8").splitlines()
        given = [(number, line.strip()) for number, line in enumerate(lines, 1)
                 if _fingerprint(line)]
        if not given:
            wrong.append(f"{shown} gives no fingerprint")
        wrong += [f"{shown}:{number}: {line}" for number, line in given
                  if _fingerprint(line) != fingerprint]
    if wrong:
        raise Failure(f"the release is signed by the key {fingerprint}, but the documents that "
                      "its READMEs are made from, where users compare the key, do not give "
                      "it alone:\n  " + "\n  ".join(wrong)
                      + f"\nTo name this key, run {NAME_KEY}, commit, and release from that "
                      "commit (CONTRIBUTING.md, \"Make a release\")")
