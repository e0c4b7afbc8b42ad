"""The sums file: its one reader, which takes sha256sum's text format and
refuses any other line, and its writer, which adds a file in name order."""

import hashlib

import pytest

from hello_release import Failure, sums

SUM = "0123456789abcdef" * 4


def _sha256(data):
    return hashlib.sha256(data).hexdigest()


def test_the_sums_file_is_read_by_name(tmp_path):
    listed = tmp_path / "hello-1.3.0-sha256sums.txt"
    listed.write_text(f"{SUM}  hello-1.3.0-windows-x64.msi\n{SUM[::-1]}  hello-1.3.0.tar.gz\n")
    assert sums.read(listed) == {"hello-1.3.0-windows-x64.msi": SUM,
                                 "hello-1.3.0.tar.gz": SUM[::-1]}


@pytest.mark.parametrize("line", [
    f"{SUM} hello.zip",            # one space: not sha256sum's text mode
    f"{SUM}  ",                    # no name
    f"{SUM[:-1]}  hello.zip",      # a digest one digit short
    f"{SUM[:-1]}g  hello.zip",     # a digit that is not hex
    f"{SUM.upper()}  hello.zip",   # sha256sum writes small letters
    "0123abcd hello-1.3.0.cdx.json",
])
def test_a_line_not_of_sha256sum_is_refused(tmp_path, line):
    listed = tmp_path / "sums.txt"
    listed.write_text(f"{SUM}  hello.tar.gz\n{line}\n")
    with pytest.raises(Failure, match="sums.txt:2 is not a line of sha256sum's"):
        sums.read(listed)


def test_a_missing_sums_file_is_named(tmp_path):
    with pytest.raises(Failure, match="cannot read the sums file .*none.txt"):
        sums.read(tmp_path / "none.txt")


@pytest.mark.parametrize("earlier", [False, True])
def test_a_file_is_added_in_name_order(tmp_path, earlier):
    files = {"hello-1.3.0-linux-x86_64.tar.gz": b"tarball", "hello-1.3.0.cdx.json": b"{}\n",
             "hello-static_1.3.0-1_amd64.deb": b"package"}
    if earlier:
        files["hello-1.3.0.buildinfo"] = b"an earlier one"
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    listed = tmp_path / "hello-1.3.0-sha256sums.txt"
    sums.write(listed, [tmp_path / name for name in files])
    (tmp_path / "hello-1.3.0.buildinfo").write_bytes(b"Format: 1.0\n")
    sums.add(listed, tmp_path / "hello-1.3.0.buildinfo")
    tarball, info, bill, package = map(_sha256, [b"tarball", b"Format: 1.0\n", b"{}\n", b"package"])
    assert listed.read_text() == (f"{tarball}  hello-1.3.0-linux-x86_64.tar.gz\n"
                                  f"{info}  hello-1.3.0.buildinfo\n"
                                  f"{bill}  hello-1.3.0.cdx.json\n"
                                  f"{package}  hello-static_1.3.0-1_amd64.deb\n")
