"""rpmlint's verdict on each .rpm of the release, with the project's settings
tests/packages/rpmlint.toml: no error, and only the warnings below, whose
reasons a reader knows.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_rpmlint.py \
      --build build/release [--arch ARCH]
"""

import os

import pytest

from conftest import SOURCE, run

# The warnings that stay, each with why:
#   statically-linked-binary: the program is static on purpose, so that it
#     needs nothing of the system; rpmlint.toml makes this error a warning;
#   no-manual-page-for-binary: rpmlint 2.4 records each manual page's
#     section, not its name, so it says this of every program; the package
#     holds /usr/share/man/man1/hello.1.gz, which test_rpm.py checks.
WARNINGS = ["no-manual-page-for-binary hello", "statically-linked-binary /usr/bin/hello"]
SUMMARY = " 1 packages and 0 specfiles checked; 0 errors"


@pytest.fixture
def verdict(build, release, target, rpm_arch):
    package = build / f"hello-static-{release.version}-1.{rpm_arch}.rpm"
    if not package.is_file():
        pytest.fail(f"no {package}: the release makes it", pytrace=False)
    home = build / "tests" / "packages" / f"rpm.{rpm_arch}.home"
    home.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, HOME=str(home), XDG_CACHE_HOME=str(home / "cache"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"))
    done = run(["rpmlint", "--config", SOURCE / "tests/packages/rpmlint.toml", package],
               env=env, timeout=300, check=False)
    output = done.stdout.decode(errors="replace")
    found = {"E": [], "W": []}
    for line in output.splitlines():
        name, _, rest = line.partition(": ")
        kind, _, text = rest.partition(": ")
        if name == f"hello-static.{rpm_arch}" and kind in found:
            found[kind].append(text)
    return done.returncode, output, found


def test_no_error(verdict):
    status, output, found = verdict
    assert status == 0 and found["E"] == [], f"rpmlint exited {status}:\n{output}"
    assert any(line.startswith(SUMMARY) for line in output.splitlines()), (
        f"rpmlint did not check the one package without error:\n{output}")


def test_only_the_known_warnings(verdict):
    _, output, found = verdict
    assert sorted(found["W"]) == WARNINGS, f"give each new warning its reason here:\n{output}"
