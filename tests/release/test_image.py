"""The container image, from a stage of two downloads made here: the same
bytes whatever the dates and modes of the files it is made from, one layer
for the platforms of one program, and a record's platform that is none
refused by name. The release's own image is checked by skopeo and podman
(tests/checks/test_image.py)."""

import io
import json
import os
import tarfile
from pathlib import Path

import pytest

from hello_release import Failure, image
from hello_release.manifest import Record, Release, Target, Tools

RECORD = Path(__file__).parent / "fixtures" / "packages" / "record.json"
EPOCH = 1700000000


def release(tmp_path, platforms):
    """A release of a target for each entry of `platforms` (name: list),
    with its download folder in the stage."""
    stage = tmp_path / "stage"
    targets = []
    for name, oci in platforms.items():
        folder = stage / f"hello-1.0.0-{name}"
        (folder / "bin").mkdir(parents=True)
        (folder / "bin/hello").write_bytes(f"a program for {name}".encode())
        doc = folder / "share/doc/hello"
        doc.mkdir(parents=True)
        for paper in ("LICENSE", "THIRD-PARTY-NOTICES", "hello.cdx.json", "README.md"):
            (doc / paper).write_text(f"{paper} of {name}\n")
        targets.append(Target(name=name, system="Linux", tree=tmp_path, program=tmp_path,
                              installed="./bin/hello", installed_bom="", map=tmp_path,
                              components=RECORD, notices=tmp_path, readme=tmp_path,
                              record=Record(archive="tar.gz", oci=tuple(oci))))
    out = tmp_path / "out"
    out.mkdir()
    return Release(project="hello", version="1.0.0", description="Greets", homepage="", license="MIT", epoch=EPOCH,
                   source=tmp_path, out=out, stage=stage, tools=Tools("", "", "", "", "", ""),
                   targets=tuple(targets), revision="0123456789abcdef0123456789abcdef01234567")


def blobs(file):
    with tarfile.open(file) as tar:
        return {Path(member.name).name: tar.extractfile(member).read()
                for member in tar.getmembers() if member.isfile()}


def test_same_bytes_whatever_the_files_dates_and_modes(tmp_path):
    made = release(tmp_path, {"linux-x": ["linux/amd64"]})
    first = image.write(made).file.read_bytes()
    for root, dirs, files in os.walk(made.stage):
        for name in dirs + files:
            path = Path(root) / name
            path.chmod(0o700)
            os.utime(path, (EPOCH + 12345, EPOCH + 12345))
    assert image.write(made).file.read_bytes() == first


def test_platforms_of_one_program_share_its_layer(tmp_path):
    made = image.write(release(tmp_path, {"linux-arm": ["linux/arm/v6", "linux/arm/v7"],
                                          "linux-x": ["linux/amd64"]}))
    found = blobs(made.file)
    index = json.loads(found[made.digest.split(":")[1]])
    layers = {}
    for entry in index["manifests"]:
        platform = entry["platform"]
        name = "/".join([platform["os"], platform["architecture"], platform.get("variant", "")])
        layers[name.rstrip("/")] = json.loads(found[entry["digest"].split(":")[1]])["layers"]
    assert sorted(layers) == ["linux/amd64", "linux/arm/v6", "linux/arm/v7"]
    assert layers["linux/arm/v6"] == layers["linux/arm/v7"] != layers["linux/amd64"]
    layer = found[layers["linux/arm/v6"][0]["digest"].split(":")[1]]
    with tarfile.open(fileobj=io.BytesIO(layer)) as tar:
        members = {member.name: (member.mode, member.uid, member.gid, member.mtime)
                   for member in tar.getmembers()}
        program = tar.extractfile("hello").read()
    assert program == b"a program for linux-arm"
    # The papers that the licences ask for, and no README.
    assert members == {
        "hello": (0o755, 0, 0, EPOCH),
        "usr": (0o755, 0, 0, EPOCH),
        "usr/share": (0o755, 0, 0, EPOCH),
        "usr/share/doc": (0o755, 0, 0, EPOCH),
        "usr/share/doc/hello": (0o755, 0, 0, EPOCH),
        "usr/share/doc/hello/LICENSE": (0o644, 0, 0, EPOCH),
        "usr/share/doc/hello/THIRD-PARTY-NOTICES": (0o644, 0, 0, EPOCH),
        "usr/share/doc/hello/hello.cdx.json": (0o644, 0, 0, EPOCH),
    }


@pytest.mark.parametrize("platform", ["linux", "linux/", "linux/arm/v7/extra", "/amd64"])
def test_a_platform_that_is_none(tmp_path, platform):
    with pytest.raises(Failure, match=f"the linux-x record's hello_oci names '{platform}'"):
        image.write(release(tmp_path, {"linux-x": [platform]}))
