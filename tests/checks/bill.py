"""What the checks of a bill of materials read, each with its own parser:
the bill (CycloneDX 1.6 JSON, with `json` and CycloneDX's schema), package
URLs, the GNU ld map of a link, the package database (`dpkg-query`, its
answers read as deb822), a .dsc, the .deb and .rpm packages (python-debian,
python3-rpm) and the OCI image (`tarfile`).

Nothing here knows what the bill should say: the tests say that, in
bill_rules.py, test_release_bom.py and test_download_bom.py.
"""

import copy
import hashlib
import io
import json
import os
import platform
import string
import tarfile
import zipfile
from dataclasses import dataclass, field
from datetime import datetime
from functools import cache
from pathlib import Path
from urllib.parse import unquote

import jsonschema
import rpm
from debian import deb822, debfile

from conftest import run, unavailable

SOURCE = Path(__file__).resolve().parents[2]
# CycloneDX 1.6's schema, with the two it refers to, as CycloneDX's
# JavaScript library ships them for offline use (package/res/schema/): the
# test bom.validator fetches that package with npm pack into the build
# tree, and its digest pins it here.
SCHEMA_PACKAGE = "tests/cyclonedx/cyclonedx-cyclonedx-library-7.1.0.tgz"
SCHEMA_SHA256 = "be5f4926d5ffa7c7dd11bb43adb6423316cad9120e5143ae00af8fcb0493494e"
SCHEMA_NAMES = ("bom-1.6.SNAPSHOT.schema.json", "spdx.SNAPSHOT.schema.json",
                "jsf-0.82.SNAPSHOT.schema.json")


# The bill ----------------------------------------------------------------

@dataclass
class Bill:
    """A bill as read: its components (nested ones too), by bom-ref, its
    edges and the refs a composition says are complete."""
    path: Path
    data: dict
    components: list
    by_ref: dict
    edges: dict
    complete: set

    @property
    def subject(self):
        return self.data.get("metadata", {}).get("component", {})

    def with_sha256(self, sha256):
        """The components that have this SHA-256."""
        return [part for part in self.components if sha256 in hashes(part, "SHA-256")]


def all_components(data, with_subject=False):
    """Every component of the bill, nested ones too, the subject first."""
    found = []
    if with_subject and "component" in data.get("metadata", {}):
        found.append(data["metadata"]["component"])

    def walk(parts):
        for part in parts or ():
            found.append(part)
            walk(part.get("components"))
    walk(data.get("components"))
    return found


def read_bill(path, text=None):
    data = json.loads(path.read_text(encoding="utf-8") if text is None else text)
    return bill_of(path, data)


def is_release(build):
    return (build / "release.json").is_file()


def tree_bill_of(build, request):
    """The bill of the whole tree: a release's own, or else the one that
    bom.write made of the programs as built."""
    if is_release(build):
        release = request.getfixturevalue("release")
        return read_bill(build / f"{release.project}-{release.version}.cdx.json")
    found = sorted((build / "tests").glob("*.cdx.json"))
    assert len(found) == 1, f"{build}/tests holds {len(found)} bills, not the one that bom.write makes"
    return read_bill(found[0])


def bill_of(path, data):
    components = all_components(data)
    complete = {ref for composition in data.get("compositions") or ()
                if composition.get("aggregate") == "complete"
                for ref in composition.get("dependencies") or ()}
    return Bill(path=path, data=data, components=components,
                by_ref={part.get("bom-ref"): part for part in components},
                edges={edge["ref"]: edge.get("dependsOn") or [] for edge in data.get("dependencies") or ()},
                complete=complete)


def mutated(data):
    """A deep copy of a bill's data, to break."""
    return copy.deepcopy(data)


def hashes(part, algorithm):
    return [entry.get("content") for entry in part.get("hashes") or () if entry.get("alg") == algorithm]


def properties(part, name):
    """The values of the properties named `name`, in order."""
    return [entry.get("value") for entry in part.get("properties") or () if entry.get("name") == name]


