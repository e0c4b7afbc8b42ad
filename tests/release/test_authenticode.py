"""Authenticode signing: both variables or neither, one line for an unsigned
release, and osslsigncode run on the file at the release's time, the signed
file put in its place with its mode."""

import stat
from types import SimpleNamespace

import pytest

from hello_release import Failure, authenticode

# A stand-in for osslsigncode: it records its arguments and writes the
# input, with a line of its own, as the output.
STAND_IN = """\
#!/bin/sh
printf '%s\\n' "$@" > "$(dirname "$0")/arguments"
while [ $# -gt 0 ]; do
    case $1 in -in) in=$2 ;; -out) out=$2 ;; esac
    shift
done
{ cat "$in"; echo signed; } > "$out"
"""


def _release(tmp_path, osslsigncode=""):
    return SimpleNamespace(project="hello", version="9.9.9", homepage="https://hello.example/",
                           epoch=1797844601, tools=SimpleNamespace(osslsigncode=osslsigncode))


@pytest.mark.parametrize("given", ["HELLO_AUTHENTICODE_CERT", "HELLO_AUTHENTICODE_KEY"])
def test_one_without_the_other(monkeypatch, given):
    monkeypatch.delenv("HELLO_AUTHENTICODE_CERT", raising=False)
    monkeypatch.delenv("HELLO_AUTHENTICODE_KEY", raising=False)
    monkeypatch.setenv(given, "/some/file.pem")
    with pytest.raises(Failure, match=f"{given} is set but"):
        authenticode.signing()


def test_unsigned_says_so(monkeypatch, tmp_path, capsys):
    monkeypatch.delenv("HELLO_AUTHENTICODE_CERT", raising=False)
    monkeypatch.delenv("HELLO_AUTHENTICODE_KEY", raising=False)
    assert authenticode.signer(_release(tmp_path)) is None
    assert capsys.readouterr().out == (
        "hello 9.9.9: Windows programs and installers not Authenticode-signed "
        "(set HELLO_AUTHENTICODE_CERT and HELLO_AUTHENTICODE_KEY to sign them)\n")


def _files(monkeypatch, tmp_path):
    for name in ("cert", "key"):
        (tmp_path / f"{name}.pem").write_text(name)
    monkeypatch.setenv("HELLO_AUTHENTICODE_CERT", str(tmp_path / "cert.pem"))
    monkeypatch.setenv("HELLO_AUTHENTICODE_KEY", str(tmp_path / "key.pem"))


def test_needs_osslsigncode_and_files(monkeypatch, tmp_path):
    _files(monkeypatch, tmp_path)
    with pytest.raises(Failure, match="apt-get install osslsigncode"):
        authenticode.signer(_release(tmp_path))
    monkeypatch.setenv("HELLO_AUTHENTICODE_KEY", str(tmp_path / "gone.pem"))
    with pytest.raises(Failure, match="gone.pem, which is no file"):
        authenticode.signer(_release(tmp_path, osslsigncode="/bin/true"))


def test_signs_in_place(monkeypatch, tmp_path):
    _files(monkeypatch, tmp_path)
    tool = tmp_path / "osslsigncode"
    tool.write_text(STAND_IN)
    tool.chmod(0o755)
    program = tmp_path / "hello.exe"
    program.write_bytes(b"MZ program\n")
    program.chmod(0o751)
    authenticode.signer(_release(tmp_path, osslsigncode=str(tool))).sign(program)
    assert program.read_bytes() == b"MZ program\nsigned\n"
    assert stat.S_IMODE(program.stat().st_mode) == 0o751
    assert list(tmp_path.glob("*.signed")) == []
    arguments = (tmp_path / "arguments").read_text().splitlines()
    assert arguments == ["sign", "-certs", str(tmp_path / "cert.pem"),
                         "-key", str(tmp_path / "key.pem"), "-h", "sha256", "-n", "hello",
                         "-i", "https://hello.example/", "-time", "1797844601",
                         "-in", str(program), "-out", str(program) + ".signed"]
