"""The manifests stage: the download addresses it writes."""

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
