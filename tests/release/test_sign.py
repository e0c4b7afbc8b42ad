"""The release's key and the signing: which key files it takes, that its
keyring is private and gone afterwards, that a signed release stops unless
its READMEs give its key's fingerprint, that an unsigned release writes
nothing of it, and the files that add the repositories to apt and dnf."""

import configparser
import os
import shutil
import subprocess
from types import SimpleNamespace

import pytest
from debian import deb822

from hello_release import Failure, apt, dnf, keyring, sign
from hello_release import release as releasing

GPG = shutil.which("gpg", path="/usr/bin:/bin")
EPOCH = 1_700_000_000


def _needs_gpg():
    if not GPG:
        if os.environ.get("CI") == "true":
            pytest.fail("the signing tests need gpg (apt-get install gnupg)")
        pytest.skip("the signing tests need gpg (apt-get install gnupg)")


def _gpg(home, *args):
    subprocess.run([GPG, "--homedir", str(home), "--batch", "--quiet", "--passphrase", "",
                    *args], check=True, timeout=120, stdin=subprocess.DEVNULL,
                   capture_output=True)


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    """Key files: one secret key, armoured; two secret keys; a public key
    alone."""
    _needs_gpg()
    folder = tmp_path_factory.mktemp("keys")
    home = folder / "gnupg"
    home.mkdir(mode=0o700)
    made = f"{EPOCH - 86400}!"
    for name in ("one", "two"):
        _gpg(home, "--faked-system-time", made, "--quick-gen-key", f"{name} <{name}@localhost>",
             "ed25519", "sign", "never")
    files = {"one": folder / "one.asc", "two": folder / "two.asc", "both": folder / "both.gpg",
             "public": folder / "public.gpg"}
    _gpg(home, "--armor", "--output", files["one"], "--export-secret-keys", "one@localhost")
    _gpg(home, "--armor", "--output", files["two"], "--export-secret-keys", "two@localhost")
    _gpg(home, "--output", files["both"], "--export-secret-keys")
    _gpg(home, "--output", files["public"], "--export", "one@localhost")
    subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "gpg-agent"], check=False,
                   timeout=60)
    return files


@pytest.mark.parametrize("which, message", [
    ("missing", "which is no file"),
    ("both", "holds 2 secret keys, not one"),
    ("public", "holds 0 secret keys, not one"),
])
def test_refuses_a_key_file_that_is_not_one_secret_key(keys, tmp_path, which, message):
    path = keys.get(which, tmp_path / "no-such-key")
    with pytest.raises(Failure, match=message):
        with keyring.signer(path, EPOCH, GPG):
            pass


def test_refuses_a_key_made_after_the_release_in_one_line(keys):
    made = EPOCH - 86400
    with pytest.raises(Failure) as refused:
        with keyring.signer(keys["one"], made - 1, GPG):
            pass
    message = str(refused.value)
    assert "\n" not in message
    assert "was made at 2023-11-13 22:13:20 UTC, after the release's time" in message
    assert "release from a commit made after the key" in message
    with keyring.signer(keys["one"], made, GPG) as key:
        assert len(key.fingerprint) == 40


def test_keyring_is_private_and_gone_afterwards(keys, tmp_path):
    with keyring.signer(keys["one"], EPOCH, GPG) as key:
        home = key.home
        assert home.stat().st_mode & 0o777 == 0o700
        assert not home.is_relative_to(tmp_path)
        key.detach(keys["public"], tmp_path / "signed.asc")
    assert not home.exists()
    assert (tmp_path / "signed.asc").read_text().startswith("-----BEGIN PGP SIGNATURE-----\n")


def test_signs_the_same_bytes_twice(keys, tmp_path):
    data = tmp_path / "data"
    data.write_text("the same data\n")
    for name in ("first.asc", "second.asc"):
        with keyring.signer(keys["one"], EPOCH, GPG) as key:
            key.detach(data, tmp_path / name)
    assert (tmp_path / "first.asc").read_bytes() == (tmp_path / "second.asc").read_bytes()


def _fingerprint(key_file):
    with keyring.signer(key_file, EPOCH, GPG) as key:
        return key.fingerprint


def _spaced(fingerprint):
    return " ".join(fingerprint[at:at + 4] for at in range(0, 40, 4))


