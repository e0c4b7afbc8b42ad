"""Authenticode: the Windows programs and installers signed as Windows reads
a publisher's signature, with the certificate chain and its key in the PEM
files that the environment variables HELLO_AUTHENTICODE_CERT and
HELLO_AUTHENTICODE_KEY name (the key with no passphrase). Reads those two
files and the file it signs; writes the signed file in its place. Without
the variables it signs nothing, and says so in one line.

osslsigncode signs with SHA-256, names the program (the project) and its
home page, as Explorer shows them under Digital Signatures, and dates the
signature at the release's time (-time), so that the same certificate, key
and file give the same bytes: an RSA signature is the same for the same
data, where an ECDSA one is not. It asks no time-stamping authority, which
needs the network: without a timestamp, a signature stops validating once
the certificate expires. The key is read where it lies, by osslsigncode
alone: it is copied nowhere, and no command line holds more than its path."""

import os
from dataclasses import dataclass
from pathlib import Path

from . import Failure, run

CERT_VARIABLE = "HELLO_AUTHENTICODE_CERT"
KEY_VARIABLE = "HELLO_AUTHENTICODE_KEY"


@dataclass(frozen=True)
class Signer:
    """Signs a PE program or an MSI in place, at the release's time."""
    osslsigncode: str
    cert: Path
    key: Path
    name: str                   # the program's name in the signature
    url: str                    # its home page
    epoch: int

    def sign(self, path):
        path = Path(path)
        signed = path.with_name(path.name + ".signed")
        signed.unlink(missing_ok=True)
        run([self.osslsigncode, "sign", "-certs", self.cert, "-key", self.key, "-h", "sha256",
             "-n", self.name, "-i", self.url, "-time", str(self.epoch),
             "-in", path, "-out", signed],
            env={"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C", "TZ": "UTC"})
        signed.chmod(path.stat().st_mode & 0o7777)
        signed.replace(path)


def signing():
    """Whether this release is Authenticode-signed: whether both variables
    name a file; one without the other is a Failure."""
    cert, key = os.environ.get(CERT_VARIABLE, ""), os.environ.get(KEY_VARIABLE, "")
    if bool(cert) != bool(key):
        given, missing = (CERT_VARIABLE, KEY_VARIABLE) if cert else (KEY_VARIABLE, CERT_VARIABLE)
        raise Failure(f"{given} is set but {missing} is not: Authenticode signing takes both, "
                      "the certificate chain and its key")
    return bool(cert)


def signer(release):
    """The release's Signer, or None for an unsigned release, which it says
    in one line."""
    if not signing():
        print(f"{release.project} {release.version}: Windows programs and installers not "
              f"Authenticode-signed (set {CERT_VARIABLE} and {KEY_VARIABLE} to sign them)")
        return None
    if not release.tools.osslsigncode:
        raise Failure("an Authenticode-signed release signs with osslsigncode: "
                      "apt-get install osslsigncode")
    files = {}
    for variable in (CERT_VARIABLE, KEY_VARIABLE):
        files[variable] = Path(os.environ[variable])
        if not files[variable].is_file():
            raise Failure(f"{variable} names {files[variable]}, which is no file")
    return Signer(osslsigncode=release.tools.osslsigncode, cert=files[CERT_VARIABLE],
                  key=files[KEY_VARIABLE], name=release.project, url=release.homepage,
                  epoch=release.epoch)
