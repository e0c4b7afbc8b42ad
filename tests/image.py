"""The checks of the release's container image, hello-<version>-oci.tar, read
by the tools that users read it with: skopeo and podman.

  image.py layout IMAGE SHIPPED VERSION EPOCH WORK TARGET=PLATFORM[,PLATFORM]...
      skopeo reads the image's index, which names exactly the platforms
      given; for each, skopeo takes that platform's image out of the archive,
      whose one layer holds /hello, the program of SHIPPED/hello-VERSION-TARGET/
      (the archive's, unpacked) byte for byte, and its papers, owned by 0/0
      and dated EPOCH; its configuration runs /hello, and its annotations
      name the version and the time.
  image.py digests IMAGE WORK
      `skopeo copy --all --preserve-digests` into another layout keeps the
      index's digest, and every blob.
  image.py run IMAGE VERSION WORK PLATFORM PROBE [EMULATOR [CPU]]
      podman runs the image for PLATFORM with the argument hi and its input
      from /dev/null: it prints the greeting and exits 0. Without EMULATOR
      the platform is this machine's: the image is loaded as `podman load`
      does and run by its name, hello:VERSION. With one, that platform's
      image is pulled from the archive and run by its id, with the static
      emulator mounted as its entrypoint (and CPU as QEMU_CPU), so that the
      host's binfmt_misc plays no part.

podman keeps its settings, storage and state under WORK, with a HOME of its
own there, so that it writes nothing into the user's; only its sockets are
in a folder of their own under /tmp, removed at the end. Where podman
cannot run a container here at all (PROBE, a static program of this
machine's, run with --version in an empty root, fails), `run` says
"skipped:" with the reason; under CI=true as root that fails instead: root
can run containers wherever CI runs, and an ordinary user may lack the
subordinate ids or the user namespace that rootless podman needs.
"""

import gzip
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
from datetime import datetime, timezone
from pathlib import Path

WAIT = 120                      # the longest any one command may take, in seconds
GREETING = b"Hello world\nhi"
PAPERS = ("LICENSE", "THIRD-PARTY-NOTICES", "hello.cdx.json")


class Failed(Exception):
    pass


def run(command, **options):
    """`command`'s completed process; a failure or a hang names it."""
    try:
        done = subprocess.run(command, capture_output=True, timeout=WAIT, **options)
    except subprocess.TimeoutExpired as error:
        raise Failed(f"{' '.join(command)} did not end within {WAIT} s") from error
    except OSError as error:
        raise Failed(f"{command[0]} cannot run: {error}") from error
    return done


def checked(command, **options):
    done = run(command, **options)
    if done.returncode != 0:
        raise Failed(f"{' '.join(command)} failed ({done.returncode}): "
                     f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def platform_name(platform):
    parts = [platform.get("os", ""), platform.get("architecture", "")]
    if platform.get("variant"):
        parts.append(platform["variant"])
    return "/".join(parts)


def annotated(what, blob, version, created):
    """What is wrong with the version and time that `blob`'s annotations give."""
    problems = []
    for key, want in (("version", version), ("created", created)):
        found = blob.get("annotations", {}).get(f"org.opencontainers.image.{key}")
        if found != want:
            problems.append(f"{what}'s {key} is {found}, not {want}")
    return problems


def skopeo(work, *arguments):
    """skopeo's output, run with a HOME and XDG folders of its own under
    `work`: as a user who is not root it keeps a cache of what it copied in
    $XDG_DATA_HOME/containers, and a test writes nothing into the user's."""
    home = Path(work) / "skopeo-home"
    folders = {"XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
               "XDG_CACHE_HOME": home / ".cache"}
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)
    env = {"PATH": os.environ.get("PATH", os.defpath), "HOME": str(home), "LC_ALL": "C",
           **{name: str(folder) for name, folder in folders.items()}}
    return checked(["skopeo", *arguments], env=env)


