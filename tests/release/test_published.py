"""The published stage: where each address is in the tree, and the tree it
lays out from the release's files."""

import pytest

from hello_release import Failure, published


@pytest.mark.parametrize("url, expected", [
    ("https://example.org/download/v1.3.0/hello-1.3.0.zip",
     "example.org/download/v1.3.0/hello-1.3.0.zip"),
    ("http://Example.ORG:8080/packages/apt", "example.org:8080/packages/apt"),
    ("https://example.org/packages/", "example.org/packages"),
])
def test_address_is_host_then_path(tmp_path, url, expected):
    assert published.place(tmp_path, url) == tmp_path / expected


@pytest.mark.parametrize("url", ["ftp://example.org/hello", "https:///hello",
                                 "https://user@example.org/hello", "https://example.org/a?b=1",
                                 "https://example.org/a/../../etc", "file:///srv/hello"])
def test_address_that_is_no_place_of_the_tree_is_refused(tmp_path, url):
    with pytest.raises(Failure, match="not a web address"):
        published.place(tmp_path, url)


@pytest.fixture
def release(tmp_path):
    out = tmp_path / "release"
    (out / "apt" / "dists").mkdir(parents=True)
    (out / "apt" / "dists" / "Release").write_text("apt\n")
    (out / "hello-1.3.0.zip").write_text("zip\n")
    return out


def test_tree_links_each_file_at_its_address(release):
    root = published.write(release, {
        "https://example.org/download/v1.3.0/hello-1.3.0.zip": release / "hello-1.3.0.zip",
        "https://example.org/packages/apt": release / "apt",
    }, ("https://example.org/download/latest.json", '{"version": "1.3.0"}\n'))
    host = root / "example.org"
    zipped = host / "download/v1.3.0/hello-1.3.0.zip"
    assert zipped.samefile(release / "hello-1.3.0.zip")
    assert (host / "packages/apt/dists/Release").samefile(release / "apt/dists/Release")
    assert (host / "download/latest.json").read_text() == '{"version": "1.3.0"}\n'
    files = sorted(str(path.relative_to(root)) for path in root.rglob("*") if path.is_file())
    assert files == ["example.org/download/latest.json", "example.org/download/v1.3.0/hello-1.3.0.zip",
                     "example.org/packages/apt/dists/Release"]


def test_tree_of_an_earlier_run_goes(release):
    stale = release / "published" / "example.org" / "download" / "v1.2.0" / "hello-1.2.0.zip"
    stale.parent.mkdir(parents=True)
    stale.write_text("old\n")
    published.write(release, {}, ("https://example.org/download/latest.json", "{}\n"))
    assert not stale.exists()


@pytest.mark.parametrize("served, latest", [
    ({"https://example.org/a/hello-1.3.0.zip": "hello-1.3.0.zip",
      "https://EXAMPLE.org/a/hello-1.3.0.zip/": "apt"}, "https://example.org/latest.json"),
    ({"https://example.org/a/latest.json": "hello-1.3.0.zip"}, "https://example.org/a/latest.json"),
], ids=["two files", "the newest-version file"])
def test_one_address_for_two_files_is_refused(release, served, latest):
    with pytest.raises(Failure, match="address"):
        published.write(release, {url: release / name for url, name in served.items()},
                        (latest, "{}\n"))
