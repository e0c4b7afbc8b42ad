"""Each .rpm of the release installed as rpm installs it, into an empty rpm
root that holds only the folders a system has (a distribution's filesystem
package owns them): it puts the archive's program at /usr/bin/hello,
rpm --verify finds nothing wrong, and rpm --erase leaves nothing behind.
A package for another CPU is installed with --ignorearch. Where this user is
not root, rpm runs as root of a user namespace of its own.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_rpm_root.py \
      --build build/release [--arch ARCH]
"""

import os
import shutil

import pytest

from conftest import run, unavailable
from package_files import archive, digest

# What a system has before any package: the folders the package's files go in.
FOLDERS = ["usr/bin", "usr/share/doc", "usr/share/licenses", "usr/share/man/man1", "var/lib/rpm"]
# rpm's own database, whose files rpm may rewrite or add to as it likes.
DATABASES = ("var/lib/rpm", "usr/lib/sysimage/rpm")


@pytest.fixture
def as_root():
    if os.geteuid() == 0:
        return []
    prefix = ["unshare", "--user", "--map-root-user"]
    tried = run(prefix + ["true"], check=False, timeout=30)
    if tried.returncode != 0:
        said = tried.stderr.decode(errors="replace").strip() or f"exit status {tried.returncode}"
        unavailable(f"the kernel refuses this user a user namespace ({said}), so rpm cannot "
                    f"install into a root of its own: run the check as root, or where user "
                    f"namespaces are allowed")
    return prefix


def entries(root):
    found = []
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.relpath(os.path.join(folder, name), root)
            if not any(path == base or path.startswith(base + "/") for base in DATABASES):
                found.append(path)
    return sorted(found)


def test_installs_verifies_and_erases_in_an_empty_root(build, release, target, rpm_arch, as_root):
    package = build / f"hello-static-{release.version}-1.{rpm_arch}.rpm"
    if not package.is_file():
        pytest.fail(f"no {package}: the release makes it", pytrace=False)
    program = archive(build, release, target).program
    root = build / "tests" / "packages" / f"rpm.{rpm_arch}.root"
    shutil.rmtree(root, ignore_errors=True)
    for folder in FOLDERS:
        (root / folder).mkdir(parents=True)
    # rpm keeps a database in ~/.rpmdb for a user who is not root, even to
    # read a package file: a folder of this check's own stands in for HOME.
    home = root.parent / f"rpm.{rpm_arch}.home"
    home.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, HOME=str(home), LC_ALL="C")
    rpm = as_root + ["rpm", "--root", root, "--dbpath", "/var/lib/rpm"]
    run(rpm + ["--initdb"], env=env)
    before = entries(root)
    options = []
    own = run(["rpm", "--eval", "%{_arch}"], env=env).stdout.decode().strip()
    if own != rpm_arch:
        options.append("--ignorearch")
    # Debian's rpm warns against installing with it unless told --force-debian.
    if b"--force-debian" in run(["rpm", "--help"], env=env).stdout:
        options.append("--force-debian")
    run(rpm + ["--install"] + options + [package], env=env)
    assert digest(root / "usr/bin/hello") == digest(program), (
        f"/usr/bin/hello as installed is not the archive's program {program}")
    verified = run(rpm + ["--verify", "hello-static"], env=env).stdout.decode()
    assert verified == "", f"rpm --verify finds, once it is installed:\n{verified}"
    run(rpm + ["--erase", "hello-static"], env=env)
    after = entries(root)
    left = sorted(set(after) - set(before))
    assert left == [] and after == before, f"rpm --erase left {left} behind, of {after}"
    queried = run(rpm + ["--query", "hello-static"], env=env, check=False)
    assert queried.returncode != 0, "rpm --erase left it installed"
    shutil.rmtree(root)
