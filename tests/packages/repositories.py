#!/usr/bin/python3
"""The signed release's checks. Each first takes the release's own files as
its users do, by README.md's own lines: the keyring, hello.sources and
hello.repo put where README puts them, with only the host of the
repositories' URIs mapped to a copy of the release's published tree, served
on 127.0.0.1 as the hosts it names (tests/checks/hosts.py), so that apt and
dnf read apt/ and rpm/ over http at the paths those files give. What needs a
second version or a fault is made in a copy, signed where it must be with
a throwaway key that this test makes, dated a day before the release's
time (gpg, apt-ftparchive, createrepo_c and rpmsign, called here, sign them):

  sums  the sums file's signature verifies with gpgv and with sqv against
        the keyring, and fails with either once a byte of the sums file
        changes, or signed by another key; a release made with
        HELLO_SIGNING_KEY has its own signature checked so too.
  rpm   README's `rpm --import hello-archive-keyring.asc` into an rpm
        database of the test's own, then `rpm --checksig` of each .rpm of
        the release, beside the others and in rpm/: each says "digests
        signatures OK"; copies unsigned and signed by another key do not.
  apt   in a copy of the bare Debian 12 root, the release's keyring and
        hello.sources installed as README says: apt-get update and install
        hello-static from the release's apt/, `hello hi` runs; then the
        release's repository in each of its faults (an index or Release
        changed, no signature, another key's), each refused, the installed
        version kept; then the test's key in the keyring's place, a second
        version (the package repacked as revision 2) with a .deb swapped in
        pool/, refused, and as it is, laid over the first in the served tree,
        which apt-get upgrade takes; the first's downloads still answer.
  dnf   with dnf and an --installroot, Debian's dnf.conf there (which says
        skip_if_unavailable=True), the release's hello.repo as README
        installs it: install from the release's rpm/, then its faults
        (repomd.xml changed, its signature gone), each refused; then in a
        new root the package signed by the test's key, a second version
        unsigned and signed by another key, each refused, then the upgrade
        to revision 2 (rebuilt by rpmbuild from the package's files), laid
        over the first in the served tree; the first's downloads still answer.

  repositories.py MODE --release DIR --work DIR --epoch N --tool NAME=PATH...
                  [--status FILE] [--as-root PREFIX]

Prints "skipped: reason" where the bare root was not made (its setup test
says why, and fails under CI=true instead), or where the release is
unsigned, and so has no keyring and no repositories (a failure under
CI=true)."""

import argparse
import configparser
import contextlib
import gzip
import io
import hashlib
import json
import lzma
import os
import posixpath
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from email.utils import formatdate
from pathlib import Path

from debian import deb822

# The published tree's hosts, served as the release's checks serve them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "checks"))
from hosts import Hosts, place  # noqa: E402

WAIT = 300
# The public key's file in the release, .gpg and .asc.
KEYRING = "hello-archive-keyring"
SUITE = "stable"
COMPONENT = "main"


# apt's refusal of a Packages index changed after signing: over http it
# says so by its size where that differs from what Release gives.
PACKAGES_CHANGED = (r"E: Failed to fetch [^ ]+/Packages\.xz +"
                    r"(?:Hash Sum mismatch|File has unexpected size)")


class Failed(Exception):
    pass


def run(command, check=True, **options):
    """Runs `command`; returns its status and its output and errors as one
    text; fails, naming it, if `check` and it fails."""
    done = subprocess.run([str(part) for part in command], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=WAIT,
                          **options)
    text = done.stdout.decode(errors="replace")
    if check and done.returncode:
        raise Failed(f"{shlex.join(map(str, command))} failed ({done.returncode}):\n{text}")
    return done.returncode, text


def make_key(tools, folder, name, epoch):
    """A throwaway Ed25519 secret key of `name`, made a day before `epoch`,
    exported to a file in `folder`; returns its path."""
    # The keyring is in TMPDIR, not in `folder`: gpg-agent's sockets are in
    # it where the user has no /run/user folder, and a socket's path holds
    # at most 107 bytes, which a build tree's folders soon pass.
    home = Path(tempfile.mkdtemp(prefix=f"hello-{name}-"))
    gpg = [tools["gpg"], "--homedir", home, "--batch", "--no-tty", "--quiet"]
    key = folder / f"{name}.key"
    try:
        run([*gpg, "--passphrase", "", "--faked-system-time", f"{epoch - 86400}!",
             "--quick-gen-key", f"{name} <{name}@localhost>", "ed25519", "sign", "never"])
        run([*gpg, "--output", key, "--export-secret-keys"])
    finally:
        run([str(Path(tools["gpg"]).with_name("gpgconf")), "--homedir", home, "--kill",
             "gpg-agent"], check=False)
        shutil.rmtree(home)
    return key


