"""The manifests that CMake writes once the programs are built, read into
records: hello-target.json in each target's tree (its program, its link
map, where its download puts it, the document its README is made from,
and its record's facts), and
release.json in the release tree (the project, the release's time and
commit, its tools and folders, its download address, and the targets'
manifests). Reads those files; writes
nothing."""

import json
from dataclasses import dataclass, field, fields
from pathlib import Path

from . import Failure


@dataclass(frozen=True)
class Record:
    """A target's record, cmake/targets/<name>.cmake: a field for each fact
    that cmake/record.cmake lists (hello_record_facts), which says what
    each means. A fact the record does not declare is empty. A list fact
    is a tuple; rpm, musl_source_sha256 and emulated are the JSON objects
    they are written as."""
    archive: str = ""
    max_size: str = ""
    arch: str = ""
    triple: str = ""
    packages: tuple = ()
    for_: str = ""              # hello_for: `for` is a word of Python's
    machines: tuple = ()
    built_for: str = ""
    musl: str = ""
    cpu_flags: tuple = ()
    qemu: str = ""
    qemu_cpu: str = ""
    also_cpus: tuple = ()
    windows: str = ""
    subsystem: str = ""
    pe_format: str = ""
    winearch: str = ""
    upgrade_code: str = ""
    musl_source_version: str = ""
    musl_source_sha256: dict = field(default_factory=dict)
    deb: tuple = ()
    rpm: dict = field(default_factory=dict)  # rpm architecture: what uname -m says there
    emulated: dict = field(default_factory=dict)
    oci: tuple = ()


# How a target's manifest names each field of Record, where it is not the
# field's own name.
_FACT_NAMES = {"for_": "for"}


def read_record(facts, where):
    """The Record of `facts`, the record's facts as a target's manifest
    holds them (`where`): each fact of Record there, and no other."""
    names = {_FACT_NAMES.get(item.name, item.name): item for item in fields(Record)}
    missing = sorted(set(names) - set(facts))
    unknown = sorted(set(facts) - set(names))
    if missing or unknown:
        raise Failure(f"{where} holds a record whose facts are not those of cmake/record.cmake: "
                      f"it lacks [{', '.join(missing)}] and has besides [{', '.join(unknown)}]")
    values = {}
    for name, item in names.items():
        value = facts[name]
        if item.type is tuple:
            value = tuple(value or ())
        elif item.type is dict:
            value = dict(value or {})
        values[item.name] = value
    return Record(**values)


@dataclass(frozen=True)
class Target:
    """One target: what its tree built and what its record says."""
    name: str
    system: str                 # Linux or Windows
    tree: Path                  # the target's build tree
    program: Path               # the program as linked, in the tree
    installed: str              # the program's path in its download: bin/hello, ./hello.exe
    installed_bom: str          # the download's own bill, as installed
    map: Path                   # the linker's map of the program
    components: Path            # the components record that the notices stage writes
    notices: Path               # the program's THIRD-PARTY-NOTICES
    readme: Path                # the document of the source its download's README is made from
    record: Record = field(default_factory=Record)

    @property
    def archive(self):
        """tar.gz or zip."""
        return self.record.archive

    @property
    def deb(self):
        """The Debian architectures of its .deb packages."""
        return self.record.deb

    @property
    def rpm(self):
        """Its .rpm packages' architectures: each with what uname -m says there."""
        return self.record.rpm


@dataclass(frozen=True)
class Tools:
    """The programs that make the release's bytes, as the configure step found them."""
    tar: str
    gzip: str
    zip: str
    dpkg_deb: str
    rpmbuild: str
    cmake: str                  # installs each target's tree
    git: str = ""               # empty outside a git checkout: then no source archive
    # A signed release's (sign.py, apt.py, dnf.py): empty where not found.
    gpg: str = ""
    rpmsign: str = ""
    apt_ftparchive: str = ""
    createrepo_c: str = ""
    wixl: str = ""              # builds the Windows installers (msi)
    msibuild: str = ""          # adds to them what wixl cannot write
    msiinfo: str = ""           # reads the summary that wixl wrote
    faketime: str = ""          # runs both at the release's time
    osslsigncode: str = ""      # signs the Windows programs and installers (authenticode.py)


@dataclass(frozen=True)
class Release:
    project: str
    version: str
    description: str            # the project's one line, as CMakeLists.txt's project() gives it
    homepage: str               # its home page, likewise
    license: str                # hello's own, an SPDX id
    epoch: int                  # the release's time, SOURCE_DATE_EPOCH
    source: Path                # the source tree
    out: Path                   # the release tree, where the release's files go
    stage: Path                 # scratch folder for what the files are made from
    tools: Tools
    targets: tuple
    repository_url: str = ""    # where hello.sources and hello.repo say the repositories are
    revision: str = ""          # the commit built, where the source names it
    # Where the release's files will be downloaded from, `{version}` for its
    # version: the winget and Scoop manifests point there.
    download_url: str = ""

    def target(self, name):
        for target in self.targets:
            if target.name == name:
                return target
        raise Failure(f"the release has no target {name}")


def _load(path):
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError) as error:
        raise Failure(f"cannot read the manifest {path}: {error}") from error


def read_target(path):
    """The target whose tree wrote the manifest `path`."""
    data = _load(path)
    return Target(name=data["name"], system=data["system"], tree=Path(data["tree"]),
                  program=Path(data["program"]), installed=data["installed"],
                  installed_bom=data["installed_bom"], map=Path(data["map"]),
                  components=Path(data["components"]), notices=Path(data["notices"]),
                  readme=Path(data["readme"]), record=read_record(data["record"], path))


def read_release(path):
    """The release that release.json at `path` describes, with its targets."""
    data = _load(path)
    tools = Tools(**data["tools"])
    return Release(project=data["project"], version=data["version"],
                   description=data["description"], homepage=data["homepage"],
                   license=data["license"],
                   epoch=int(data["epoch"]), source=Path(data["source"]), out=Path(data["out"]),
                   stage=Path(data["stage"]), tools=tools,
                   repository_url=data.get("repository_url", ""),
                   revision=data.get("revision", ""),
                   download_url=data.get("download_url", ""),
                   targets=tuple(read_target(manifest) for manifest in data["targets"]))