PLACEHOLDER = "0000 0000 0000 0000 0000  0000 0000 0000 0000 0000"


# What README.md and README.txt give, by the key each line is of; and what
# the release says of them, or None where it goes on.
@pytest.mark.parametrize("markdown, text, refused", [
    (["one"], ["one"], None),
    ([PLACEHOLDER], ["one"], f"README.md:3: {PLACEHOLDER}"),
    (["one"], [PLACEHOLDER], f"README.txt:3: {PLACEHOLDER}"),
    (["two"], ["two"], "README.md:3: {two}\n  doc/windows/README.txt:3: {two}\n"),
    (["one", "two"], ["one"], "README.md:4: {two}\n"),
    ([], ["one"], "README.md gives no fingerprint"),
])
def test_a_signed_release_names_its_own_key(keys, tmp_path, markdown, text, refused):
    spaced = {"one": _spaced(_fingerprint(keys["one"])), "two": _spaced(_fingerprint(keys["two"]))}
    readmes = {tmp_path / "README.md": ["# hello", "", *[spaced.get(k, k) for k in markdown],
                                        "", "Then check it."],
               tmp_path / "doc/windows/README.txt": ["Who made it", "",
                                                     *[f"  {spaced.get(k, k)}" for k in text]]}
    for path, lines in readmes.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f"{line}\n" for line in lines))
    release = SimpleNamespace(source=tmp_path, targets=[SimpleNamespace(readme=path)
                                                        for path in readmes for _ in range(2)])
    if refused is None:
        sign.names_key(release, _fingerprint(keys["one"]))
        return
    with pytest.raises(Failure) as refusal:
        sign.names_key(release, _fingerprint(keys["one"]))
    said = str(refusal.value)
    assert refused.format(**spaced) in said, said
    assert "python3 doc/generate.py --key" in said, said


def _release(out, url=""):
    return SimpleNamespace(project="hello", version="9.8.7", epoch=EPOCH, out=out,
                           repository_url=url, tools=SimpleNamespace(gpg=GPG))


def test_an_unsigned_release_writes_nothing_and_says_so(tmp_path, monkeypatch, capsys):
    monkeypatch.delenv(keyring.KEY_VARIABLE, raising=False)
    release = _release(tmp_path)
    sums_file = tmp_path / "hello-9.8.7-sha256sums.txt"
    sums_file.write_text("")
    assert releasing.signed_files(release) == []
    releasing.publish(release, sums_file, [])
    assert sorted(path.name for path in tmp_path.iterdir()) == [sums_file.name]
    printed = capsys.readouterr().out.splitlines()
    assert len(printed) == 1 and "unsigned" in printed[0]


def test_stale_files_of_a_signed_release_go(tmp_path):
    for name in ("hello-archive-keyring.gpg", "hello.sources", "hello.repo",
                 "hello-1.0.0-sha256sums.txt.asc", "apt/dists/stable/Release",
                 "rpm/repodata/repomd.xml", "hello-1.0.0.cdx.json"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("")
    releasing.stale_signed(_release(tmp_path))
    assert [path.name for path in tmp_path.iterdir()] == ["hello-1.0.0.cdx.json"]


@pytest.mark.parametrize("url", ["https://example.org/hello", "https://example.org/hello/"])
def test_the_users_files_name_the_repositories(tmp_path, url):
    sources = deb822.Deb822(apt.sources(tmp_path, url, "/usr/share/keyrings/k.gpg").read_text())
    assert dict(sources) == {"Types": "deb", "URIs": "https://example.org/hello/apt",
                             "Suites": "stable", "Components": "main",
                             "Signed-By": "/usr/share/keyrings/k.gpg"}
    repo = configparser.ConfigParser(interpolation=None)
    repo.read(dnf.repo_file(tmp_path, url))
    assert repo["hello"]["baseurl"] == "https://example.org/hello/rpm"
    assert repo["hello"]["gpgkey"] == "https://example.org/hello/rpm/repodata/repomd.xml.key"
    for option in ("gpgcheck", "repo_gpgcheck"):
        assert repo["hello"].getboolean(option)
    assert not repo["hello"].getboolean("skip_if_unavailable")
