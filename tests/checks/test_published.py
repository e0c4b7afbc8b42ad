"""The published tree, published/<host>/ in the release tree, served as the
hosts it names (hosts.py: Python's http.server on 127.0.0.1, each
address's scheme and host mapped to it, https:// to its plain http://).
Every address the release gives its users answers 200 with the bytes that
the sums file gives, or with the release folder's own file:

- the sums file, its signature and each file it lists, at the download
  address (release.json's download_url, {version} the version);
- the winget manifests and the Scoop manifest, at that address too, and
  each address inside them: winget's installers, Scoop's zips, the file
  Scoop's checkver reads (its jsonpath gives this version) and Scoop's
  autoupdate addresses written for this version;
- hello.sources' repository (its InRelease and each .deb its Packages name)
  and hello.repo's (its repomd.xml, its key and each .rpm its primary
  metadata names).

An address that is the project's home page (release.json's homepage) is
allowed and not fetched. Every other web address in README.md (today it
has none) must answer too. The tree
holds nothing else: each of its files is a file of the release, the same
bytes, but the one file of checkver's. Read with json, yaml, debian.deb822,
configparser and xml.etree, as the clients read them.

  python3 -I -B -m pytest -q -rs -p no:cacheprovider tests/checks/test_published.py \
      --build build/release
"""

import configparser
import gzip
import hashlib
import json
import posixpath
import xml.etree.ElementTree as ElementTree

import pytest
import yaml
from debian import deb822

from conftest import unavailable
from hosts import Hosts, place

REPO = "{http://linux.duke.edu/metadata/repo}"
COMMON = "{http://linux.duke.edu/metadata/common}"


@pytest.fixture(scope="session")
def tree(build):
    path = build / "published"
    if not path.is_dir() or not any(path.iterdir()):
        pytest.fail(f"the release has no published tree {path}", pytrace=False)
    return path


@pytest.fixture(scope="session")
def hosts(tree):
    with Hosts(tree) as served:
        yield served


@pytest.fixture(scope="session")
def download(release):
    """The address of the file `name` of this release."""
    folder = release.data["download_url"].replace("{version}", release.version)
    return lambda name: posixpath.join(folder, name)


@pytest.fixture(scope="session")
def answers(hosts, release):
    """Checks that `url` answers 200 with bytes of the SHA-256 `digest`, or
    with `data`; the project's home page is allowed and not fetched."""
    def check(url, digest=None, data=None):
        if url == release.data["homepage"]:
            return
        try:
            status, got = hosts.fetch(url)
        except LookupError as error:
            pytest.fail(str(error), pytrace=False)
        assert status == 200, f"{url} answers {status}, not 200"
        if digest is not None:
            actual = hashlib.sha256(got).hexdigest()
            assert actual == digest.lower(), f"{url} answers bytes of SHA-256 {actual}, not {digest}"
        if data is not None:
            assert got == data, f"{url} answers other bytes than the release's file"
        return got
    return check


def sources(build):
    path = build / "hello.sources"
    if not path.is_file():
        unavailable(f"the release has no {path.name}: it is unsigned (no HELLO_SIGNING_KEY), "
                    "so it has no repositories")
    with open(path, encoding="utf-8") as file:
        return deb822.Deb822(file)


def repo(build):
    path = build / "hello.repo"
    if not path.is_file():
        unavailable(f"the release has no {path.name}: it is unsigned (no HELLO_SIGNING_KEY), "
                    "so it has no repositories")
    config = configparser.ConfigParser(interpolation=None)
    config.read(path, encoding="utf-8")
    return config["hello"]


def test_downloads_answer_with_the_sums_bytes(build, sums, download, answers):
    sums_name, listed = sums
    for name, digest in sorted(listed.items()):
        answers(download(name), digest=digest)
    for name in (sums_name, sums_name + ".asc"):
        if (build / name).is_file():
            answers(download(name), data=(build / name).read_bytes())


def test_winget_addresses_answer(build, release, download, answers):
    folder = build / "winget"
    manifests = sorted(path for path in folder.rglob("*.yaml"))
    if not manifests:
        pytest.fail(f"the release has no winget manifest in {folder}", pytrace=False)
    for path in manifests:
        answers(download(path.relative_to(build).as_posix()), data=path.read_bytes())
        document = yaml.safe_load(path.read_text(encoding="utf-8"))
        for entry in document.get("Installers", []):
            answers(entry["InstallerUrl"], digest=entry["InstallerSha256"])
        if "PackageUrl" in document:
            assert document["PackageUrl"] == release.data["homepage"], \
                f"{path.name}: PackageUrl {document['PackageUrl']} is not the project's home page"


def jsonpath(document, path):
    """`document`'s value at `path`, a jsonpath of keys ($.a.b), as Scoop's
    checkver takes one."""
    if not path.startswith("$."):
        pytest.fail(f"Scoop's checkver jsonpath {path} is not of the form $.key", pytrace=False)
    for key in path[2:].split("."):
        assert isinstance(document, dict) and key in document, \
            f"checkver's file has nothing at {path}: {document}"
        document = document[key]
    return document