def layout(image, shipped, version, epoch, work, pairs):
    expected = {}
    for pair in pairs:
        target, platforms = pair.split("=")
        for platform in platforms.split(","):
            expected[platform] = target
    if not expected:
        raise Failed("no platform to look for: the Linux records name none (hello_oci)")
    index = json.loads(skopeo(work, "inspect", "--raw", f"oci-archive:{image}"))
    named = [platform_name(entry.get("platform", {})) for entry in index.get("manifests", [])]
    if sorted(named) != sorted(expected):
        raise Failed(f"the image's index names the platforms {sorted(named)}, not the "
                     f"records' {sorted(expected)}")
    created = datetime.fromtimestamp(int(epoch), timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    problems = annotated("its index", index, version, created)
    for platform, target in sorted(expected.items()):
        os_name, arch, *variant = platform.split("/")
        out = Path(work) / platform.replace("/", "-")
        shutil.rmtree(out, ignore_errors=True)
        out.parent.mkdir(parents=True, exist_ok=True)
        skopeo(work, "--insecure-policy", "--override-os", os_name, "--override-arch", arch,
               *(["--override-variant", variant[0]] if variant else []),
               "copy", "--quiet", f"oci-archive:{image}", f"dir:{out}")
        manifest = json.loads((out / "manifest.json").read_text())
        config = json.loads((out / manifest["config"]["digest"].split(":")[1]).read_text())
        if platform_name(config) != platform:
            problems.append(f"{platform}: skopeo chose the image of {platform_name(config)}")
        if config.get("config", {}).get("Entrypoint") != ["/hello"]:
            problems.append(f"{platform}: its entrypoint is "
                            f"{config.get('config', {}).get('Entrypoint')}")
        problems += annotated(f"{platform}: its manifest", manifest, version, created)
        layers = manifest.get("layers", [])
        if len(layers) != 1:
            problems.append(f"{platform}: {len(layers)} layers, not one")
            continue
        packed = (out / layers[0]["digest"].split(":")[1]).read_bytes()
        try:
            layer = gzip.decompress(packed)
        except OSError as error:
            problems.append(f"{platform}: its layer is not gzip: {error}")
            continue
        diff_id = "sha256:" + hashlib.sha256(layer).hexdigest()
        if config.get("rootfs", {}).get("diff_ids") != [diff_id]:
            problems.append(f"{platform}: the configuration's diff_ids are not its layer's, "
                            f"{diff_id}")
        folder = Path(shipped) / f"hello-{version}-{target}"
        want = {"hello": (folder / "bin/hello").read_bytes()}
        for paper in PAPERS:
            want[f"usr/share/doc/hello/{paper}"] = (folder / "share/doc/hello" / paper).read_bytes()
        found = {}
        try:
            with tarfile.open(fileobj=io.BytesIO(layer), mode="r:") as tar:
                for member in tar.getmembers():
                    if (member.uid, member.gid, member.mtime) != (0, 0, int(epoch)):
                        problems.append(f"{platform}: {member.name} is owned by "
                                        f"{member.uid}/{member.gid} and dated {member.mtime}")
                    if member.isfile():
                        found[member.name] = tar.extractfile(member).read()
        except tarfile.TarError as error:
            problems.append(f"{platform}: its layer is no tar: {error}")
            continue
        for name in sorted(want.keys() | found.keys()):
            if name not in found:
                problems.append(f"{platform}: its layer has no /{name}")
            elif name not in want:
                problems.append(f"{platform}: its layer holds /{name} besides")
            elif found[name] != want[name]:
                problems.append(f"{platform}: its /{name} is not {folder.name}'s")
    if problems:
        raise Failed("\n  ".join([f"{image}:"] + problems))
    print(f"{image}: {len(expected)} platforms, each with the archive's program and papers")


def digests(image, work):
    copy = Path(work) / "copy"
    shutil.rmtree(copy, ignore_errors=True)
    copy.parent.mkdir(parents=True, exist_ok=True)
    skopeo(work, "--insecure-policy", "copy", "--quiet", "--all", "--preserve-digests",
           f"oci-archive:{image}", f"oci:{copy}:copy")
    with tarfile.open(image) as tar:
        ours = json.load(tar.extractfile("index.json"))["manifests"][0]["digest"]
        blobs = {Path(member.name).name for member in tar.getmembers()
                 if member.isfile() and member.name.startswith("blobs/sha256/")}
    theirs = json.loads((copy / "index.json").read_text())["manifests"][0]["digest"]
    if theirs != ours:
        raise Failed(f"copied with --preserve-digests, the index is {theirs}, not {ours}")
    copied = {path.name for path in (copy / "blobs/sha256").iterdir()}
    if copied != blobs:
        raise Failed(f"the copy's blobs differ: {sorted(copied ^ blobs)}")
    print(f"{image}: the copy keeps the index {ours} and its {len(blobs)} blobs")


def podman_environment(work, runroot):
    """podman's settings, storage and state under `work`; its sockets under
    `runroot`."""
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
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
        raise Failed(f"{reason}; under CI=true as root that fails the test")
    if os.geteuid() == 0:
        print(f"skipped: {reason}")
    else:
        print(f"skipped: {reason}: as a user, podman needs a user namespace and, for more "
              "than one id in it, subordinate ids in /etc/subuid; under CI=true only root "
              "must run it")
    sys.exit(0)


def run_image(image, version, work, platform, probe, emulator=None, cpu=None):
    # The sockets that conmon makes under the run root must have paths of
    # at most 107 bytes, which a build tree's seldom are: where they are
    # longer, podman waits 20 s for every container's end. So the run root
    # is a short folder of its own under /tmp, gone at the end.
    runroot = tempfile.mkdtemp(prefix="hello-image-")
    try:
        _run_image(image, version, Path(work), platform, probe, emulator, cpu, runroot)
    finally:
        # Rootless podman leaves a process that holds its user namespace.
        pause = Path(work) / "tmp/pause.pid"
        if pause.exists():
            try:
                os.kill(int(pause.read_text()), signal.SIGKILL)
            except (ValueError, ProcessLookupError):
                pass
        shutil.rmtree(runroot, ignore_errors=True)


def _run_image(image, version, work, platform, probe, emulator, cpu, runroot):
    env = podman_environment(work, runroot)
    signature = ["--signature-policy", str(work / "policy.json")]
    common = ["--rm", "-i", "--network=none"]
    # Whether podman can run any container here: PROBE, a static program of
    # this machine's, mounted into an empty root of its own.
    done = run(["podman", "run", *common, "-v", f"{probe}:/probe:ro", "--rootfs",
                str(work / "probe"), "/probe", "--version"], env=env, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().splitlines()
        cannot_run("podman cannot run a container here: "
                   + (said[-1] if said else f"exit status {done.returncode}"))
    if emulator is None:
        loaded = checked(["podman", "load", *signature, "-i", image], env=env).decode()
        if f"localhost/hello:{version}" not in loaded:
            raise Failed(f"podman load did not name the image hello:{version}: {loaded.strip()}")
        command = ["podman", "run", *common, f"hello:{version}", "hi"]
    else:
        image_id = checked(["podman", "pull", "-q", *signature, "--platform", platform,
                            f"oci-archive:{image}"], env=env).decode().strip()
        command = ["podman", "run", *common, "-v", f"{emulator}:/emulator:ro",
                   "--entrypoint", "/emulator",
                   *(["-e", f"QEMU_CPU={cpu}"] if cpu else []), image_id, "/hello", "hi"]
    done = run(command, env=env, stdin=subprocess.DEVNULL)
    if done.returncode != 0 or done.stdout != GREETING:
        raise Failed(f"{' '.join(command)} </dev/null exited {done.returncode} and printed "
                     f"{done.stdout!r}, not {GREETING!r} and 0: "
                     f"{done.stderr.decode(errors='replace').strip()}")
    print(f"{platform}: {' '.join(command)} </dev/null greets and exits 0")


def main(argv):
    try:
        if argv[:1] == ["layout"] and len(argv) >= 6:
            layout(*argv[1:6], argv[6:])
        elif argv[:1] == ["digests"] and len(argv) == 3:
            digests(*argv[1:])
        elif argv[:1] == ["run"] and 6 <= len(argv) <= 8:
            run_image(*argv[1:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except Failed as failure:
        print(failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
