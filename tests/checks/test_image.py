"""The release's container image, hello-<version>-oci.tar, read by the tools
that users read it with: skopeo and podman. Its platforms are those the
Linux records name (hello_oci).

- test_layout: skopeo reads the image's index, which names exactly the
  records' platforms. For each, skopeo takes that platform's image out of
  the archive. Its one layer holds /hello, the program of the target's
  .tar.gz byte for byte, and its papers, each owned by 0/0 and dated at the
  release's time. Its configuration runs /hello, and its annotations name
  the version and the time.
- test_digests: `skopeo copy --all --preserve-digests` into another layout
  keeps the index's digest, and every blob.
- test_licences: the licences the image's index and each platform's
  manifest give (org.opencontainers.image.licenses) are those the release's
  bill gives for what they hold: each program's own (hello's MIT) and those
  of the components linked into it (the runtime's GPL-3.0-or-later WITH
  GCC-exception-3.1, musl's MIT, and BSD-2-Clause for arm's musl), all of
  them, joined by AND.
- test_run[PLATFORM]: podman runs the image for PLATFORM with the argument hi
  and its input from /dev/null: it prints the greeting and exits 0. A
  platform whose record names this machine (`uname -m`) runs natively: the
  image is loaded as `podman load` does and run by its name,
  hello:<version>. Any other is pulled from the archive and run by its id,
  with the record's static qemu mounted as its entrypoint (and its CPU as
  QEMU_CPU), so that the host's binfmt_misc plays no part.

podman keeps its settings, storage and state in a folder of the test's own,
with a HOME of its own there, so that it writes nothing into the user's.
Where podman cannot run a container here at all (a static qemu of this
machine's, run with --version in an empty root, fails), test_run is a skip
that says why; under CI=true as root it fails instead: root can run
containers wherever CI runs, and an ordinary user may lack the subordinate
ids or the user namespace that rootless podman needs.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_image.py \
      --build build/release
  python3 -I -B -m pytest -q -rs -p no:cacheprovider \
      'tests/checks/test_image.py::test_run[linux-arm-v6]' --build build/release
"""

import gzip
import hashlib
import io
import json
import os
import shutil
import signal
import tarfile
import tempfile
from dataclasses import dataclass
from datetime import datetime, timezone

import pytest
from license_expression import get_spdx_licensing

from conftest import Target, run, targets_of, unavailable

GREETING = b"Hello world\nhi"
PAPERS = ("LICENSE", "THIRD-PARTY-NOTICES", "hello.cdx.json")


@dataclass(frozen=True)
class Platform:
    """A platform of the image, and the target whose program it holds."""
    name: str                   # os/architecture[/variant], as an OCI index names it
    target: Target

    @property
    def slug(self):
        return self.name.replace("/", "-")


def platforms_of(targets):
    return [Platform(name=name, target=target) for target in targets
            if target.system == "Linux" for name in target.record.get("oci") or ()]


def pytest_generate_tests(metafunc):
    if "platform" in metafunc.fixturenames:
        found = platforms_of(targets_of(metafunc.config))
        if not found:
            raise pytest.UsageError("no Linux record names a platform of the image (hello_oci)")
        metafunc.parametrize("platform", found, ids=[platform.slug for platform in found])


def platform_name(platform):
    """An OCI platform object's name, os/architecture[/variant]."""
    names = [platform.get("os", ""), platform.get("architecture", "")]
    if platform.get("variant"):
        names.append(platform["variant"])
    return "/".join(names)


@pytest.fixture(scope="session")
def image(build, release):
    path = build / f"hello-{release.version}-oci.tar"
    if not path.is_file():
        pytest.fail(f"the release has no image {path}", pytrace=False)
    return path