@dataclass(frozen=True)
class Signer:
    """A keyring of the test's own that holds one throwaway secret key, and
    signs with it at the release's time, as a release is signed."""
    tools: dict
    home: Path
    fingerprint: str
    epoch: int

    def gpg(self, *args):
        run([self.tools["gpg"], "--homedir", self.home, "--batch", "--no-tty", "--quiet",
             "--faked-system-time", f"{self.epoch}!", "--local-user", self.fingerprint,
             "--digest-algo", "SHA512", *args], env={**os.environ, "LC_ALL": "C"})

    def detach(self, path, out):
        out.unlink(missing_ok=True)
        self.gpg("--armor", "--output", out, "--detach-sign", path)

    def clearsign(self, path, out):
        out.unlink(missing_ok=True)
        self.gpg("--output", out, "--clearsign", path)

    def export(self, out, armour):
        out.unlink(missing_ok=True)
        self.gpg(*(["--armor"] if armour else []), "--export-options", "export-minimal",
                 "--output", out, "--export", self.fingerprint)

    def sign_rpms(self, paths):
        # Debian's rpm looks for gpg2: it is told which gpg, and its time.
        run([self.tools["rpmsign"], "--addsign", "--define", f"__gpg {self.tools['gpg']}",
             "--define", f"_gpg_path {self.home}", "--define", f"_gpg_name {self.fingerprint}",
             "--define", "_gpg_digest_algo sha512",
             "--define", f"_gpg_sign_cmd_extra_args --batch --no-tty --faked-system-time "
                         f"{self.epoch}!", *paths],
            env={**os.environ, "LC_ALL": "C", "GNUPGHOME": str(self.home)})


@contextlib.contextmanager
def signer(tools, key_file, epoch):
    """A Signer with the secret key of `key_file`, in a keyring in TMPDIR
    that is gone once the block ends."""
    home = Path(tempfile.mkdtemp(prefix="hello-signer-"))
    try:
        run([tools["gpg"], "--homedir", home, "--batch", "--quiet", "--import", key_file])
        _, listing = run([tools["gpg"], "--homedir", home, "--batch", "--with-colons",
                          "--list-secret-keys"])
        # The first fingerprint is the primary key's, made with no subkey.
        fingerprints = [line.split(":")[9] for line in listing.splitlines()
                        if line.startswith("fpr:")]
        if len(fingerprints) != 1:
            raise Failed(f"{key_file} holds the keys {fingerprints}, not one")
        yield Signer(tools=tools, home=home, fingerprint=fingerprints[0], epoch=epoch)
    finally:
        run([str(Path(tools["gpg"]).with_name("gpgconf")), "--homedir", home, "--kill",
             "gpg-agent"], check=False)
        shutil.rmtree(home, ignore_errors=True)


def publish_apt(tools, folder, debs, key, epoch):
    """Adds `debs` to the pool of the apt repository in `folder` (kept
    with what it holds) and writes its indexes anew, signed by `key`, as a
    later release would publish them."""
    pool = folder / "pool" / COMPONENT / "h" / "hello-static"
    pool.mkdir(parents=True, exist_ok=True)
    for deb in debs:
        shutil.copyfile(deb, pool / deb.name)
    dist = folder / "dists" / SUITE
    shutil.rmtree(dist, ignore_errors=True)
    env = {**os.environ, "LC_ALL": "C"}
    _, listing = run([tools["apt-ftparchive"], "packages", "pool"], cwd=folder, env=env)
    by_arch = {}
    for stanza in deb822.Packages.iter_paragraphs(listing, use_apt_pkg=False):
        by_arch.setdefault(stanza["Architecture"], []).append(stanza)
    for arch, stanzas in by_arch.items():
        binary = dist / COMPONENT / f"binary-{arch}"
        binary.mkdir(parents=True)
        text = "\n".join(stanza.dump() for stanza in
                         sorted(stanzas, key=lambda stanza: stanza["Filename"])).encode()
        (binary / "Packages").write_bytes(text)
        (binary / "Packages.gz").write_bytes(gzip.compress(text, mtime=0))
        (binary / "Packages.xz").write_bytes(lzma.compress(text))
    fields = {"Origin": "hello", "Label": "hello", "Suite": SUITE, "Codename": SUITE,
              "Components": COMPONENT, "Architectures": " ".join(sorted(by_arch)),
              "Date": formatdate(epoch, usegmt=True)}
    options = [word for field, value in fields.items()
               for word in ("-o", f"APT::FTPArchive::Release::{field}={value}")]
    _, release = run([tools["apt-ftparchive"], *options, "release", "."], cwd=dist, env=env)
    (dist / "Release").write_text(release, encoding="utf-8")
    key.clearsign(dist / "Release", dist / "InRelease")
    key.detach(dist / "Release", dist / "Release.gpg")


def publish_dnf(tools, folder, rpms, key):
    """Adds `rpms` to the dnf repository in `folder` and writes its metadata
    anew, repomd.xml signed by `key`, and its public key beside it."""
    folder.mkdir(parents=True, exist_ok=True)
    for rpm in rpms:
        shutil.copyfile(rpm, folder / rpm.name)
    shutil.rmtree(folder / "repodata", ignore_errors=True)
    run([tools["createrepo_c"], "--quiet", "--no-database", folder],
        env={**os.environ, "LC_ALL": "C"})
    key.detach(folder / "repodata/repomd.xml", folder / "repodata/repomd.xml.asc")
    key.export(folder / "repodata/repomd.xml.key", armour=True)


