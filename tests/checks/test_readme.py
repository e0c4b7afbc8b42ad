"""README.md's install and uninstall blocks, each run in a new shell under
bash -e as a user would paste them, against the release's own Linux
archives, in a scratch HOME under the tree's tests/readme/:
  - a fresh HOME: the install greets, and the uninstall leaves only the
    folders ~/.local, ~/.local/bin and ~/.local/share that the install made;
  - a HOME whose ~/.local/bin holds a program of the account's own and
    whose ~/.local/share is private (mode 700): the install keeps that mode,
    and the uninstall leaves every folder and file as it was.
Both blocks must exit 0. As root, they run as the user nobody, by setpriv,
with nothing of this environment but PATH, and umask 022, as at a login;
else as this user.

And in a signed release, every README that ships, in each archive, zip,
.deb and .rpm, gives the fingerprint of the release's key, as README's own
`gpg --show-keys --with-fingerprint hello-archive-keyring.gpg` prints it,
on a line of its own, and no other fingerprint.
"""

import os
import shutil
import stat
import string
import tarfile
import zipfile

import pytest
from debian import debfile

from conftest import SOURCE, run, unavailable

NOBODY = 65534
LIMIT = 60                      # seconds each block may take
# The install's last words: hello's greeting and echo, then the status the
# block prints.
GREETED = "Hello world\nhi (exit status 0)\n"


def _sh_block(marker):
    """The one ```sh block of README.md that holds `marker`."""
    blocks, block = [], None
    for line in (SOURCE / "README.md").read_text(encoding="utf-8").split("\n"):
        if block is None:
            if line == "```sh":
                block = []
        elif line == "```":
            blocks.append("".join(f"{text}\n" for text in block))
            block = None
        else:
            block.append(line)
    found = [text for text in blocks if marker in text]
    assert len(found) == 1, f"README.md has {len(found)} ```sh blocks that hold {marker!r}, not one"
    return found[0]


def _inventory(home):
    """What HOME holds: each path in it, with its kind and mode."""
    held = []
    for at, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(at, name)
            mode = os.lstat(path).st_mode
            kind = "d" if stat.S_ISDIR(mode) else "l" if stat.S_ISLNK(mode) else "f"
            held.append((os.path.relpath(path, home), kind, f"{stat.S_IMODE(mode):o}"))
    return sorted(held)


def _lived_in(home):
    (home / ".local/bin").mkdir(parents=True)
    (home / ".local/share").mkdir()
    mine = home / ".local/bin/mine"
    mine.write_text("#!/bin/sh\necho mine\n")
    mine.chmod(0o755)
    (home / ".local/share").chmod(0o700)


ACCOUNTS = {"fresh": None, "lived_in": _lived_in}


