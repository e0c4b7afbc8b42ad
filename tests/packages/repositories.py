#!/usr/bin/python3
"""The signed release's checks, on the release's own packages signed by the
release program (release/hello_release: keyring, apt, dnf) with a throwaway key
that this test makes, dated a day before the release's time:

  sums  the sums file's signature verifies with gpgv and with sqv against
        the keyring, and fails with either once a byte of the sums file
        changes, or signed by another key; a release made with
        HELLO_SIGNING_KEY has its own signature checked so too.
  apt   in a copy of the bare Debian 12 root: hello.sources with a file://
        address, apt-get update and install hello-static, `hello hi` runs;
        then the repository with a second version (the package repacked as
        revision 2) in each of its faults, each refused, the installed
        version kept; then as it is, and apt-get upgrade takes it.
  dnf   with dnf and an --installroot, Debian's dnf.conf there (which says
        skip_if_unavailable=True): install from hello.repo, then the faults,
        each refused, then the upgrade to revision 2 (rebuilt by rpmbuild
        from the package's files).

  repositories.py MODE --release DIR --work DIR --epoch N --tool NAME=PATH...
                  [--status FILE] [--as-root PREFIX]

Prints "skipped: reason" where the bare root was not made (its setup test
says why, and fails under CI=true instead)."""

import argparse
import configparser
import gzip
import lzma
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from debian import deb822

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "release"))

from hello_release import apt, dnf, keyring as signing  # noqa: E402  (the path is set just above)
from hello_release.manifest import Tools  # noqa: E402

WAIT = 300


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


def release_tools(tools):
    return Tools(tar="", gzip="", zip="", dpkg_deb="", rpmbuild="", cmake="",
                 gpg=tools["gpg"], rpmsign=tools["rpmsign"],
                 apt_ftparchive=tools["apt-ftparchive"], createrepo_c=tools["createrepo_c"])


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
    keyring = work / f"{signing.KEYRING}.gpg"
    with signing.signer(ours, epoch, tools["gpg"]) as key:
        key.detach(sums, signature)
        key.export(keyring, armour=False)
    with signing.signer(other, epoch, tools["gpg"]) as key:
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
                      args.release / f"{signing.KEYRING}.gpg", True))
    for case, signed, data, keys, good in cases:
        for name, command in verifiers(signed, data, keys).items():
            status, text = run(command, check=False)
            if (status == 0) != good:
                raise Failed(f"{case}: {name} gave {status}, "
                             f"{'not 0' if good else 'which accepts it'}:\n"
                             f"{shlex.join(map(str, command))}\n{text}")
    print(f"{sums.name}: its signature verifies with gpgv and sqv, and neither takes it once "
          "a byte changes, nor another key's")