def test_scoop_addresses_answer(build, release, sums, download, answers):
    sums_name, _ = sums
    path = build / "scoop" / "hello.json"
    if not path.is_file():
        pytest.fail(f"the release has no Scoop manifest {path}", pytrace=False)
    answers(download("scoop/hello.json"), data=path.read_bytes())
    scoop = json.loads(path.read_text(encoding="utf-8"))
    assert scoop["homepage"] == release.data["homepage"], \
        f"Scoop's homepage {scoop['homepage']} is not the project's home page"
    checkver = scoop["checkver"]
    try:
        newest = json.loads(answers(checkver["url"]))
    except ValueError as error:
        pytest.fail(f"Scoop's checkver url {checkver['url']} answers no JSON: {error}",
                    pytrace=False)
    assert jsonpath(newest, checkver["jsonpath"]) == release.version, \
        f"Scoop's checkver finds {newest} at {checkver['url']}, not {release.version}"
    for arch, entry in sorted(scoop["architecture"].items()):
        answers(entry["url"], digest=entry["hash"].removeprefix("sha256:"))
        # Scoop's autoupdate, written for this version, and its $baseurl:
        # the address without the file's name.
        later = scoop["autoupdate"]["architecture"][arch]["url"].replace("$version", release.version)
        answers(later, digest=entry["hash"].removeprefix("sha256:"))
        hash_url = scoop["autoupdate"]["hash"]["url"].replace("$baseurl", later.rsplit("/", 1)[0])
        answers(hash_url.replace("$version", release.version),
                data=(build / sums_name).read_bytes())


def test_apt_repository_answers(build, sums, answers):
    _, listed = sums
    fields = sources(build)
    [uri] = fields["URIs"].split()
    dist = f"dists/{fields['Suites']}"
    for name in ("InRelease", "Release", "Release.gpg"):
        answers(f"{uri}/{dist}/{name}", data=(build / "apt" / dist / name).read_bytes())
    served = 0
    for index in sorted((build / "apt" / dist).glob(f"{fields['Components']}/binary-*/Packages")):
        answers(f"{uri}/{index.relative_to(build / 'apt').as_posix()}", data=index.read_bytes())
        for stanza in deb822.Packages.iter_paragraphs(index.read_text(encoding="utf-8"),
                                                      use_apt_pkg=False):
            name = posixpath.basename(stanza["Filename"])
            assert listed.get(name) == stanza["SHA256"], \
                f"{index}: {name} is not the sums file's"
            answers(f"{uri}/{stanza['Filename']}", digest=stanza["SHA256"])
            served += 1
    assert served, f"the release's apt repository at {uri} lists no package"


def test_dnf_repository_answers(build, sums, answers):
    _, listed = sums
    fields = repo(build)
    base, released = fields["baseurl"], build / "rpm"
    answers(fields["gpgkey"], data=(released / "repodata" / "repomd.xml.key").read_bytes())
    for name in ("repomd.xml", "repomd.xml.asc"):
        answers(f"{base}/repodata/{name}", data=(released / "repodata" / name).read_bytes())
    repomd = ElementTree.parse(released / "repodata" / "repomd.xml").getroot()
    [primary] = [data.find(f"{REPO}location").get("href")
                 for data in repomd.iter(f"{REPO}data") if data.get("type") == "primary"]
    packages = ElementTree.fromstring(gzip.decompress(answers(f"{base}/{primary}")))
    served = 0
    for package in packages.iter(f"{COMMON}package"):
        href = package.find(f"{COMMON}location").get("href")
        name = posixpath.basename(href)
        assert name in listed, f"the primary metadata names {name}, which the sums do not list"
        answers(f"{base}/{href}", digest=listed[name])
        served += 1
    assert served, f"the release's dnf repository at {base} lists no package"


def test_every_file_of_the_tree_is_a_file_of_the_release(tree, build, release, download):
    """Each file is at an address below one of these, which serves that
    folder of the release; and Scoop's checkver file is the one other."""
    folders = {download(""): build}
    if (build / "hello.sources").is_file():
        [uri] = sources(build)["URIs"].split()
        folders[uri] = build / "apt"
    if (build / "hello.repo").is_file():
        folders[repo(build)["baseurl"]] = build / "rpm"
    scoop = json.loads((build / "scoop" / "hello.json").read_text(encoding="utf-8"))
    newest = place(tree, scoop["checkver"]["url"])
    served = {place(tree, url): folder for url, folder in folders.items()}
    files = sorted(path for path in tree.rglob("*") if path.is_file())
    assert newest in files, f"the tree has no {newest}, which Scoop's checkver reads"
    for path in files:
        if path == newest:
            continue
        under = [(at, folder) for at, folder in served.items() if path.is_relative_to(at)]
        assert under, f"{path} is at no address of the release: not below {sorted(served)}"
        at, folder = under[0]
        own = folder / path.relative_to(at)
        assert own.is_file() and own.read_bytes() == path.read_bytes(), \
            f"{path} is not the release's {own}"


def test_readme_addresses_answer(release, answers):
    """Each web address in README.md, a word that begins http:// or
    https:// less the Markdown around it, is the home page or answers."""
    readme = (release.source / "README.md").read_text(encoding="utf-8")
    for word in readme.split():
        url = word.strip("<>()[]`'\".,;:")
        if url.startswith(("http://", "https://")):
            answers(url)
