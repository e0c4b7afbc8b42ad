"""The manifests stage: the sums file it reads, and the download addresses
it writes."""

import pytest

from hello_release import Failure, manifests

SUM = "0123456789abcdef" * 4


def test_the_sums_file_is_read_by_name(tmp_path):
    sums = tmp_path / "hello-1.3.0-sha256sums.txt"
    sums.write_text(f"{SUM}  hello-1.3.0-windows-x64.msi\n{SUM[::-1]}  hello-1.3.0.tar.gz\n")
    assert manifests.read_sums(sums) == {"hello-1.3.0-windows-x64.msi": SUM,
                                         "hello-1.3.0.tar.gz": SUM[::-1]}


@pytest.mark.parametrize("line", [
    f"{SUM} hello.zip",            # one space: not sha256sum's text mode
    f"{SUM[:-1]}  hello.zip",      # a digest one digit short
    f"{SUM}  ",                    # no name
])
def test_a_line_not_of_sha256sum_is_refused(tmp_path, line):
    sums = tmp_path / "sums.txt"
    sums.write_text(line + "\n")
    with pytest.raises(Failure, match="sums.txt:1"):
        manifests.read_sums(sums)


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