def licence_of(licenses):
    """A licence choice's one licence with its acknowledgement, or what it
    is if it is not one: one SPDX id must be a license.id, which readers that
    take no expression read too (cdxgen's cdxi); a compound licence, one with
    an exception, or a LicenseRef- an expression."""
    def single(text):
        return (isinstance(text, str) and text != "" and not text.startswith("LicenseRef-")
                and all(char in string.ascii_letters + string.digits + ".+-" for char in text))
    if not isinstance(licenses, list) or len(licenses) != 1:
        return json.dumps(licenses)
    choice = licenses[0]
    licence = choice.get("license")
    if isinstance(licence, dict) and single(licence.get("id")):
        return f"{licence['id']} ({licence.get('acknowledgement')})"
    if "expression" in choice and not single(choice["expression"]):
        return f"{choice['expression']} ({choice.get('acknowledgement')})"
    return f"{json.dumps(choice)}, not a license.id for one SPDX id and an expression else"


def _schemas(build):
    """The schemas by name, read from the package bom.validator fetched."""
    package = build / SCHEMA_PACKAGE
    if not package.is_file():
        unavailable(f"no {package}: the test bom.validator fetches CycloneDX's schema with npm")
    digest = hashlib.sha256(package.read_bytes()).hexdigest()
    assert digest == SCHEMA_SHA256, f"{package} has SHA-256 {digest}, not the pinned {SCHEMA_SHA256}"
    with tarfile.open(package) as archive:
        return {name: json.load(archive.extractfile(f"package/res/schema/{name}"))
                for name in SCHEMA_NAMES}


def schema_errors(data, build):
    """What CycloneDX 1.6's schema finds wrong with the bill, each as
    'where: what'."""
    schemas = _schemas(build)
    main = schemas["bom-1.6.SNAPSHOT.schema.json"]
    # The references name the files beside it, as the URLs under $id's folder.
    store = {f"http://cyclonedx.org/schema/{name}": schema for name, schema in schemas.items()}
    checker = jsonschema.FormatChecker()

    @checker.checks("date-time", raises=ValueError)
    def date_time(value):
        if not isinstance(value, str):
            return True
        date, _, time = value.partition("T")
        return bool(time) and datetime.fromisoformat(value.replace("Z", "+00:00")) is not None

    @checker.checks("iri-reference")
    def iri_reference(value):
        return not isinstance(value, str) or not any(char.isspace() or ord(char) < 32 for char in value)

    validator = jsonschema.Draft7Validator(
        main, resolver=jsonschema.RefResolver.from_schema(main, store=store), format_checker=checker)
    return [f"/{'/'.join(str(step) for step in error.absolute_path)}: {error.message}"
            for error in sorted(validator.iter_errors(data), key=lambda error: list(map(str, error.path)))]


# Package URLs ------------------------------------------------------------

_URI_SAFE = frozenset(string.ascii_letters + string.digits + "-_.!~*'()")
_FORM_SAFE = frozenset(string.ascii_letters + string.digits + "*-._")


def _encode(text, safe):
    return "".join(char if char in safe else "".join(f"%{byte:02X}" for byte in char.encode())
                   for char in text)


