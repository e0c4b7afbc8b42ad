"""The container image: <project>-<version>-oci.tar in the release folder,
an OCI image layout in a tar, as `podman load`, `skopeo copy oci-archive:`
and `docker load` read it. Reads each Linux target's download folder in the
stage (<stage>/<project>-<version>-<target>/, which the archives stage
fills) and its components record; writes the image.

The layout's index.json names one image index, by the name
<project>:<version> (org.opencontainers.image.ref.name), which is the name
`podman load` gives the image. That index has a manifest for each platform
that a Linux record names (hello_oci): linux/arm/v6 and linux/arm/v7 share
the one 32-bit ARM program. Each platform's image is built FROM scratch:
one layer, holding the download's program byte for byte as /hello, and the
papers its licences ask to travel with it in /usr/share/doc/<project>/
(LICENSE, THIRD-PARTY-NOTICES and the download's bill, hello.cdx.json). Its
configuration runs /hello, and the manifests and the index carry the OCI
annotations of the release: its version, licences, source, commit and
time.

How it comes out the same bytes from every build: every tar, each layer and
the layout itself, holds its members in name order, folders 0755, the
program 0755 and every other file 0644, owned by 0/0 with no owner names,
each dated the release's time; each layer is compressed by Python's gzip
at level 9 with the release's time as its own; every JSON blob is written
with its keys sorted. Nothing here runs another program."""

import gzip
import hashlib
import io
import json
import tarfile
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path

from . import Failure, components, licences

INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"
# The papers of a download that go into its layer, from share/doc/<project>/:
# the licences that the program's code asks to travel with it, and the bill
# of what it holds.
PAPERS = ("LICENSE", "THIRD-PARTY-NOTICES", "hello.cdx.json")


@dataclass(frozen=True)
class Image:
    """The image the release wrote: its file, the digest of its index (the
    image's name in a registry, whatever its tag), and which targets'
    programs it holds, with each target's platforms."""
    file: Path
    digest: str                 # sha256:<hex>
    platforms: dict             # target: ("linux/arm/v6", "linux/arm/v7")


def _json(value):
    return (json.dumps(value, indent=2, sort_keys=True) + "\n").encode("utf-8")


def _tar(members, epoch):
    """A tar of `members`, (name, bytes or None for a folder, mode) each, in
    name order, owned by 0/0 and dated `epoch`."""
    stream = io.BytesIO()
    with tarfile.open(fileobj=stream, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data, mode in sorted(members, key=lambda member: member[0]):
            info = tarfile.TarInfo(name)
            info.mode, info.mtime = mode, epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return stream.getvalue()


def _platform(text, target):
    """An OCI platform, os/architecture[/variant], as the index gives it."""
    parts = text.split("/")
    if len(parts) not in (2, 3) or not all(parts):
        raise Failure(f"the {target} record's hello_oci names '{text}', not a platform "
                      "os/architecture or os/architecture/variant, as linux/arm/v7")
    platform = {"os": parts[0], "architecture": parts[1]}
    if len(parts) == 3:
        platform["variant"] = parts[2]
    return platform


class _Blobs:
    """The layout's blobs, by digest: each file once, however often named."""

    def __init__(self):
        self.files = {}

    def add(self, media_type, data):
        """Adds `data`; returns its descriptor."""
        digest = "sha256:" + hashlib.sha256(data).hexdigest()
        self.files[digest] = data
        return {"mediaType": media_type, "digest": digest, "size": len(data)}


def _layer(release, target):
    """The layer of `target`'s download: its program as /hello, its papers."""
    folder = release.stage / f"{release.project}-{release.version}-{target.name}"
    program = folder / target.installed
    doc = f"usr/share/doc/{release.project}/"
    members = [("usr/", None, 0o755), ("usr/share/", None, 0o755),
               ("usr/share/doc/", None, 0o755), (doc, None, 0o755)]
    try:
        members.append(("hello", program.read_bytes(), 0o755))
        for paper in PAPERS:
            members.append((doc + paper, (folder / "share/doc" / release.project / paper)
                            .read_bytes(), 0o644))
    except OSError as error:
        raise Failure(f"cannot read what the {target.name} image holds from its download "
                      f"folder: {error}") from error
    return _tar(members, release.epoch)


def _licence(release, targets):
    """The licence of what the programs of `targets` hold, an SPDX expression."""
    linked = [component.license for target in targets
              for component in components.load_record(target.components).components]
    return licences.program_licence(release.license, linked)


def _annotations(release, targets):
    """The release's OCI annotations, for the programs of `targets`."""
    created = datetime.fromtimestamp(release.epoch, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    annotations = {
        "org.opencontainers.image.created": created,
        "org.opencontainers.image.title": release.project,
        "org.opencontainers.image.version": release.version,
        "org.opencontainers.image.licenses": _licence(release, targets),
    }
    # The source's address, which registries link the image to: the
    # project's home page (project()'s HOMEPAGE_URL).
    if release.homepage:
        annotations["org.opencontainers.image.source"] = release.homepage
    # A release built from a folder that is neither a checkout nor a source
    # archive has no commit to name.
    if release.revision:
        annotations["org.opencontainers.image.revision"] = release.revision
    return annotations


def write(release):
    """Writes the image of the Linux targets that name a platform; returns
    it, or None where none does."""
    targets = [target for target in release.targets if target.record.oci]
    if not targets:
        return None
    blobs = _Blobs()
    manifests = []
    platforms = {}
    for target in targets:
        layer = _layer(release, target)
        packed = gzip.compress(layer, compresslevel=9, mtime=release.epoch)
        layer_descriptor = blobs.add(LAYER, packed)
        annotations = _annotations(release, [target])
        platforms[target.name] = tuple(target.record.oci)
        for text in target.record.oci:
            platform = _platform(text, target.name)
            config = {
                **platform,
                "created": annotations["org.opencontainers.image.created"],
                "config": {"Entrypoint": ["/hello"], "Labels": annotations},
                "rootfs": {"type": "layers",
                           "diff_ids": ["sha256:" + hashlib.sha256(layer).hexdigest()]},
            }
            manifest = {
                "schemaVersion": 2,
                "mediaType": MANIFEST,
                "config": blobs.add(CONFIG, _json(config)),
                "layers": [layer_descriptor],
                "annotations": annotations,
            }
            manifests.append({**blobs.add(MANIFEST, _json(manifest)), "platform": platform})
    index = {"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
             "annotations": _annotations(release, targets)}
    index_descriptor = blobs.add(INDEX, _json(index))
    name = f"{release.project}:{release.version}"
    layout = {"schemaVersion": 2, "mediaType": INDEX,
              "manifests": [{**index_descriptor,
                             "annotations": {"org.opencontainers.image.ref.name": name}}]}

    members = [("blobs/", None, 0o755), ("blobs/sha256/", None, 0o755),
               ("oci-layout", _json({"imageLayoutVersion": "1.0.0"}), 0o644),
               ("index.json", _json(layout), 0o644)]
    members += [(f"blobs/sha256/{digest.removeprefix('sha256:')}", data, 0o644)
                for digest, data in blobs.files.items()]
    file = release.out / f"{release.project}-{release.version}-oci.tar"
    file.write_bytes(_tar(members, release.epoch))
    file.chmod(0o644)
    return Image(file=file, digest=index_descriptor["digest"], platforms=platforms)
