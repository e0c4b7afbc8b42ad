"""The checks of what a build or a release made, read as its users read it:
each file checks one kind of file, with the parser made for its format.
They never import the release program: what they expect they say in their
own words, and the facts they take from a tree are its records'.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/FILE \
      --build TREE [--target NAME]... [--arch ARCH]...

TREE is a built tree (build/release, build/default): its targets are the
manifests hello-target.json of its target trees, and a release's facts are
its release.json. A test that takes the argument `target` runs once for each
target (those given with --target, or all); one that takes `deb_arch` or
`rpm_arch`, once for each Debian or rpm architecture of the records (those
given with --arch, or all), with `target` the record that has it.

A check that cannot measure what it measures here calls `unavailable`: a
skip that says why, and a failure under CI=true. A run whose every test
was skipped exits with SKIPPED (77), which CTest takes as a skip; one where
some passed and none failed is a pass, its skips listed by -rs. Every program a check
starts goes through `run`, which waits a bounded time and names the command
when it fails.
"""

import json
import os
import string
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
WAIT = 120                      # the longest one command may take, in seconds
SKIPPED = 77                    # the exit status of a run that only skipped (CTest's SKIP_RETURN_CODE)


def pytest_addoption(parser):
    parser.addoption("--build", type=Path, help="the built tree to check")
    parser.addoption("--target", action="append", default=[], help="check only this target")
    parser.addoption("--arch", action="append", default=[],
                     help="check only this Debian or rpm architecture")


@dataclass(frozen=True)
class Target:
    """One target, as its tree's manifest describes it."""
    name: str
    system: str                 # Linux or Windows
    tree: Path
    program: Path               # as linked, in its tree
    record: dict                # its record's facts, by name
    manifest: dict              # everything hello-target.json holds


@dataclass(frozen=True)
class Release:
    """A release tree, as its release.json describes it."""
    project: str
    version: str
    epoch: int
    out: Path                   # the release tree, where its files are
    source: Path
    data: dict                  # everything release.json holds


def unavailable(reason):
    """Skips, saying why; fails under CI=true, where nothing may be missing."""
    if os.environ.get("CI") == "true":
        pytest.fail(f"{reason} (CI=true: a check that cannot run fails)", pytrace=False)
    pytest.skip(reason)


def run(command, *, timeout=WAIT, check=True, **options):
    """`command`'s completed process, its output captured as bytes; a hang,
    a missing program or (with `check`) a non-zero status fails, naming it."""
    command = [str(word) for word in command]
    options.setdefault("stdin", subprocess.DEVNULL)
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout, check=False, **options)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{' '.join(command)}: still running after {timeout} s, killed", pytrace=False)
    except OSError as error:
        pytest.fail(f"{' '.join(command)}: cannot start: {error}", pytrace=False)
    if check and done.returncode != 0:
        said = (done.stderr or done.stdout).decode(errors="replace").strip()
        pytest.fail(f"{' '.join(command)} exited {done.returncode}: {said}", pytrace=False)
    return done


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus != 0 or reporter is None:
        return
    counted = {kind: len(reporter.stats.get(kind, ())) for kind in ("passed", "skipped")}
    if counted["skipped"] and not counted["passed"]:
        session.exitstatus = SKIPPED


def _build(config):
    build = config.getoption("--build")
    if build is None:
        raise pytest.UsageError("give the built tree to check with --build")
    return build.resolve()


def targets_of(config):
    """The targets of the run (all, or those given with --target), for a
    check file's own pytest_generate_tests that keeps some of them."""
    build = _build(config)
    targets = []
    for path in sorted(build.glob("*/hello-target.json")):
        data = json.loads(path.read_text(encoding="utf-8"))
        targets.append(Target(name=data["name"], system=data["system"], tree=Path(data["tree"]),
                              program=Path(data["program"]), record=data["record"], manifest=data))
    wanted = config.getoption("--target")
    unknown = set(wanted) - {target.name for target in targets}
    if unknown:
        raise pytest.UsageError(f"{build} has no target {', '.join(sorted(unknown))}")
    return [target for target in targets if not wanted or target.name in wanted]


def _arches(config, fact):
    wanted = config.getoption("--arch")
    found = [(target, arch) for target in targets_of(config) for arch in target.record.get(fact) or ()]
    return [(target, arch) for target, arch in found if not wanted or arch in wanted]


def pytest_generate_tests(metafunc):
    config = metafunc.config
    for fact in ("deb", "rpm"):
        name = f"{fact}_arch"
        if name in metafunc.fixturenames:
            pairs = _arches(config, fact)
            if not pairs:
                raise pytest.UsageError(f"{_build(config)}: no record has that {fact} architecture")
            metafunc.parametrize(("target", name), pairs, ids=[arch for _, arch in pairs])
            return
    if "target" in metafunc.fixturenames:
        targets = targets_of(config)
        if not targets:
            raise pytest.UsageError(f"{_build(config)} has no target trees")
        metafunc.parametrize("target", targets, ids=[target.name for target in targets])


@pytest.fixture(scope="session")
def build(request):
    return _build(request.config)


@pytest.fixture(scope="session")
def targets(request):
    return targets_of(request.config)


@pytest.fixture(scope="session")
def release(build):
    path = build / "release.json"
    if not path.is_file():
        pytest.fail(f"{build} is no release tree: it has no release.json", pytrace=False)
    data = json.loads(path.read_text(encoding="utf-8"))
    return Release(project=data["project"], version=data["version"], epoch=int(data["epoch"]),
                   out=Path(data["out"]), source=Path(data["source"]), data=data)


def is_sha256(text):
    return len(text) == 64 and all(character in string.hexdigits for character in text)


@pytest.fixture(scope="session")
def sums(build, release):
    """The release's sums file's name, and the SHA-256 it gives each file by
    name: each line a digest, two spaces and a name."""
    path = build / f"{release.project}-{release.version}-sha256sums.txt"
    if not path.is_file():
        pytest.fail(f"the release has no sums file {path}", pytrace=False)
    digests = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        digest, _, name = line.partition("  ")
        if not is_sha256(digest) or not name or " " in name:
            pytest.fail(f"{path.name}: not a sha256sum line: {line!r}", pytrace=False)
        digests[name] = digest
    if not digests:
        pytest.fail(f"{path} lists no file", pytrace=False)
    return path.name, digests