@dataclass(frozen=True)
class Purl:
    """A package URL. Its text is the canonical form that packageurl-js
    writes: qualifiers in name order, a version's ':' and '+' as they are,
    a qualifier's value encoded as a form's ('@' as %40)."""
    type: str
    name: str
    version: str = ""
    namespace: str = ""
    qualifiers: dict = field(default_factory=dict)

    def __str__(self):
        text = f"pkg:{self.type}/"
        if self.namespace:
            text += _encode(self.namespace, _URI_SAFE | {":", "/"}) + "/"
        text += _encode(self.name, _URI_SAFE)
        if self.version:
            text += "@" + _encode(self.version, _URI_SAFE | {":", "+"})
        pairs = [f"{key}={_encode(value, _FORM_SAFE)}" for key, value in sorted(self.qualifiers.items()) if value]
        if pairs:
            text += "?" + "&".join(pairs)
        return text

    @classmethod
    def parse(cls, text):
        """The package URL `text`, as the purl's own steps take it apart;
        ValueError if it is none."""
        if not isinstance(text, str) or not text.startswith("pkg:"):
            raise ValueError(f"{text!r} does not begin pkg:")
        rest = text[len("pkg:"):].lstrip("/")
        rest, _, _subpath = rest.partition("#")
        rest, _, query = rest.partition("?")
        qualifiers = {}
        for pair in query.split("&") if query else ():
            key, equals, value = pair.partition("=")
            if not equals or not key:
                raise ValueError(f"{text}: its qualifier {pair!r} is no key=value")
            qualifiers[key.lower()] = unquote(value)
        kind, slash, rest = rest.partition("/")
        if not slash or not kind or not rest:
            raise ValueError(f"{text}: no type/name")
        version = ""
        if "@" in rest:
            rest, _, version = rest.rpartition("@")
            version = unquote(version)
        namespace, _, name = rest.rpartition("/")
        if not name:
            raise ValueError(f"{text}: no name")
        return cls(type=kind.lower(), name=unquote(name), version=version,
                   namespace=unquote(namespace), qualifiers=qualifiers)


# The link ----------------------------------------------------------------

def _is_archive(path):
    with open(path, "rb") as file:
        return file.read(8) in (b"!<arch>\n", b"!<thin>\n")


def linked_files(map_path):
    """The files of others that the link whose GNU ld map is `map_path`
    took, each by its absolute path, with the name the map gives it: every
    object it loaded, and every archive it took a member of. Not files of
    others: the program's own objects (named relative to where the link
    ran), files in the program's own tree (the map's folder), and what the
    linker makes itself."""
    lines = Path(map_path).read_text(encoding="utf-8", errors="replace").split("\n")
    assert "Linker script and memory map" in lines, \
        f"{map_path} is not a GNU ld map: it has no 'Linker script and memory map'"
    tree = Path(map_path).resolve().parent
    heading = "Archive member included to satisfy reference by file (symbol)"
    taken = set()
    if heading in lines:
        for line in lines[lines.index(heading) + 1:]:
            if line == "" or line[0].isspace():
                continue
            # "archive(member)" at the start of a line, then what it was taken for.
            archive, paren, rest = line.partition("(")
            member, closing, _ = rest.partition(")")
            if not archive or archive[0].isspace() or not paren or not closing or not member or "(" in member:
                break                   # the next section
            taken.add(os.path.normpath(tree / archive))
    files = {}
    for line in lines:
        if not line.startswith("LOAD "):
            continue
        named = line[len("LOAD "):]
        if "/" not in named or not os.path.isabs(named):
            continue
        path = os.path.normpath(named)
        assert os.path.isfile(path), f"{map_path} loads {named}, which is no file"
        if not os.path.relpath(path, tree).startswith(".."):
            continue                    # the program's own tree
        if _is_archive(path) and path not in taken:
            continue                    # searched, and nothing taken
        files[path] = named
    assert files, f"{map_path} names no file of others that the link took: is it the map of a link?"
    return files


