"""The fields of a source package's .dsc that a library built from it
records: clearsigned or not, a field it lacks is empty, and a file that is
no .dsc fails."""

import json

import pytest

from hello_release import Failure, dsc

SIGNED = """\
-----BEGIN PGP SIGNED MESSAGE-----
Hash: SHA512

Format: 3.0 (quilt)
Source: musl
Binary: musl, musl-dev, musl-tools
Maintainer: Reiner Herrmann <reiner@example.org>
Homepage: https://musl.example/
Version: 1.2.3-1
Files:
 0123456789abcdef0123456789abcdef 1000 musl_1.2.3.orig.tar.gz

-----BEGIN PGP SIGNATURE-----

iQIzBAEBCgAdFiEE
-----END PGP SIGNATURE-----
"""


@pytest.mark.parametrize(("text", "expected"), [
    (SIGNED, {"maintainer": "Reiner Herrmann <reiner@example.org>", "homepage": "https://musl.example/"}),
    ("Source: musl\nMaintainer: A <a@example.org>\nVersion: 1-1\n",
     {"maintainer": "A <a@example.org>", "homepage": ""}),
], ids=["clearsigned", "no homepage"])
def test_fields(tmp_path, capsys, text, expected):
    path = tmp_path / "musl_1.2.3-1.dsc"
    path.write_text(text, encoding="utf-8")
    assert dsc.fields(path) == expected
    dsc.run(type("Args", (), {"dsc": str(path)}))
    assert json.loads(capsys.readouterr().out) == expected


def test_not_a_dsc(tmp_path):
    path = tmp_path / "x.dsc"
    path.write_text("Package: musl\nVersion: 1\n", encoding="utf-8")
    with pytest.raises(Failure, match="names no Source"):
        dsc.fields(path)