def corrupt(path):
    """Changes one byte of the file at `path`, the middle one."""
    data = bytearray(path.read_bytes())
    data[len(data) // 2] ^= 0x01
    path.write_bytes(bytes(data))


# --- The sums file's signature --------------------------------------------

def check_sums(args, tools):
    work, epoch = args.work, args.epoch
    sums_files = sorted(args.release.glob("*-sha256sums.txt"))
    if len(sums_files) != 1:
        raise Failed(f"{args.release} holds {len(sums_files)} sums files, not one")
    ours = make_key(tools, work, "release", epoch)
    other = make_key(tools, work, "other", epoch)
    sums = work / sums_files[0].name
    shutil.copyfile(sums_files[0], sums)
    signature = work / (sums.name + ".asc")
    keyring = work / f"{KEYRING}.gpg"
    with signer(tools, ours, epoch) as key:
        key.detach(sums, signature)
        key.export(keyring, armour=False)
    with signer(tools, other, epoch) as key:
        key.detach(sums, work / "other.asc")
    changed = work / "changed-sha256sums.txt"
    shutil.copyfile(sums, changed)
    corrupt(changed)

    def verifiers(signed, data, keys):
        return {"gpgv": [tools["gpgv"], "--keyring", keys, signed, data],
                "sqv": [tools["sqv"], "--keyring", keys, signed, data]}

    cases = [("signed by the key", signature, sums, keyring, True),
             ("a byte of the sums file changed", signature, changed, keyring, False),
             ("signed by another key", work / "other.asc", sums, keyring, False)]
    # A release made with a key of its own: its signature, by its keyring.
    released = sums_files[0].with_name(sums_files[0].name + ".asc")
    if released.exists():
        cases.append(("the release's own signature", released, sums_files[0],
                      args.release / f"{KEYRING}.gpg", True))
    for case, signed, data, keys, good in cases:
        for name, command in verifiers(signed, data, keys).items():
            status, text = run(command, check=False)
            if (status == 0) != good:
                raise Failed(f"{case}: {name} gave {status}, "
                             f"{'not 0' if good else 'which accepts it'}:\n"
                             f"{shlex.join(map(str, command))}\n{text}")
    print(f"{sums.name}: its signature verifies with gpgv and sqv, and neither takes it once "
          "a byte changes, nor another key's")


def each_refused(tool, work, second, faults, serve, refused, installed, kept,
                 whose="the repository"):
    """Each of `faults`, (name, make_fault, what `refused` takes...), made
    in a copy of the repository folder `second` and served: `refused(name,
    ...)` runs `tool` against it and fails unless it refused, and then
    hello-static must still be at `kept`, as `installed()` says."""
    for fault, make_fault, *expected in faults:
        faulty = work / "faulty"
        shutil.rmtree(faulty, ignore_errors=True)
        shutil.copytree(second, faulty)
        make_fault(faulty)
        serve(faulty)
        refused(fault, *expected)
        if installed() != kept:
            raise Failed(f"{fault}: hello-static is '{installed()}' after it, not {kept}")
        print(f"{tool} refuses {whose} with {fault}")
        shutil.rmtree(faulty)


# --- Packages of a second version -----------------------------------------

def second_deb(tools, deb, folder, revision, note=""):
    """The .deb `deb` repacked as `revision`, with `note` added to its
    description (so that two of one revision differ); returns its path."""
    tree = folder / f"deb-{revision}{note}"
    shutil.rmtree(tree, ignore_errors=True)
    run([tools["dpkg-deb"], "--raw-extract", deb, tree])
    path = tree / "DEBIAN" / "control"
    with open(path, encoding="utf-8") as file:
        control = deb822.Deb822(file)
    upstream, dash, _ = control.get("Version", "").rpartition("-")
    if not dash:
        raise Failed(f"{deb}'s control file has no Debian revision to change:\n{control}")
    control["Version"] = f"{upstream}-{revision}"
    if note:
        synopsis, newline, extended = control["Description"].partition("\n")
        control["Description"] = f"{synopsis} {note}{newline}{extended}"
    with open(path, "wb") as file:
        control.dump(file)
    name = re.sub(r"-[0-9]+_([^_]+)\.deb$", rf"-{revision}_\1.deb", deb.name)
    out = folder / (note or "second") / name
    out.parent.mkdir(parents=True, exist_ok=True)
    run([tools["dpkg-deb"], "--root-owner-group", "--build", tree, out])
    shutil.rmtree(tree)
    return out


def second_rpm(tools, rpm, folder, version, revision, arch):
    """An .rpm of hello-static `version`-`revision` for `arch` with the
    files of `rpm`, built by rpmbuild; returns its path."""
    top = folder / f"rpmbuild-{revision}"
    shutil.rmtree(top, ignore_errors=True)
    files = top / "files"
    files.mkdir(parents=True)
    _, listing = run(["sh", "-c", 'rpm2cpio "$1" | (cd "$2" && cpio -idm --quiet) && '
                      'rpm -qp --nosignature --qf "[%{FILEMODES:perms}\\t%{FILENAMES}\\n]" "$1"',
                      "_", rpm, files])
    # Its files, less its folders, which rpmbuild makes.
    regular = [line.split("\t")[1] for line in listing.splitlines()
               if line.startswith("-") and "\t" in line]
    if "/usr/bin/hello" not in regular:
        raise Failed(f"{rpm} holds no /usr/bin/hello: {listing}")
    instructions = top / "hello-static.rpm.in"
    instructions.write_text(f"""Name: hello-static
Version: {version}
Release: {revision}
Summary: hello, rebuilt as a second version for the repositories' tests
License: MIT
AutoReqProv: no
%description
hello-static's files, rebuilt as a second version for the repositories' tests.
%install
cp -a {files}/. %{{buildroot}}/
%files
""" + "\n".join(regular) + "\n", encoding="utf-8")
    # With a HOME of its own: for a user who is not root, Debian's rpmbuild
    # opens a package database in ~/.rpmdb.
    (top / "home").mkdir()
    run([tools["rpmbuild"], "-bb", "--quiet", "--target", arch,
         "--define", f"_topdir {top}", "--define", "__os_install_post %{nil}",
         "--define", "debug_package %{nil}", "--define", "_build_id_links none", instructions],
        env={**os.environ, "HOME": str(top / "home")})
    built = list((top / "RPMS").rglob("*.rpm"))
    if len(built) != 1:
        raise Failed(f"rpmbuild made {built}, not one package")
    out = folder / built[0].name
    shutil.move(built[0], out)
    shutil.rmtree(top)
    return out


# --- The release's own files, as README.md gives them ----------------------

def readme_commands(release):
    """README.md's commands that run as root: each `sudo ...` line of it,
    as the words the shell makes of it, less `sudo`."""
    data = json.loads((release / "release.json").read_text(encoding="utf-8"))
    readme = Path(data["source"]) / "README.md"
    # A line that ends in a backslash goes on in the next, as in the shell.
    lines = readme.read_text(encoding="utf-8").replace("\\\n", " ").splitlines()
    return [shlex.split(line)[1:] for line in lines if line.startswith("sudo ")]


def readme_places(release):
    """Where README.md puts each file of the release: its lines `sudo
    install -m 644 FILE PLACE`, as {FILE: PLACE}."""
    return {words[3]: words[4] for words in readme_commands(release)
            if words[:3] == ["install", "-m", "644"] and len(words) == 5}


def published(release, names):
    """Whether the release holds each file of `names`; where it does not, as
    in a release made without HELLO_SIGNING_KEY, prints why it is a skip
    (a failure under CI=true, which signs its releases)."""
    missing = [name for name in names if not (release / name).exists()]
    if not missing:
        return True
    reason = (f"{release} has no {', '.join(missing)}: the release is unsigned (HELLO_SIGNING_KEY "
              f"named no key as it was made), so it has no keyring and no repositories")
    if os.environ.get("CI") == "true":
        raise Failed(f"{reason}; under CI=true that fails the test")
    print(f"skipped: {reason}")
    return False


def install_as_readme(release, root, name, text=None):
    """The release's file `name` put into `root` where README.md's install
    line puts it, mode 644, or `text` in its place; returns where, as the
    root sees it."""
    places = readme_places(release)
    if name not in places:
        raise Failed(f"README.md has no line 'sudo install -m 644 {name} PLACE': {places}")
    place = places[name]
    path = root / place.lstrip("/")
    path.parent.mkdir(parents=True, exist_ok=True)
    if text is None:
        shutil.copyfile(release / name, path)
    else:
        path.write_text(text, encoding="utf-8")
    path.chmod(0o644)
    return place


def served_sources(release, uri):
    """The release's hello.sources with its URIs, alone, pointed at `uri`."""
    with open(release / "hello.sources", encoding="utf-8") as file:
        fields = deb822.Deb822(file)
    if "URIs" not in fields:
        raise Failed(f"the release's hello.sources has no URIs:\n{fields}")
    fields["URIs"] = uri
    return fields.dump()


def served_repo(release, base):
    """The release's hello.repo with its URIs (baseurl, and gpgkey below it)
    pointed at `base`."""
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    config.read(release / "hello.repo", encoding="utf-8")
    if config.sections() != ["hello"]:
        raise Failed(f"the release's hello.repo has the sections {config.sections()}, not [hello]")
    repo = config["hello"]
    published_base = repo.get("baseurl", "")
    key = repo.get("gpgkey", "")
    if not published_base or not key.startswith(published_base.rstrip("/") + "/"):
        raise Failed(f"the release's hello.repo has baseurl '{published_base}' and gpgkey "
                     f"'{key}', not a key below its baseurl")
    repo["baseurl"] = base
    repo["gpgkey"] = base + key[len(published_base.rstrip("/")):]
    text = io.StringIO()
    config.write(text, space_around_delimiters=False)
    return text.getvalue()


def served_site(release, work, url):
    """The release's published tree copied into `work`/site and served as
    the hosts it names: the Hosts, where the repository at `url` is in the
    release's tree and in the copy, and `url` as the local server answers
    it."""
    tree = release / "published"
    if not place(tree, url).is_dir():
        raise Failed(f"the release's published tree has no folder for {url}: no "
                     f"{place(tree, url)}")
    site = work / "site"
    shutil.copytree(tree, site)
    hosts = Hosts(site)
    # apt and dnf, and the programs they start, ask no proxy for it.
    for name in ("no_proxy", "NO_PROXY"):
        os.environ[name] = ",".join(filter(None, [os.environ.get(name), "127.0.0.1"]))
    return hosts, place(tree, url), place(site, url), hosts.local(url)


def downloads_answer(release, hosts):
    """Fails unless each file that the release's sums file lists answers at
    its download address with the bytes the sums give."""
    data = json.loads((release / "release.json").read_text(encoding="utf-8"))
    folder = data["download_url"].replace("{version}", data["version"])
    sums_file = release / f"{data['project']}-{data['version']}-sha256sums.txt"
    lines = sums_file.read_text(encoding="utf-8").splitlines()
    for line in lines:
        digest, _, name = line.partition("  ")
        url = posixpath.join(folder, name)
        status, got = hosts.fetch(url)
        if status != 200 or hashlib.sha256(got).hexdigest() != digest:
            raise Failed(f"{url} answers {status}, not 200 with the bytes {sums_file.name} gives")
    return len(lines)


def repository_address(release, name, field, section=None):
    """The address that the release's file `name` gives in `field`."""
    path = release / name
    if section is None:
        with open(path, encoding="utf-8") as file:
            value = deb822.Deb822(file).get(field, "")
    else:
        config = configparser.ConfigParser(interpolation=None)
        config.read(path, encoding="utf-8")
        value = config[section].get(field, "") if config.has_section(section) else ""
    if len(value.split()) != 1:
        raise Failed(f"the release's {name} gives {field} '{value}', not one address")
    return value


# --- The .rpm packages' signatures ----------------------------------------

def check_rpms(args, tools):
    if not published(args.release, ["hello-archive-keyring.asc"]):
        return
    work, epoch = args.work, args.epoch
    imports = [words[2:] for words in readme_commands(args.release)
               if words[:2] == ["rpm", "--import"]]
    if len(imports) != 1 or len(imports[0]) != 1:
        raise Failed(f"README.md has the lines 'sudo rpm --import ...' {imports}, "
                     "not one with one file")
    home = work / "home"
    home.mkdir()
    env = {**os.environ, "HOME": str(home), "LC_ALL": "C"}
    database = work / "rpmdb"
    rpm = [tools["rpm"], "--dbpath", database]
    run([*rpm, "--initdb"], env=env)
    # In the folder of the release, as README's line runs there.
    run([*rpm, "--import", *imports[0]], cwd=args.release, env=env)
    packages = sorted(args.release.glob("*.rpm")) + sorted((args.release / "rpm").glob("*.rpm"))
    if len(packages) < 2:
        raise Failed(f"{args.release} holds {len(packages)} .rpm packages beside its files and "
                     "in rpm/")

    def said(path):
        _, text = run([*rpm, "--checksig", path], check=False, env=env)
        return text

    for path in packages:
        if said(path) != f"{path}: digests signatures OK\n":
            raise Failed(f"rpm --checksig of the release's {path}, against "
                         f"hello-archive-keyring.asc, says:\n{said(path)}")
    # The same check, of copies it must not take: unsigned, and another key's.
    unsigned = work / packages[0].name
    shutil.copyfile(packages[0], unsigned)
    run([tools["rpmsign"], "--delsign", unsigned], env=env)
    other = work / "other" / packages[0].name
    other.parent.mkdir()
    shutil.copyfile(unsigned, other)
    with signer(tools, make_key(tools, work, "other", epoch), epoch) as key:
        key.sign_rpms([other])
    for copy in (unsigned, other):
        if "signatures OK" in said(copy):
            raise Failed(f"rpm --checksig takes {copy}, which the release's key did not sign:\n"
                         f"{said(copy)}")
    print(f"each of the {len(packages)} .rpm packages is signed by the key of "
          "hello-archive-keyring.asc, as rpm --checksig says")


# --- apt ------------------------------------------------------------------

def bare_root(status):
    """The cached root, or None where its setup skipped."""
    if not status.exists():
        raise Failed(f"no {status}: the setup test deb.bare_root writes it")
    state = status.read_text(encoding="utf-8")
    if state.startswith("skipped: "):
        print(state)
        return None
    found = re.fullmatch(r"ready: (.+)", state)
    if not found:
        raise Failed(f"{status} says '{state}'")
    return Path(found.group(1))


def check_apt(args, tools):
    cached = bare_root(args.status)
    if cached is None or not published(args.release, ["hello-archive-keyring.gpg",
                                                      "hello.sources", "apt/dists"]):
        return
    work, epoch = args.work, args.epoch
    arch = run(["dpkg", "--print-architecture"])[1].strip()
    debs = list(args.release.glob(f"hello-static_*_{arch}.deb"))
    if len(debs) != 1:
        raise Failed(f"{args.release} holds {len(debs)} .deb packages for {arch}, not one")
    hosts, released, served, local = served_site(
        args.release, work, repository_address(args.release, "hello.sources", "URIs"))
    version = re.search(r"_([^_]+)-[0-9]+_", debs[0].name).group(1)
    # The release's repository, laid out as apt expects, signed both ways
    # (apt reads InRelease first), with each of the release's .deb packages.
    every = sorted(args.release.glob("hello-static_*.deb"))
    layout = {"dists/stable/InRelease", "dists/stable/Release", "dists/stable/Release.gpg",
              *(f"pool/main/h/hello-static/{deb.name}" for deb in every),
              *(f"dists/stable/main/binary-{deb.name.rsplit('_', 1)[1][:-4]}/Packages{suffix}"
                for deb in every for suffix in ("", ".gz", ".xz"))}
    found = {str(path.relative_to(released)) for path in released.rglob("*") if path.is_file()}
    if found != layout:
        raise Failed(f"the release's apt/, as published in {released}, holds {sorted(found)}, "
                     f"not {sorted(layout)}")
    root = work / "root"
    run(["cp", "-a", cached, root])
    ours = make_key(tools, work, "release", epoch)
    other = make_key(tools, work, "other", epoch)
    # The repository and nothing else: Debian's archive is not reached.
    (root / "etc/apt/sources.list").write_text("", encoding="utf-8")
    for path in (root / "etc/apt/sources.list.d").glob("*"):
        path.unlink()
    # The release's key and sources file, where README puts them.
    keyring_place = install_as_readme(args.release, root, "hello-archive-keyring.gpg")
    install_as_readme(args.release, root, "hello.sources", served_sources(args.release, local))

    def serve(folder):
        shutil.rmtree(served, ignore_errors=True)
        shutil.copytree(folder, served)

    def in_root(*command, check=True):
        return run(["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8",
                    "DEBIAN_FRONTEND=noninteractive", "HOME=/root", tools["chroot"], root,
                    *command], check=check)

    def installed():
        status, text = in_root("dpkg-query", "--show", "--showformat=${Version}", "hello-static",
                               check=False)
        return text.strip() if status == 0 else ""

    dist = Path("dists") / SUITE

    def packages_changed(folder):
        for index in (folder / dist).glob("main/binary-*/Packages"):
            stanzas = list(deb822.Packages.iter_paragraphs(index.read_text(encoding="utf-8"),
                                                           use_apt_pkg=False))
            for stanza in stanzas:
                stanza["Version"] = f"{version}-3"
            text = "\n".join(stanza.dump() for stanza in stanzas)
            index.write_text(text, encoding="utf-8")
            index.with_name("Packages.gz").write_bytes(gzip.compress(text.encode(), mtime=0))
            index.with_name("Packages.xz").write_bytes(lzma.compress(text.encode()))

    def release_changed(folder):
        for name in ("Release", "InRelease"):
            path = folder / dist / name
            path.write_text(path.read_text(encoding="utf-8").replace("Label: hello",
                                                                     "Label: hellO"),
                            encoding="utf-8")

    def unsigned(folder):
        (folder / dist / "InRelease").unlink()
        (folder / dist / "Release.gpg").unlink()

    def other_key(folder):
        with signer(tools, other, epoch) as key:
            key.clearsign(folder / dist / "Release", folder / dist / "InRelease")
            key.detach(folder / dist / "Release", folder / dist / "Release.gpg")

    def refused(fault, refuses, message):
        # apt keeps the lists it had and only warns, unless told that any
        # error fails the update.
        status, text = in_root("apt-get", "update", "--error-on=any", check=False)
        if refuses == "update" and (status == 0 or not re.search(message, text)):
            raise Failed(f"{fault}: apt-get update gave {status}, not a refusal ({message}):\n"
                         f"{text}")
        if refuses == "upgrade":
            if status:
                raise Failed(f"{fault}: apt-get update failed ({status}):\n{text}")
            status, text = in_root("apt-get", "upgrade", "--yes", check=False)
            if status == 0 or not re.search(message, text):
                raise Failed(f"{fault}: apt-get upgrade gave {status}, not a refusal "
                             f"({message}):\n{text}")
        else:
            in_root("apt-get", "upgrade", "--yes")

    # The release's own repository as it is.
    serve(released)
    in_root("apt-get", "update")
    in_root("apt-get", "install", "--yes", "hello-static")
    status, text = in_root("sh", "-c", "hello hi </dev/null", check=False)
    if status or text != "Hello world\nhi":
        raise Failed(f"hello hi, installed from the repository, gave {status} and '{text}'")
    if installed() != f"{version}-1":
        raise Failed(f"apt-get install hello-static installed '{installed()}', not {version}-1")
    print(f"hello-static {version}-1 installed from the release's apt repository, by its "
          f"keyring and hello.sources where README puts them")

    def first_seen(fault):
        """`fault`, in a repository that apt has not read before: its lists
        are gone, as where hello.sources was just put in place."""
        def make(folder):
            in_root("sh", "-c", "rm -rf /var/lib/apt/lists/*")
            fault(folder)
        return make

    # The release's own repository, in each of its faults, as apt first
    # reads it.
    faults = [("Packages changed after signing", first_seen(packages_changed), "update",
               PACKAGES_CHANGED),
              ("Release changed after signing", first_seen(release_changed), "update",
               r"The following signatures were invalid: BADSIG"),
              ("no signature", first_seen(unsigned), "update",
               r"E: The repository '[^']+ stable Release' is not signed"),
              ("signed by another key", first_seen(other_key), "update", r"NO_PUBKEY")]
    each_refused("apt", work, released, faults, serve, refused, installed, f"{version}-1",
                 "the release's repository")
    serve(released)
    in_root("apt-get", "update")

    # A second version, published into a copy of the release's repository
    # and signed by the test's key, which takes the keyring's place.
    with signer(tools, ours, epoch) as key:
        key.export(root / keyring_place.lstrip("/"), armour=False)
    second = work / "repository-2"
    shutil.copytree(released, second)
    newer = second_deb(tools, debs[0], work, 2)
    with signer(tools, ours, epoch) as key:
        publish_apt(tools, second, [newer], key, epoch)

    def swapped(folder):
        pool = folder / "pool" / COMPONENT / "h" / "hello-static" / newer.name
        shutil.copyfile(second_deb(tools, debs[0], work, 2, "swapped"), pool)

    # Each as the index of a repository that apt has read before.
    faults = [("Packages changed after signing", packages_changed, "update",
               PACKAGES_CHANGED),
              ("Release changed after signing", release_changed, "update",
               r"The following signatures were invalid: BADSIG"),
              ("no signature", unsigned, "update",
               r"E: The repository '[^']+ stable Release' is no longer signed"),
              ("signed by another key", other_key, "update", r"NO_PUBKEY"),
              ("a .deb swapped in pool/", swapped, "upgrade",
               r"Hash Sum mismatch|Size mismatch|unexpected size")]
    each_refused("apt", work, second, faults, serve, refused, installed, f"{version}-1",
                 "the second version's repository")
    serve(second)
    in_root("apt-get", "update")
    in_root("apt-get", "upgrade", "--yes")
    if installed() != f"{version}-2":
        raise Failed(f"apt-get upgrade left hello-static '{installed()}', not {version}-2")
    kept = downloads_answer(args.release, hosts)
    hosts.close()
    shutil.rmtree(root)
    print(f"hello-static upgraded to {version}-2 once it is published there, and the first's "
          f"{kept} downloads still answer")


# --- dnf ------------------------------------------------------------------

def check_dnf(args, tools):
    if not published(args.release, ["hello.repo", "rpm/repodata/repomd.xml"]):
        return
    work, epoch = args.work, args.epoch
    machine = os.uname().machine
    rpms = list(args.release.glob(f"hello-static-*.{machine}.rpm"))
    if len(rpms) != 1:
        raise Failed(f"{args.release} holds {len(rpms)} .rpm packages for {machine}, not one")
    version = re.search(r"hello-static-(.+)-[0-9]+\.[^.]+\.rpm$", rpms[0].name).group(1)
    ours = make_key(tools, work, "release", epoch)
    other = make_key(tools, work, "other", epoch)
    hosts, released, served_at, local = served_site(
        args.release, work, repository_address(args.release, "hello.repo", "baseurl", "hello"))

    def make_root(root):
        (root / "etc/dnf").mkdir(parents=True)
        # Debian's dnf.conf, which says skip_if_unavailable=True: hello.repo
        # must say otherwise for the faults below to fail.
        host_conf = Path("/etc/dnf/dnf.conf")
        conf = configparser.ConfigParser(interpolation=None)
        if host_conf.exists():
            conf.read(host_conf, encoding="utf-8")
        if not conf.has_section("main"):
            conf.add_section("main")
        conf["main"]["skip_if_unavailable"] = "True"
        with open(root / "etc/dnf/dnf.conf", "w", encoding="utf-8") as file:
            conf.write(file)
        # The release's hello.repo, where README puts it.
        install_as_readme(args.release, root, "hello.repo",
                          served_repo(args.release, local))

    def serve(folder):
        shutil.rmtree(served_at, ignore_errors=True)
        shutil.copytree(folder, served_at)

    root = work / "root"

    def dnf_run(*command, check=True):
        return run([*args.as_root, tools["dnf"], "--assumeyes", "--refresh",
                    f"--installroot={root}", "--releasever=1",
                    f"--setopt=cachedir={root}/var/cache/dnf", *command], check=check)

    def installed():
        status, text = run([*args.as_root, "rpm", "--root", root, "--query",
                            "--queryformat", "%{VERSION}-%{RELEASE}", "hello-static"],
                           check=False)
        return text.strip() if status == 0 else ""

    def installs_and_runs():
        dnf_run("install", "hello-static")
        status, text = run([root / "usr/bin/hello", "hi"], check=False)
        if status or text != "Hello world\nhi":
            raise Failed(f"hello hi, installed by dnf, gave {status} and '{text}'")
        if installed() != f"{version}-1":
            raise Failed(f"dnf install hello-static installed '{installed()}', not {version}-1")

    def refused(fault, message):
        status, text = dnf_run("upgrade", "hello-static", check=False)
        if status == 0 or not re.search(message, text):
            raise Failed(f"{fault}: dnf upgrade gave {status}, not a refusal ({message}):\n{text}")

    # The release's own repository, by its own hello.repo.
    make_root(root)
    serve(released)
    installs_and_runs()
    print(f"hello-static {version}-1 installed from the release's dnf repository, by its "
          f"hello.repo where README puts it")

    def repomd_changed(folder):
        path = folder / "repodata/repomd.xml"
        path.write_text(path.read_text(encoding="utf-8").replace("<revision>", "<revision>1"),
                        encoding="utf-8")

    def no_signature(folder):
        (folder / "repodata/repomd.xml.asc").unlink()

    faults = [("repomd.xml changed after signing", repomd_changed,
               r"repomd\.xml GPG signature verification error: Bad GPG signature"),
              ("no repomd.xml.asc", no_signature,
               r"GPG verification is enabled, but GPG signature is not available")]
    each_refused("dnf", work, released, faults, serve, refused, installed, f"{version}-1",
                 "the release's repository")

    # A second version, in a repository signed by the test's key, and its
    # packages too, in a root of its own.
    unsigned_rpms = work / "unsigned"
    unsigned_rpms.mkdir()
    first_rpm = unsigned_rpms / rpms[0].name
    shutil.copyfile(rpms[0], first_rpm)
    newer_unsigned = second_rpm(tools, first_rpm, unsigned_rpms, version, 2, machine)
    for rpm in (first_rpm, newer_unsigned):
        run([tools["rpmsign"], "--delsign", rpm])

    def signed_copies(rpm_files, key_file, into):
        into.mkdir(parents=True)
        copies = []
        for rpm in rpm_files:
            shutil.copyfile(rpm, into / rpm.name)
            copies.append(into / rpm.name)
        with signer(tools, key_file, epoch) as key:
            key.sign_rpms(copies)
        return copies

    def repository(folder, rpm_files):
        with signer(tools, ours, epoch) as key:
            publish_dnf(tools, folder, rpm_files, key)

    first = work / "repository-1"
    repository(first, signed_copies([first_rpm], ours, work / "signed-1"))
    [newer] = signed_copies([newer_unsigned], ours, work / "signed-2")
    second = work / "repository-2"
    shutil.copytree(first, second)
    repository(second, [newer])

    shutil.rmtree(root)
    make_root(root)
    serve(first)
    installs_and_runs()

    def with_rpm(rpm_file):
        def fault(folder):
            (folder / newer.name).unlink()
            repository(folder, [rpm_file])
        return fault

    [by_other] = signed_copies([newer_unsigned], other, work / "signed-other")
    faults = [("an unsigned .rpm", with_rpm(newer_unsigned),
               # Over http, dnf says between them that it keeps the download.
               r"hello-static-[^ ]+\.rpm is not signed\n(?:.*\n)*?Error: GPG check FAILED"),
              ("an .rpm signed by another key", with_rpm(by_other),
               r"are already installed but they are not correct for this package")]
    each_refused("dnf", work, second, faults, serve, refused, installed, f"{version}-1",
                 "the second version's repository")

    serve(second)
    dnf_run("upgrade", "hello-static")
    if installed() != f"{version}-2":
        raise Failed(f"dnf upgrade left hello-static '{installed()}', not {version}-2")
    kept = downloads_answer(args.release, hosts)
    hosts.close()
    print(f"hello-static {version}-1 installed from a repository of the test's key with its "
          f"checks, and upgraded to {version}-2 once it is published there; the first's "
          f"{kept} downloads still answer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["sums", "rpm", "apt", "dnf"])
    parser.add_argument("--release", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--status", type=Path)
    parser.add_argument("--as-root", default="")
    parser.add_argument("--tool", action="append", default=[])
    args = parser.parse_args()
    args.as_root = shlex.split(args.as_root)
    tools = dict(tool.split("=", 1) for tool in args.tool)
    if args.mode == "dnf" and args.as_root:
        # The kernel may refuse a user namespace to a user who is not root
        # (in a chroot, in some containers): then dnf cannot install into a
        # root of its own, which is a skip that says why, but not under
        # CI=true, which must run it.
        try:
            probe = subprocess.run([*args.as_root, "true"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   timeout=30, check=False)
        except OSError as error:
            print(f"dnf: {' '.join(args.as_root)} cannot run: {error}", file=sys.stderr)
            return 1
        if probe.returncode != 0:
            reason = (f"the kernel refuses this user a user namespace "
                      f"({probe.stderr.strip() or f'exit status {probe.returncode}'}), so dnf "
                      f"cannot install into a root of its own: run the test as root, or where "
                      f"user namespaces are allowed")
            if os.environ.get("CI") == "true":
                print(f"dnf: {reason}; under CI=true that fails the test", file=sys.stderr)
                return 1
            print(f"skipped: {reason}")
            return 0
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    try:
        {"sums": check_sums, "rpm": check_rpms, "apt": check_apt,
         "dnf": check_dnf}[args.mode](args, tools)
    except Failed as failure:
        print(f"{args.mode}: {failure}", file=sys.stderr)
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