@pytest.fixture(scope="session")
def created(release):
    """The release's time, as the image's annotations give it."""
    return datetime.fromtimestamp(release.epoch, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.fixture
def skopeo(tmp_path):
    """Runs skopeo with a HOME and XDG folders of its own: as a user who is
    not root it keeps a cache of what it copied in $XDG_DATA_HOME/containers,
    and a test writes nothing into the user's."""
    program = shutil.which("skopeo")
    if not program:
        unavailable("the checks of the container image read it with skopeo: "
                    "apt-get install skopeo")
    home = tmp_path / "skopeo-home"
    folders = {"XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
               "XDG_CACHE_HOME": home / ".cache"}
    for folder in folders.values():
        folder.mkdir(parents=True)
    env = {"PATH": os.environ.get("PATH", os.defpath), "HOME": str(home), "LC_ALL": "C",
           **{name: str(folder) for name, folder in folders.items()}}
    return lambda *arguments: run([program, *arguments], env=env).stdout


def annotated(what, blob, release, created):
    """What is wrong with the version, time and source address that `blob`'s
    annotations give: the source is named by the project's home page."""
    problems = []
    for key, want in (("version", release.version), ("created", created),
                      ("source", release.data["homepage"])):
        found = blob.get("annotations", {}).get(f"org.opencontainers.image.{key}")
        if found != want:
            problems.append(f"{what}'s {key} is {found}, not {want}")
    return problems


def downloaded(build, release, target):
    """The program and papers of the target's .tar.gz, by their path in the
    image."""
    folder = f"hello-{release.version}-{target.name}"
    want = {"hello": f"{folder}/bin/hello"}
    for paper in PAPERS:
        want[f"usr/share/doc/hello/{paper}"] = f"{folder}/share/doc/hello/{paper}"
    with tarfile.open(build / f"{folder}.tar.gz") as archive:
        return {name: archive.extractfile(member).read() for name, member in want.items()}


def platform_problems(skopeo, image, platform, out, build, release, created):
    """What is wrong with `platform`'s image, as skopeo copies it out of the
    archive into `out`."""
    os_name, arch, *variant = platform.name.split("/")
    skopeo("--insecure-policy", "--override-os", os_name, "--override-arch", arch,
           *(["--override-variant", variant[0]] if variant else []),
           "copy", "--quiet", f"oci-archive:{image}", f"dir:{out}")
    manifest = json.loads((out / "manifest.json").read_text())
    config = json.loads((out / manifest["config"]["digest"].removeprefix("sha256:")).read_text())
    problems = []
    if platform_name(config) != platform.name:
        problems.append(f"{platform.name}: skopeo chose the image of {platform_name(config)}")
    entrypoint = config.get("config", {}).get("Entrypoint")
    if entrypoint != ["/hello"]:
        problems.append(f"{platform.name}: its entrypoint is {entrypoint}")
    problems += annotated(f"{platform.name}: its manifest", manifest, release, created)
    layers = manifest.get("layers", [])
    if len(layers) != 1:
        return problems + [f"{platform.name}: {len(layers)} layers, not one"]
    packed = (out / layers[0]["digest"].removeprefix("sha256:")).read_bytes()
    try:
        layer = gzip.decompress(packed)
    except OSError as error:
        return problems + [f"{platform.name}: its layer is not gzip: {error}"]
    diff_id = "sha256:" + hashlib.sha256(layer).hexdigest()
    if config.get("rootfs", {}).get("diff_ids") != [diff_id]:
        problems.append(f"{platform.name}: the configuration's diff_ids are not its layer's, "
                        f"{diff_id}")
    found = {}
    try:
        with tarfile.open(fileobj=io.BytesIO(layer), mode="r:") as tar:
            for member in tar.getmembers():
                if (member.uid, member.gid, member.mtime) != (0, 0, release.epoch):
                    problems.append(f"{platform.name}: {member.name} is owned by "
                                    f"{member.uid}/{member.gid} and dated {member.mtime}")
                if member.isfile():
                    found[member.name] = tar.extractfile(member).read()
    except tarfile.TarError as error:
        return problems + [f"{platform.name}: its layer is no tar: {error}"]
    want = downloaded(build, release, platform.target)
    for name in sorted(want.keys() | found.keys()):
        if name not in found:
            problems.append(f"{platform.name}: its layer has no /{name}")
        elif name not in want:
            problems.append(f"{platform.name}: its layer holds /{name} besides")
        elif found[name] != want[name]:
            problems.append(f"{platform.name}: its /{name} is not that of "
                            f"{platform.target.name}'s .tar.gz")
    return problems


def test_layout(skopeo, image, targets, build, release, created, tmp_path):
    expected = {platform.name: platform for platform in platforms_of(targets)}
    if not expected:
        pytest.fail("no platform to look for: the Linux records name none (hello_oci)",
                    pytrace=False)
    index = json.loads(skopeo("inspect", "--raw", f"oci-archive:{image}"))
    named = sorted(platform_name(entry.get("platform", {}))
                   for entry in index.get("manifests", []))
    assert named == sorted(expected), \
        f"the image's index names the platforms {named}, not the records' {sorted(expected)}"
    problems = annotated("its index", index, release, created)
    for name, platform in sorted(expected.items()):
        problems += platform_problems(skopeo, image, platform, tmp_path / platform.slug, build,
                                      release, created)
    assert not problems, "\n  ".join([f"{image}:"] + problems)


def test_digests(skopeo, image, tmp_path):
    copy = tmp_path / "copy"
    skopeo("--insecure-policy", "copy", "--quiet", "--all", "--preserve-digests",
           f"oci-archive:{image}", f"oci:{copy}:copy")
    with tarfile.open(image) as tar:
        ours = json.load(tar.extractfile("index.json"))["manifests"][0]["digest"]
        blobs = {member.name.removeprefix("blobs/sha256/") for member in tar.getmembers()
                 if member.isfile() and member.name.startswith("blobs/sha256/")}
    theirs = json.loads((copy / "index.json").read_text())["manifests"][0]["digest"]
    assert theirs == ours, f"copied with --preserve-digests, the index is {theirs}, not {ours}"
    copied = {path.name for path in (copy / "blobs/sha256").iterdir()}
    assert copied == blobs, f"the copy's blobs differ: {sorted(copied ^ blobs)}"


def native(platform):
    """Whether this machine runs the platform's program itself."""
    return os.uname().machine in platform.target.record["machines"]


def static_qemu(platform):
    """The record's static emulator, with the CPU it names, or None."""
    program = shutil.which(f"qemu-{platform.target.record['qemu']}-static")
    return program, platform.target.record.get("qemu_cpu") or ""


@pytest.fixture
def podman(tmp_path):
    """Runs podman with its settings, storage and state under the test's
    folder, and its sockets in a short folder of their own under /tmp."""
    program = shutil.which("podman")
    runc = shutil.which("runc", path=f"{os.environ.get('PATH', os.defpath)}:/usr/sbin:/sbin")
    if not program or not runc:
        unavailable("the container image runs under podman, with runc: "
                    "apt-get install podman runc")
    work = tmp_path / "podman"
    # The sockets that conmon makes under the run root must have paths of at
    # most 107 bytes, which a test's folder's seldom are: where they are
    # longer, podman waits 20 s for every container's end.
    runroot = tempfile.mkdtemp(prefix="hello-image-", dir="/tmp")
    env = podman_environment(work, runroot)
    yield lambda *arguments, check=True: run([program, *arguments], env=env, check=check)
    # Rootless podman leaves a process that holds its user namespace.
    pause = work / "tmp/pause.pid"
    if pause.exists():
        try:
            os.kill(int(pause.read_text()), signal.SIGKILL)
        except (ValueError, ProcessLookupError):
            pass
    shutil.rmtree(runroot, ignore_errors=True)


def podman_environment(work, runroot):
    """podman's settings, storage and state under `work`; its sockets under
    `runroot`."""
    for folder in ("home", "config", "data", "cache", "runtime", "tmp", "storage", "cni",
                   "probe"):
        (work / folder).mkdir(parents=True)
    (work / "runtime").chmod(0o700)
    # runc rather than crun, which podman might pick and which need not be
    # there; no higher limit on open files than the caller's, which podman's
    # default asks for and a container may not grant; nothing logged to the
    # journal, and no cgroup manager but the file system's.
    (work / "containers.conf").write_text(f"""[containers]
default_ulimits = []
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
tmp_dir = "{work / 'tmp'}"
[network]
network_config_dir = "{work / 'cni'}"
""")
    # vfs copies every layer, which for a layer of some 100 KB costs nothing,
    # and works wherever podman does, as root or not, with no overlay.
    (work / "storage.conf").write_text(f"""[storage]
driver = "vfs"
graphroot = "{work / 'storage'}"
runroot = "{runroot}"
""")
    (work / "registries.conf").write_text("")
    (work / "policy.json").write_text('{"default": [{"type": "insecureAcceptAnything"}]}\n')
    return {"PATH": os.environ.get("PATH", os.defpath), "HOME": str(work / "home"),
            "LC_ALL": "C",
            "CONTAINERS_CONF": str(work / "containers.conf"),
            "CONTAINERS_STORAGE_CONF": str(work / "storage.conf"),
            "CONTAINERS_REGISTRIES_CONF": str(work / "registries.conf"),
            "XDG_CONFIG_HOME": str(work / "config"), "XDG_DATA_HOME": str(work / "data"),
            "XDG_CACHE_HOME": str(work / "cache"), "XDG_RUNTIME_DIR": str(work / "runtime")}


def cannot_run(reason):
    """podman cannot run a container here: a skip, or a failure under CI=true as root."""
    if os.environ.get("CI") == "true" and os.geteuid() == 0:
        pytest.fail(f"{reason}; under CI=true as root that fails the test", pytrace=False)
    if os.geteuid() != 0:
        reason += (": as a user, podman needs a user namespace and, for more than one id in "
                   "it, subordinate ids in /etc/subuid; under CI=true only root must run it")
    pytest.skip(reason)


@pytest.fixture
def probe(targets):
    """A static program of this machine's: the first static qemu of a
    platform this machine does not run itself."""
    for platform in platforms_of(targets):
        program, _ = static_qemu(platform)
        if not native(platform) and program:
            return program
    unavailable("the container image's other platforms run under the static qemu: "
                "apt-get install qemu-user-static")


def test_run(platform, podman, probe, image, release, tmp_path):
    signature = ["--signature-policy", str(tmp_path / "podman/policy.json")]
    common = ["--rm", "-i", "--network=none"]
    # Whether podman can run any container here: the probe, mounted into an
    # empty root of its own.
    done = podman("run", *common, "-v", f"{probe}:/probe:ro", "--rootfs",
                  tmp_path / "podman/probe", "/probe", "--version", check=False)
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().splitlines()
        cannot_run("podman cannot run a container here: "
                   + (said[-1] if said else f"exit status {done.returncode}"))
    if native(platform):
        loaded = podman("load", *signature, "-i", image).stdout.decode()
        assert f"localhost/hello:{release.version}" in loaded, \
            f"podman load did not name the image hello:{release.version}: {loaded.strip()}"
        command = ["run", *common, f"hello:{release.version}", "hi"]
    else:
        emulator, cpu = static_qemu(platform)
        if not emulator:
            unavailable(f"the container image for {platform.name} runs under "
                        f"qemu-{platform.target.record['qemu']}-static: "
                        "apt-get install qemu-user-static")
        image_id = podman("pull", "-q", *signature, "--platform", platform.name,
                          f"oci-archive:{image}").stdout.decode().strip()
        command = ["run", *common, "-v", f"{emulator}:/emulator:ro", "--entrypoint", "/emulator",
                   *(["-e", f"QEMU_CPU={cpu}"] if cpu else []), image_id, "/hello", "hi"]
    done = podman(*command, check=False)
    assert (done.returncode, done.stdout) == (0, GREETING), \
        (f"podman {' '.join(command)} </dev/null exited {done.returncode} and printed "
         f"{done.stdout!r}, not {GREETING!r} and 0: {done.stderr.decode(errors='replace').strip()}")


def _bill_licences(component):
    """The SPDX expressions a bill's component gives for its licences."""
    found = []
    for entry in component.get("licenses", []):
        if "expression" in entry:
            found.append(entry["expression"])
        elif "id" in entry.get("license", {}):
            found.append(entry["license"]["id"])
    return found


def _terms(expression):
    """The licences an SPDX expression joins, each with its exception (as
    "GPL-3.0-or-later WITH GCC-exception-3.1"): what a scanner reads from it."""
    licensing = get_spdx_licensing()
    return {str(symbol) for symbol in
            licensing.license_symbols(licensing.parse(expression), decompose=False)}


def _only_and(expression):
    """Whether `expression` joins its licences by AND alone: an OR would let
    a user pick one of them, and every one of them binds the image."""
    licensing = get_spdx_licensing()
    nodes = [licensing.parse(expression)]
    while nodes:
        node = nodes.pop()
        if isinstance(node, licensing.OR):
            return False
        nodes += getattr(node, "args", ())
    return True


@pytest.fixture(scope="session")
def held(build, release):
    """What the bill says the image holds: {target: set of licences}, each
    program's own and those of the components linked into it."""
    path = build / f"hello-{release.version}.cdx.json"
    if not path.is_file():
        pytest.fail(f"the release has no bill {path}", pytrace=False)
    bill = json.loads(path.read_text())
    components = {}
    stack = list(bill.get("components", []))
    while stack:
        component = stack.pop()
        components[component.get("bom-ref")] = component
        stack += component.get("components", [])
    depends = {entry["ref"]: entry.get("dependsOn", []) for entry in bill.get("dependencies", [])}
    named = [component for component in components.values()
             if component.get("name") == f"hello-{release.version}-oci.tar"]
    if len(named) != 1:
        pytest.fail(f"{path} names the image hello-{release.version}-oci.tar "
                    f"{len(named)} times, not once", pytrace=False)
    programs = {}
    for ref in depends.get(named[0]["bom-ref"], []):
        program = components.get(ref)
        if program is None:
            pytest.fail(f"{path}: the image depends on {ref}, which it lists nowhere",
                        pytrace=False)
        target = {prop["name"]: prop["value"]
                  for prop in program.get("properties", [])}.get("hello:target")
        linked = [components[link] for link in depends.get(ref, []) if link in components]
        if not target or not linked:
            pytest.fail(f"{path}: the image's program {ref} names no target (hello:target) "
                        f"or no component linked into it", pytrace=False)
        licences = set()
        for component in [program, *linked]:
            for expression in _bill_licences(component):
                licences |= _terms(expression)
        programs[target] = licences
    if not programs:
        pytest.fail(f"{path}: the image depends on no program", pytrace=False)
    return programs


def test_licences(image, held, targets):
    with tarfile.open(image) as tar:
        def blob(digest):
            return json.load(tar.extractfile(f"blobs/sha256/{digest.removeprefix('sha256:')}"))
        layout = json.load(tar.extractfile("index.json"))
        index = blob(layout["manifests"][0]["digest"])
        manifests = [(platform_name(entry.get("platform", {})), blob(entry["digest"]))
                     for entry in index.get("manifests", [])]
    by_platform = {platform.name: platform.target.name for platform in platforms_of(targets)}
    checked = [("its index", index, set().union(*held.values()))]
    for name, manifest in manifests:
        target = by_platform.get(name)
        if target not in held:
            pytest.fail(f"{image}: the bill lists no program of {target} for {name}, "
                        f"which the image holds", pytrace=False)
        checked.append((f"{name}'s manifest", manifest, held[target]))
    problems = []
    for what, holder, want in checked:
        found = holder.get("annotations", {}).get("org.opencontainers.image.licenses")
        if not found:
            problems.append(f"{what} gives no org.opencontainers.image.licenses")
            continue
        if not _only_and(found):
            problems.append(f"{what} gives the licences {found}, with an OR: "
                            "everything the image holds binds it")
        terms = _terms(found)
        if terms != want:
            problems.append(f"{what} gives the licences {found}; the bill's of what it holds "
                            f"are {' AND '.join(sorted(want))}"
                            + (f", it lacks {sorted(want - terms)}" if want - terms else "")
                            + (f", it adds {sorted(terms - want)}" if terms - want else ""))
    assert not problems, "\n  ".join([f"{image}:"] + problems)
