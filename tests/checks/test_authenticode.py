"""The Windows programs and installers, as Windows reads their Authenticode
signatures: with HELLO_AUTHENTICODE_CERT set, as the release was made, each
target's hello.exe in its zip, the same file in its installer's cabinet and
the installer itself are signed by that certificate at the release's time,
and a file with one byte changed is refused; the download's bill names the
signed program. Without it, none of them holds a signature."""

import hashlib
import json
import os
import shutil
import zipfile
from datetime import datetime, timezone

import pytest

from conftest import run, unavailable

CERT = os.environ.get("HELLO_AUTHENTICODE_CERT", "")


def _tool(name, package):
    found = shutil.which(name)
    if not found:
        unavailable(f"the Authenticode check needs {name} ({package})")
    return found


@pytest.fixture
def signed_files(target, build, release, tmp_path):
    """The zip's program, the installer's program and the installer."""
    assert target.system == "Windows", f"{target.name} is no Windows target"
    stem = f"{release.project}-{release.version}-{target.name}"
    with zipfile.ZipFile(build / f"{stem}.zip") as archive:
        names = [name for name in archive.namelist() if name.endswith("/hello.exe")]
        assert len(names) == 1, f"{stem}.zip holds {names}, not one hello.exe"
        zipped = tmp_path / "zip" / "hello.exe"
        zipped.parent.mkdir()
        zipped.write_bytes(archive.read(names[0]))
        bill = json.loads(archive.read(names[0].replace("hello.exe", "hello.cdx.json")))
    installer = build / f"{stem}.msi"
    run([_tool("msiextract", "msitools"), "-C", tmp_path / "msi", installer])
    extracted = sorted((tmp_path / "msi").rglob("hello.exe"))
    assert len(extracted) == 1, f"{installer.name} holds {extracted}, not one hello.exe"
    return {"zip": zipped, "msi": extracted[0], "installer": installer, "bill": bill}


def _verify(path):
    # It reads the signing time as local time and prints it as GMT: in UTC.
    done = run([_tool("osslsigncode", "osslsigncode"), "verify", "-CAfile", CERT, "-in", path],
               check=False, env=dict(os.environ, TZ="UTC"))
    return done.returncode, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def test_signature(target, release, signed_files, tmp_path):
    assert signed_files["zip"].read_bytes() == signed_files["msi"].read_bytes(), \
        f"{target.name}: the installer's hello.exe is not the zip's"
    if not CERT:
        for kind in ("zip", "installer"):
            done = run([_tool("osslsigncode", "osslsigncode"), "extract-signature", "-in",
                        signed_files[kind], "-out", tmp_path / f"{kind}.p7"],
                       check=False)
            assert done.returncode != 0, \
                f"{target.name}'s {kind} holds a signature, though no certificate was given"
        return
    when = datetime.fromtimestamp(release.epoch, timezone.utc)
    # osslsigncode prints a time as OpenSSL does: Dec 21 09:16:41 2026 GMT
    signing_time = f"Signing time: {when:%b} {when.day:2d} {when:%H:%M:%S %Y} GMT"
    for kind in ("zip", "installer"):
        status, said = _verify(signed_files[kind])
        assert status == 0, f"{target.name}'s {kind}: osslsigncode verify refused it:\n{said}"
        assert signing_time in said, f"{target.name}'s {kind} is not signed at {signing_time}:\n{said}"
    program = hashlib.sha256(signed_files["zip"].read_bytes()).hexdigest()
    hashes = {entry["content"] for component in signed_files["bill"].get("components", [])
              for entry in component.get("hashes", []) if entry["alg"] == "SHA-256"}
    assert program in hashes, f"{target.name}: the download's bill does not name the signed program"


def test_changed_byte_refused(target, signed_files, tmp_path):
    if not CERT:
        unavailable("the release is not Authenticode-signed (HELLO_AUTHENTICODE_CERT names no "
                    "certificate): nothing signed to change")
    program = bytearray(signed_files["zip"].read_bytes())
    installer = bytearray(signed_files["installer"].read_bytes())
    # A byte of the program's code, past its headers; and a byte of the
    # installer's string pool, in the PATH that its Environment table sets.
    program[len(program) // 4] ^= 1
    installer[installer.index(b"PATH")] ^= 1
    for name, data in (("hello.exe", program), ("hello.msi", installer)):
        changed = tmp_path / name
        changed.write_bytes(data)
        status, said = _verify(changed)
        assert status != 0, f"{target.name}'s {name} with one byte changed still verifies:\n{said}"