def sha256_of(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


@dataclass(frozen=True)
class SourceRelation:
    name: str
    version: str


@dataclass(frozen=True)
class Installed:
    """The package that installed a file, as the package database says; or
    a source package built here (`sources` its files, from its .dsc)."""
    name: str
    version: str
    arch: str
    source: str
    source_version: str
    built_using: tuple = ()
    sources: dict = None


def _built_here(path):
    """The source package built here that installed `path`, or None: a
    record source-package.json beside it lists the file by its name and
    SHA-256 and names the folder of the package's files. What the package
    is, its .dsc says: its name, version and the SHA-256 of each other file,
    which must be what the files there have."""
    record_path = Path(path).parent / "source-package.json"
    if not record_path.is_file():
        return None
    record = json.loads(record_path.read_text(encoding="utf-8"))
    if (record.get("files") or {}).get(Path(path).name) != sha256_of(path):
        return None
    folder = Path(record["folder"])
    dscs = sorted(folder.glob("*.dsc"))
    assert len(dscs) == 1, \
        f"{folder}, the files of the source package that {record_path} names, holds {len(dscs)} .dsc files, not 1"
    with open(dscs[0], encoding="utf-8") as file:
        dsc = deb822.Dsc(file)
    assert dsc.get("Source") and dsc.get("Version") and dsc.get("Checksums-Sha256"), \
        f"{dscs[0].name} has no Source, Version or Checksums-Sha256: is it a .dsc?"
    sources = {dscs[0].name: sha256_of(dscs[0])}
    for entry in dsc["Checksums-Sha256"]:
        found = sha256_of(folder / entry["name"])
        assert found == entry["sha256"], \
            f"{entry['name']}, of {dscs[0].name}, has the SHA-256 {found}, " \
            f"not the {entry['sha256']} that the .dsc gives"
        sources[entry["name"]] = entry["sha256"]
    return Installed(name=dsc["Source"], version=dsc["Version"], arch="source", source=dsc["Source"],
                     source_version=dsc["Version"], sources=sources)


# The fields asked of dpkg-query, written as a stanza of control data.
_SHOW = ("Package: ${Package}\nVersion: ${Version}\nArchitecture: ${Architecture}\n"
         "Source-Package: ${source:Package}\nSource-Version: ${source:Version}\n"
         "Built-Using: ${Built-Using}\n")


@cache
def installed_package(path):
    """The package that installed `path`: its name, version, architecture,
    source package, and the source packages it was built using (a cross
    compiler's runtime holds gcc-12's code)."""
    owner = None
    # The database holds each path as installed; a file reached through a
    # symbolic link is found by its real path.
    for name in dict.fromkeys([path, os.path.realpath(path)]):
        found = run(["dpkg-query", "--search", name], check=False).stdout.decode()
        owners = [line[:-len(f": {name}")] for line in found.split("\n")
                  if not line.startswith("diversion ") and line.endswith(f": {name}")]
        if owners:
            owner = owners[0]
            break
    if owner is None:
        built = _built_here(path)
        assert built is not None, (f"no package owns {path} (dpkg-query --search), nor does a source "
                                   "package built beside it claim it: what it is, is unknown")
        return built
    assert ", " not in owner, \
        f"{path} is owned by several packages, {owner}: which one the program took it from is unknown"
    shown = run(["dpkg-query", "--show", f"--showformat={_SHOW}", owner]).stdout.decode()
    stanza = deb822.Deb822(shown.split("\n"))
    for name in ("Package", "Version", "Architecture", "Source-Package", "Source-Version"):
        assert stanza.get(name), f"dpkg-query --show {owner} gives no {name}: {shown}"
    using = []
    built_using = stanza.get("Built-Using", "").strip()
    for relation in deb822.PkgRelation.parse_relations(built_using) if built_using else ():
        [one] = relation if len(relation) == 1 else [None]
        assert one is not None and one.get("version") and one["version"][0] == "=", \
            f"{owner}'s Built-Using is '{stanza['Built-Using']}', not each 'source (= version)'"
        using.append(SourceRelation(name=one["name"], version=one["version"][1]))
    return Installed(name=stanza["Package"], version=stanza["Version"], arch=stanza["Architecture"],
                     source=stanza["Source-Package"], source_version=stanza["Source-Version"],
                     built_using=tuple(using))


@dataclass(frozen=True)
class Distribution:
    id: str
    version_id: str
    name: str

    @property
    def tag(self):
        """As a package URL's distro qualifier names it: debian-12."""
        return "-".join(part for part in (self.id, self.version_id) if part)


@cache
def distribution():
    """The distribution whose packages these are, from its os-release."""
    try:
        release = platform.freedesktop_os_release()
    except OSError as error:
        raise AssertionError(f"no os-release: whose packages these are is unknown ({error})") from None
    assert release.get("ID"), "no ID in os-release: whose packages these are is unknown"
    return Distribution(id=release["ID"], version_id=release.get("VERSION_ID", ""), name=release.get("NAME", ""))


# What ships --------------------------------------------------------------

@dataclass(frozen=True)
class File:
    """A file as the bill must describe it: its name and its bytes' digests."""
    name: str
    sha256: str
    sha512: str

    @classmethod
    def of(cls, name, data):
        return cls(name=name, sha256=hashlib.sha256(data).hexdigest(), sha512=hashlib.sha512(data).hexdigest())


def member_of_archive(archive, member):
    """The bytes of `member` of a .tar.gz or .zip."""
    if archive.name.endswith(".zip"):
        with zipfile.ZipFile(archive) as zipped:
            return zipped.read(member)
    with tarfile.open(archive, "r:gz") as tar:
        found = tar.extractfile(member)
        assert found is not None, f"{archive}: {member} is no file"
        return found.read()


def deb_fields_and_program(path, program="usr/bin/hello"):
    """A .deb's control fields (name, version, architecture) and the bytes
    of its program."""
    deb = debfile.DebFile(str(path))
    control = deb.control.debcontrol()
    data = deb.data.tgz()
    member = next((info for info in data.getmembers() if info.name.lstrip("./") == program), None)
    assert member is not None, f"{path} holds no /{program}"
    return (control["Package"], control["Version"], control["Architecture"]), data.extractfile(member).read()


def rpm_fields_and_program(path, program="/usr/bin/hello"):
    """An .rpm's header (name, version-release, arch) and the bytes of its
    program, from its payload. Its signature is not checked here: the
    signed release's checks do that."""
    transactions = rpm.TransactionSet()
    transactions.setVSFlags(rpm._RPMVSF_NOSIGNATURES | rpm._RPMVSF_NODIGESTS)
    with open(path, "rb") as file:
        header = transactions.hdrFromFdno(file.fileno())
        payload = rpm.fd(file.fileno(), "r", flags=header["payloadcompressor"])
        archive = rpm.files(header).archive(payload)
        data = None
        for entry in archive:
            if entry.name == program:
                data = archive.read()
    assert data is not None, f"{path} holds no {program}"
    fields = (header["name"], f"{header['version']}-{header['release']}", header["arch"])
    return tuple(value.decode() if isinstance(value, bytes) else value for value in fields), data


def image_contents(path):
    """An OCI layout in a tar: its index's digest, and the SHA-256 of the
    /hello that each layer holds."""
    with tarfile.open(path) as layout:
        def blob(digest):
            name = f"blobs/sha256/{digest.removeprefix('sha256:')}"
            try:
                return layout.extractfile(name).read()
            except KeyError:
                raise AssertionError(f"the image {path} lacks the blob {digest}") from None
        top = json.loads(layout.extractfile("index.json").read())
        manifests = top.get("manifests") or []
        assert len(manifests) == 1, f"the image {path}'s index.json names {len(manifests)} images, not one"
        index_digest = manifests[0]["digest"]
        programs = set()
        for entry in json.loads(blob(index_digest)).get("manifests") or ():
            for layer in json.loads(blob(entry["digest"])).get("layers") or ():
                with tarfile.open(fileobj=io.BytesIO(blob(layer["digest"])), mode="r:gz") as files:
                    try:
                        program = files.extractfile("hello")
                    except KeyError:
                        continue
                    if program is not None:
                        programs.add(hashlib.sha256(program.read()).hexdigest())
    return index_digest, programs


def component_of_file(bill, path):
    """The component with the SHA-256 of the file `path`, which must have
    its SHA-512 too."""
    file = File.of(Path(path).name, Path(path).read_bytes())
    found = bill.with_sha256(file.sha256)
    assert found, f"no component has the SHA-256 of {path}, {file.sha256}"
    assert file.sha512 in hashes(found[0], "SHA-512"), \
        f"{found[0].get('bom-ref')}, {path}, has not its SHA-512, {file.sha512}"
    return found[0]