def each_refused(tool, work, second, faults, serve, refused, installed, kept):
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
        print(f"{tool} refuses the repository with {fault}")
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
    if cached is None:
        return
    work, epoch = args.work, args.epoch
    arch = run(["dpkg", "--print-architecture"])[1].strip()
    debs = list(args.release.glob(f"hello-static_*_{arch}.deb"))
    if len(debs) != 1:
        raise Failed(f"{args.release} holds {len(debs)} .deb packages for {arch}, not one")
    root = work / "root"
    run(["cp", "-a", cached, root])
    ours = make_key(tools, work, "release", epoch)
    other = make_key(tools, work, "other", epoch)
    relt = release_tools(tools)
    first = work / "repository-1"
    with signing.signer(ours, epoch, tools["gpg"]) as key:
        apt.write(first, debs, key, epoch, relt)
        key.export(root / "usr/share/keyrings" / f"{signing.KEYRING}.gpg", armour=False)
    version = re.search(r"_([^_]+)-[0-9]+_", debs[0].name).group(1)
    # Laid out as apt expects, signed both ways (apt reads InRelease first).
    layout = {"dists/stable/InRelease", "dists/stable/Release", "dists/stable/Release.gpg",
              f"pool/main/h/hello-static/{debs[0].name}",
              *(f"dists/stable/main/binary-{arch}/Packages{suffix}"
                for suffix in ("", ".gz", ".xz"))}
    found = {str(path.relative_to(first)) for path in first.rglob("*") if path.is_file()}
    if found != layout:
        raise Failed(f"the apt repository holds {sorted(found)}, not {sorted(layout)}")
    # The repository and nothing else: Debian's archive is not reached.
    (root / "etc/apt/sources.list").write_text("", encoding="utf-8")
    for path in (root / "etc/apt/sources.list.d").glob("*"):
        path.unlink()
    apt.sources(root / "etc/apt/sources.list.d", "file:///srv/hello",
                f"/usr/share/keyrings/{signing.KEYRING}.gpg")
    served = root / "srv/hello" / apt.FOLDER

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

    serve(first)
    in_root("apt-get", "update")
    in_root("apt-get", "install", "--yes", "hello-static")
    status, text = in_root("sh", "-c", "hello hi </dev/null", check=False)
    if status or text != "Hello world\nhi":
        raise Failed(f"hello hi, installed from the repository, gave {status} and '{text}'")
    if installed() != f"{version}-1":
        raise Failed(f"apt-get install hello-static installed '{installed()}', not {version}-1")

    # The second version, published into the same repository.
    second = work / "repository-2"
    shutil.copytree(first, second)
    newer = second_deb(tools, debs[0], work, 2)
    with signing.signer(ours, epoch, tools["gpg"]) as key:
        apt.write(second, [newer], key, epoch, relt)
    dist = Path("dists") / apt.SUITE

    def packages_changed(folder):
        for index in (folder / dist).glob("main/binary-*/Packages"):
            text = index.read_text(encoding="utf-8").replace(f"Version: {version}-2",
                                                             f"Version: {version}-3")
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
        with signing.signer(other, epoch, tools["gpg"]) as key:
            key.clearsign(folder / dist / "Release", folder / dist / "InRelease")
            key.detach(folder / dist / "Release", folder / dist / "Release.gpg")

    def swapped(folder):
        pool = folder / "pool" / apt.COMPONENT / "h" / "hello-static" / newer.name
        shutil.copyfile(second_deb(tools, debs[0], work, 2, "swapped"), pool)

    faults = [("Packages changed after signing", packages_changed, "update",
               r"E: Failed to fetch [^ ]+/Packages\.xz +Hash Sum mismatch"),
              ("Release changed after signing", release_changed, "update",
               r"The following signatures were invalid: BADSIG"),
              ("no signature", unsigned, "update",
               r"E: The repository '[^']+ stable Release' is no longer signed"),
              ("signed by another key", other_key, "update", r"NO_PUBKEY"),
              ("a .deb swapped in pool/", swapped, "upgrade",
               r"Hash Sum mismatch|Size mismatch|unexpected size")]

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

    each_refused("apt", work, second, faults, serve, refused, installed, f"{version}-1")
    serve(second)
    in_root("apt-get", "update")
    in_root("apt-get", "upgrade", "--yes")
    if installed() != f"{version}-2":
        raise Failed(f"apt-get upgrade left hello-static '{installed()}', not {version}-2")
    shutil.rmtree(root)
    print(f"hello-static {version}-1 installed from the apt repository, and upgraded to "
          f"{version}-2 once it is published there")


# --- dnf ------------------------------------------------------------------