@pytest.mark.parametrize("account", ACCOUNTS)
def test_readmes_install_and_uninstall(build, account):
    install = _sh_block("tar -xzf hello-")
    uninstall = _sh_block("rm -f ~/.local/bin/hello")
    archives = sorted(build.glob("hello-*-linux-*.tar.gz"))
    assert archives, f"{build} holds no Linux archive: build the release first"
    scratch = build / "tests" / "readme" / account
    home, downloads = scratch / "home", scratch / "downloads"
    shutil.rmtree(scratch, ignore_errors=True)
    home.mkdir(parents=True)
    downloads.mkdir()
    for archive in archives:
        shutil.copyfile(archive, downloads / archive.name)
    if ACCOUNTS[account]:
        ACCOUNTS[account](home)
    as_user = []
    if os.geteuid() == 0:
        setpriv = shutil.which("setpriv")
        assert setpriv, \
            "as root, the blocks run as nobody through setpriv: apt-get install util-linux"
        as_user = [setpriv, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        run(["chown", "-R", f"{NOBODY}:{NOBODY}", scratch])
        reached = run([*as_user, "test", "-w", home], check=False, timeout=LIMIT)
        assert reached.returncode == 0, \
            (f"the user nobody cannot reach {home}: build in a folder that every user may pass "
             "through, or run the test as another user than root")
    before = _inventory(home)

    def block(script):
        return run([*as_user, "env", "-i", f"HOME={home}", "PATH=/usr/bin:/bin", "bash", "-e", "-c",
                    f"umask 022\n{script}"], check=False, cwd=downloads, timeout=LIMIT)

    installed = block(install)
    said = (installed.stdout + installed.stderr).decode(errors="replace")
    assert installed.returncode == 0 and installed.stdout.decode().endswith(GREETED), \
        f"{account} HOME: README.md's install block exited {installed.returncode}, saying:\n{said}"
    if account == "lived_in":
        during = _inventory(home)
        for kept in [(".local/share", "d", "700"), (".local/bin/mine", "f", "755")]:
            assert kept in during, f"{account} HOME: after the install, no {kept} among {during}"

    removed = block(uninstall)
    assert removed.returncode == 0, \
        (f"{account} HOME: README.md's uninstall block exited {removed.returncode}, saying:\n"
         + (removed.stdout + removed.stderr).decode(errors="replace"))
    want = before
    if account == "fresh":
        want = [(".local", "d", "755"), (".local/bin", "d", "755"), (".local/share", "d", "755")]
    after = _inventory(home)
    assert after == want, (f"{account} HOME: after README.md's install and uninstall it holds\n"
                           f"  {after}\nnot\n  {want}")
    shutil.rmtree(scratch)


# Where each kind of download keeps its README, under its folder or root.
TARBALL_README = "share/doc/hello/README.md"
ZIP_README = "README.txt"
PACKAGE_README = "usr/share/doc/hello-static/README.md"


def _key_fingerprint(build, scratch):
    """The release key's fingerprint as README's command prints it: the line
    under `pub`."""
    gpg = shutil.which("gpg")
    if gpg is None:
        pytest.fail("reading the release's key needs gpg: apt-get install gnupg", pytrace=False)
    scratch.mkdir(mode=0o700)
    listing = run([gpg, "--homedir", scratch, "--batch", "--show-keys", "--with-fingerprint",
                   build / "hello-archive-keyring.gpg"],
                  env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"}).stdout.decode().split("\n")
    under = [listing[at + 1].strip() for at, line in enumerate(listing[:-1])
             if line.startswith("pub ")]
    assert len(under) == 1, f"hello-archive-keyring.gpg holds {len(under)} keys, not one"
    return under[0]


def _shipped_readmes(build, release, scratch):
    """Each README that the release ships: where it is, and its text."""
    prefix = f"{release.project}-{release.version}-"
    for path in sorted(build.glob(f"{prefix}*.tar.gz")):
        with tarfile.open(path) as archive:
            member = f"{path.name.removesuffix('.tar.gz')}/{TARBALL_README}"
            yield f"{path.name}: {member}", archive.extractfile(member).read().decode()
    for path in sorted(build.glob(f"{prefix}*.zip")):
        with zipfile.ZipFile(path) as archive:
            member = f"{path.name.removesuffix('.zip')}/{ZIP_README}"
            yield f"{path.name}: {member}", archive.read(member).decode()
    for path in sorted(build.glob("hello-static_*.deb")):
        data = debfile.DebFile(str(path)).data.get_content(f"./{PACKAGE_README}")
        assert data is not None, f"{path.name} has no /{PACKAGE_README}"
        yield f"{path.name}: /{PACKAGE_README}", data.decode()
    for path in sorted(build.glob("hello-static-*.rpm")):
        # rpm keeps a database in ~/.rpmdb for a user who is not root, even
        # to read a package file: a folder of this check's own stands in.
        payload = run(["rpm2cpio", path], env=dict(os.environ, HOME=str(scratch))).stdout
        text = run(["cpio", "--extract", "--to-stdout", "--quiet", f"./{PACKAGE_README}"],
                   input=payload, stdin=None).stdout
        assert text, f"{path.name} has no /{PACKAGE_README}"
        yield f"{path.name}: /{PACKAGE_README}", text.decode()


def _fingerprints(text):
    """The lines of `text` that are a fingerprint alone, spaces and all."""
    return [line.strip() for line in text.replace("\r\n", "\n").split("\n")
            if len(line.replace(" ", "")) == 40
            and all(c in string.hexdigits for c in line.replace(" ", ""))]


def test_a_signed_releases_readmes_name_its_key(build, release):
    if not (build / "hello-archive-keyring.gpg").is_file():
        unavailable(f"{build} is an unsigned release, with no key to name: set "
                    "HELLO_SIGNING_KEY to sign it")
    scratch = build / "tests" / "readme" / "key"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    fingerprint = _key_fingerprint(build, scratch / "gnupg")
    wrong, read = [], []
    for where, text in _shipped_readmes(build, release, scratch):
        read.append(where)
        given = _fingerprints(text)
        if given != [fingerprint]:
            wrong.append(f"{where} gives {given}")
    assert read, f"{build} ships no README: build the release first"
    kinds = {where.split(":")[0].rsplit(".", 1)[-1] for where in read}
    assert kinds == {"gz", "zip", "deb", "rpm"}, f"read READMEs of {sorted(kinds)} alone: {read}"
    assert not wrong, (f"the release's key is {fingerprint}, which these do not give alone:\n  "
                       + "\n  ".join(wrong))
    shutil.rmtree(scratch)
