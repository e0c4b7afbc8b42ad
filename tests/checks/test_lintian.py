"""lintian's verdict on each .deb of the release: no error and no warning;
the overrides the package carries used, each with its reason; and only the
information tags below, whose reasons a reader knows.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_lintian.py \
      --build build/release [--arch ARCH]
"""

import os
from dataclasses import dataclass

import pytest

from conftest import run

# Information tags that stay, each with why.
#   binary-has-unneeded-section .comment: the program is the archive's byte
#     for byte, and its .comment names the compiler that built it.
INFO = ["binary-has-unneeded-section .comment [usr/bin/hello]"]
# Overrides the package carries for tags that are no fault of it.
OVERRIDES = ["initial-upload-closes-no-bugs [usr/share/doc/hello-static/changelog.Debian.gz:1]",
             "shared-library-lacks-prerequisites [usr/bin/hello]"]


@dataclass(frozen=True)
class Tag:
    """One line of lintian's: its kind (E, W, I, O...), and the tag with
    its context; `notes` the N: lines just above it, an override's reason."""
    kind: str
    text: str
    notes: tuple


def tags(output):
    found = []
    notes = []
    for line in output.splitlines():
        kind, _, rest = line.partition(": ")
        if kind == "N":
            notes.append(rest)
            continue
        package, _, text = rest.partition(": ")
        if len(kind) == 1 and package == "hello-static":
            found.append(Tag(kind=kind, text=text, notes=tuple(notes)))
        notes = []
    return found


@pytest.fixture
def verdict(build, release, target, deb_arch):
    package = build / f"hello-static_{release.version}-1_{deb_arch}.deb"
    if not package.is_file():
        pytest.fail(f"no {package}: the release makes it", pytrace=False)
    home = build / "tests" / "packages" / f"deb.{deb_arch}.home"
    home.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, HOME=str(home), XDG_CACHE_HOME=str(home / "cache"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"))
    done = run(["lintian", "--display-info", "--show-overrides", "--tag-display-limit", "0",
                package], env=env, timeout=300, check=False)
    output = done.stdout.decode(errors="replace")
    return done.returncode, output, tags(output)


def test_no_error_and_no_warning(verdict):
    status, output, found = verdict
    problems = [f"{tag.kind}: {tag.text}" for tag in found if tag.kind in ("E", "W")]
    assert status == 0 and problems == [], f"lintian exited {status}:\n{output}"


def test_only_the_known_information_tags(verdict):
    _, output, found = verdict
    info = sorted(tag.text for tag in found if tag.kind == "I")
    assert info == INFO, f"give each new information tag its reason here:\n{output}"


def test_overrides_used_each_with_its_reason(verdict):
    _, output, found = verdict
    overridden = {tag.text: tag for tag in found if tag.kind == "O"}
    assert sorted(overridden) == OVERRIDES, f"lintian used other overrides:\n{output}"
    for text, tag in overridden.items():
        assert tag.notes, f"its override for {text} gives no reason:\n{output}"