def check_dnf(args, tools):
    work, epoch = args.work, args.epoch
    machine = os.uname().machine
    rpms = list(args.release.glob(f"hello-static-*.{machine}.rpm"))
    if len(rpms) != 1:
        raise Failed(f"{args.release} holds {len(rpms)} .rpm packages for {machine}, not one")
    version = re.search(r"hello-static-(.+)-[0-9]+\.[^.]+\.rpm$", rpms[0].name).group(1)
    ours = make_key(tools, work, "release", epoch)
    other = make_key(tools, work, "other", epoch)
    relt = release_tools(tools)
    # The release's package unsigned, whether the release was signed or not.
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
        with signing.signer(key_file, epoch, tools["gpg"]) as key:
            key.sign_rpms(tools["rpmsign"], copies)
        return copies

    def repository(folder, rpm_files):
        with signing.signer(ours, epoch, tools["gpg"]) as key:
            dnf.write(folder, rpm_files, key, epoch, relt)

    first = work / "repository-1"
    repository(first, signed_copies([first_rpm], ours, work / "signed-1"))
    [newer] = signed_copies([newer_unsigned], ours, work / "signed-2")
    second = work / "repository-2"
    shutil.copytree(first, second)
    repository(second, [newer])

    root = work / "root"
    (root / "etc/yum.repos.d").mkdir(parents=True)
    (root / "etc/dnf").mkdir(parents=True)
    # Debian's dnf.conf, which says skip_if_unavailable=True: hello.repo must
    # say otherwise for the faults below to fail.
    host_conf = Path("/etc/dnf/dnf.conf")
    conf = configparser.ConfigParser(interpolation=None)
    if host_conf.exists():
        conf.read(host_conf, encoding="utf-8")
    if not conf.has_section("main"):
        conf.add_section("main")
    conf["main"]["skip_if_unavailable"] = "True"
    with open(root / "etc/dnf/dnf.conf", "w", encoding="utf-8") as file:
        conf.write(file)
    dnf.repo_file(root / "etc/yum.repos.d", f"file://{work}/served")
    served_at = work / "served" / dnf.FOLDER

    def serve(folder):
        shutil.rmtree(served_at, ignore_errors=True)
        shutil.copytree(folder, served_at)

    def dnf_run(*command, check=True):
        return run([*args.as_root, tools["dnf"], "--assumeyes", "--refresh",
                    f"--installroot={root}", "--releasever=1",
                    f"--setopt=cachedir={root}/var/cache/dnf", *command], check=check)

    def installed():
        status, text = run([*args.as_root, "rpm", "--root", root, "--query",
                            "--queryformat", "%{VERSION}-%{RELEASE}", "hello-static"],
                           check=False)
        return text.strip() if status == 0 else ""

    serve(first)
    dnf_run("install", "hello-static")
    status, text = run([root / "usr/bin/hello", "hi"], check=False)
    if status or text != "Hello world\nhi":
        raise Failed(f"hello hi, installed by dnf, gave {status} and '{text}'")
    if installed() != f"{version}-1":
        raise Failed(f"dnf install hello-static installed '{installed()}', not {version}-1")

    def with_rpm(rpm_file):
        def fault(folder):
            (folder / newer.name).unlink()
            repository(folder, [rpm_file])
        return fault

    def repomd_changed(folder):
        path = folder / "repodata/repomd.xml"
        path.write_text(path.read_text(encoding="utf-8").replace("<revision>", "<revision>1"),
                        encoding="utf-8")

    def no_signature(folder):
        (folder / "repodata/repomd.xml.asc").unlink()

    [by_other] = signed_copies([newer_unsigned], other, work / "signed-other")
    faults = [("an unsigned .rpm", with_rpm(newer_unsigned),
               r"hello-static-[^ ]+\.rpm is not signed\nError: GPG check FAILED"),
              ("an .rpm signed by another key", with_rpm(by_other),
               r"are already installed but they are not correct for this package"),
              ("repomd.xml changed after signing", repomd_changed,
               r"repomd\.xml GPG signature verification error: Bad GPG signature"),
              ("no repomd.xml.asc", no_signature,
               r"GPG verification is enabled, but GPG signature is not available")]

    def refused(fault, message):
        status, text = dnf_run("upgrade", "hello-static", check=False)
        if status == 0 or not re.search(message, text):
            raise Failed(f"{fault}: dnf upgrade gave {status}, not a refusal ({message}):\n{text}")

    each_refused("dnf", work, second, faults, serve, refused, installed, f"{version}-1")

    serve(second)
    dnf_run("upgrade", "hello-static")
    if installed() != f"{version}-2":
        raise Failed(f"dnf upgrade left hello-static '{installed()}', not {version}-2")
    print(f"hello-static {version}-1 installed from the dnf repository with its checks, and "
          f"upgraded to {version}-2 once it is published there")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["sums", "apt", "dnf"])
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
        {"sums": check_sums, "apt": check_apt, "dnf": check_dnf}[args.mode](args, tools)
    except (Failed, signing.Failure) as failure:
        print(f"{args.mode}: {failure}", file=sys.stderr)
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
