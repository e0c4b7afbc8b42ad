"""The manifests stage: the download addresses it writes."""

import json

import pytest

from hello_release import Failure, manifests


@pytest.mark.parametrize("template, expected", [
    ("https://example.org/hello/releases/download/v{version}",
     "https://example.org/hello/releases/download/v1.3.0/hello-1.3.0.msi"),
    ("https://example.org/{version}/", "https://example.org/1.3.0/hello-1.3.0.msi"),
    ("https://example.org/all", "https://example.org/all/hello-1.3.0.msi"),
])
def test_download_address(template, expected):
    assert manifests.download_url(template, "1.3.0", "hello-1.3.0.msi") == expected


def test_no_download_address_is_refused():
    with pytest.raises(Failure, match="HELLO_DOWNLOAD_URL"):
        manifests.download_url("", "1.3.0", "hello-1.3.0.msi")


@pytest.mark.parametrize("template, expected", [
    ("https://example.org/hello/download/v{version}", "https://example.org/hello/download/latest.json"),
    ("https://example.org/{version}/", "https://example.org/latest.json"),
    ("https://example.org/v{version}/files", "https://example.org/latest.json"),
    ("https://example.org/all", "https://example.org/all/latest.json"),
])
def test_newest_version_file_is_above_the_versions_folder(template, expected):
    assert manifests.latest_url(template) == expected


def test_version_in_the_host_is_refused():
    with pytest.raises(Failure, match="in its host"):
        manifests.latest_url("https://{version}.example.org/hello")


def test_newest_version_file_names_the_version_where_scoop_looks():
    # A jsonpath of one key, `$.key`, as Scoop's checkver reads it.
    key = manifests.LATEST_PATH.removeprefix("$.")
    assert json.loads(manifests.latest("1.3.0")) == {key: "1.3.0"}
