"""The build information: the names a file may be under in dpkg's database,
which package instance owns a file, the file no package owns, the sums
file and the files it lists, and the .buildinfo as Debian's parser reads
it. dpkg-query answers from a database made here, never this machine's."""

import dataclasses
import hashlib
import json
import importlib.util
import os
import posixpath
import shutil
import signal
import sys
import sysconfig
from datetime import datetime, timezone
from pathlib import Path

import pytest
from debian import deb822

from hello_release import Failure, buildinfo

FIXTURES = Path(__file__).parent / "fixtures" / "buildinfo"

# name, architecture, Multi-Arch: same, version, files
DATABASE = [
    ("libhellotest1", "amd64", True, "1.0-1",
     ["/usr/share/doc/libhellotest1/copyright", "/usr/lib/x86_64-linux-gnu/libhellotest.so.1"]),
    ("libhellotest1", "arm64", True, "1.0-1",
     ["/usr/share/doc/libhellotest1/copyright", "/usr/lib/aarch64-linux-gnu/libhellotest.so.1"]),
    # Two foreign instances and none of the build machine's.
    ("hellotest-dev", "arm64", True, "2.1-3",
     ["/usr/share/doc/hellotest-dev/copyright", "/usr/lib/aarch64-linux-musl/crt1.o"]),
    ("hellotest-dev", "armel", True, "2.1-3",
     ["/usr/share/doc/hellotest-dev/copyright", "/usr/lib/arm-linux-musleabi/crt1.o"]),
    # Installed under /bin, run as /usr/bin/hellotest-tool on a merged /usr.
    ("hellotest-tool", "all", False, "4:0.9", ["/bin/hellotest-tool"]),
]


@pytest.fixture
def dpkg_query(tmp_path):
    """A dpkg-query that knows the packages of DATABASE alone."""
    admindir = tmp_path / "dpkg"
    (admindir / "info").mkdir(parents=True)
    (admindir / "info" / "format").write_text("1\n")   # lists named package:arch.list
    (admindir / "arch").write_text("amd64\narm64\narmel\n")
    status = []
    for name, arch, same, version, files in DATABASE:
        status.append(f"Package: {name}\nStatus: install ok installed\nArchitecture: {arch}\n"
                      + ("Multi-Arch: same\n" if same else "")
                      + f"Version: {version}\nMaintainer: Tester <tester@example.org>\n"
                      f"Description: a package of the test\n")
        listed = f"{name}:{arch}" if same else name
        (admindir / "info" / f"{listed}.list").write_text("".join(f"{file}\n" for file in files))
    (admindir / "status").write_text("\n".join(status))
    script = tmp_path / "dpkg-query"
    script.write_text(f"#!/bin/sh\nexec timeout 30 {shutil.which('dpkg-query')} "
                      f"--admindir={admindir} \"$@\"\n")
    script.chmod(0o755)
    return str(script)


@pytest.mark.parametrize("path, expected", [
    ("/usr/bin/hellotest-none", ["/usr/bin/hellotest-none", "/bin/hellotest-none"]),
    ("/sbin/hellotest-none", ["/sbin/hellotest-none", "/usr/sbin/hellotest-none"]),
    ("/lib64/hellotest-none.so", ["/lib64/hellotest-none.so", "/usr/lib64/hellotest-none.so"]),
    ("/usr/libexec/hellotest/none", ["/usr/libexec/hellotest/none", "/libexec/hellotest/none"]),
    ("/usr/share/hellotest/none", ["/usr/share/hellotest/none"]),
    ("/usr//bin/./hellotest/../hellotest-none", ["/usr/bin/hellotest-none", "/bin/hellotest-none"]),
])
def test_a_path_of_a_merged_usr_is_asked_with_and_without_usr(monkeypatch, path, expected):
    # Where /usr is not merged, the real path is the path itself: the rule
    # alone gives the other name, on this machine too.
    monkeypatch.setattr(os.path, "realpath", posixpath.normpath)
    assert buildinfo.names(path) == expected


def test_each_link_on_the_way_is_a_name_of_the_file(tmp_path):
    root = tmp_path.resolve()
    (root / "real").mkdir()
    (root / "real" / "program").write_text("")
    (root / "sub").mkdir()
    (root / "sub" / "third").symlink_to("../real/program")
    (root / "second").symlink_to(root / "sub" / "third")
    (root / "first").symlink_to("second")
    assert buildinfo.names(str(root / "first")) == [
        f"{root}/first", f"{root}/second", f"{root}/sub/third", f"{root}/real/program"]


class Hung(Exception):
    """Not an OSError, which os.path.islink would take for a missing file."""


def _timed_out(signal_number, frame):
    raise Hung("names() walked a loop of links for 10 s")


def test_a_loop_of_links_ends_the_walk(tmp_path):
    root = tmp_path.resolve()
    (root / "one").symlink_to("two")
    (root / "two").symlink_to("one")
    previous = signal.signal(signal.SIGALRM, _timed_out)
    signal.alarm(10)
    try:
        found = buildinfo.names(str(root / "one"))
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
    assert sorted(found) == [f"{root}/one", f"{root}/two"]


@pytest.mark.parametrize("files, expected", [
    # The copyright file every instance shares is the build machine's instance's.
    (["/usr/share/doc/libhellotest1/copyright"], ["libhellotest1 (= 1.0-1)"]),
    (["/usr/lib/aarch64-linux-gnu/libhellotest.so.1"], ["libhellotest1:arm64 (= 1.0-1)"]),
    # Where the build machine has no instance, each one that holds it.
    (["/usr/share/doc/hellotest-dev/copyright"],
     ["hellotest-dev:arm64 (= 2.1-3)", "hellotest-dev:armel (= 2.1-3)"]),
    # Found by the name without /usr; of all architectures, so no :arch.
    (["/usr/bin/hellotest-tool"], ["hellotest-tool (= 4:0.9)"]),
    (["/usr/lib/arm-linux-musleabi/crt1.o", "/usr/share/doc/libhellotest1/copyright",
      "/usr/lib/x86_64-linux-gnu/libhellotest.so.1", "/usr/bin/hellotest-tool"],
     ["hellotest-dev:armel (= 2.1-3)", "hellotest-tool (= 4:0.9)", "libhellotest1 (= 1.0-1)"]),
])
def test_each_file_is_its_packages_at_their_versions(dpkg_query, files, expected):
    assert buildinfo.packages(files, "amd64", dpkg_query) == expected


def test_a_file_no_package_owns_fails_naming_it(dpkg_query):
    with pytest.raises(Failure) as failure:
        buildinfo.packages(["/usr/share/doc/libhellotest1/copyright", "/opt/hellotest/unowned"],
                           "amd64", dpkg_query)
    message = str(failure.value)
    assert "no package owns" in message
    assert "\n  /opt/hellotest/unowned\n" in message
    assert "libhellotest1/copyright" not in message


def _sha256(data):
    return hashlib.sha256(data).hexdigest()


def _release_folder(folder, files):
    """`files` (name: bytes) in `folder`, and a sums file of them in name order."""
    for name, data in files.items():
        (folder / name).write_bytes(data)
    sums = folder / "hello-1.3.0-sha256sums.txt"
    sums.write_text("".join(f"{_sha256(data)}  {name}\n" for name, data in sorted(files.items())))
    return sums


def test_the_files_are_the_sums_less_the_source_archive_and_the_build_information(tmp_path):
    sums = _release_folder(tmp_path, {"hello-1.3.0-linux-x86_64.tar.gz": b"tarball",
                                      "hello-1.3.0.buildinfo": b"an earlier one",
                                      "hello-1.3.0.cdx.json": b"{}\n",
                                      "hello-1.3.0.tar.gz": b"the source"})
    files = [(file.sha256, file.size, file.name)
             for file in buildinfo.checksums(sums, "hello", "1.3.0")]
    assert files == [(_sha256(b"tarball"), 7, "hello-1.3.0-linux-x86_64.tar.gz"),
                     (_sha256(b"{}\n"), 3, "hello-1.3.0.cdx.json")]


def test_each_file_is_listed_by_each_digest(tmp_path):
    sums = _release_folder(tmp_path, {"hello-1.3.0.cdx.json": b"{}\n"})
    [file] = buildinfo.checksums(sums, "hello", "1.3.0")
    # The digests of "{}\n", as md5sum and sha1sum give them.
    assert (file.md5, file.sha1) == ("8a80554c91d9fca8acb82f023de02f11",
                                     "5f36b2ea290645ee34d943220a14b54ee5ea5be5")


def test_a_file_that_is_not_what_the_sums_say_fails(tmp_path):
    sums = _release_folder(tmp_path, {"hello-1.3.0.cdx.json": b"{}\n"})
    (tmp_path / "hello-1.3.0.cdx.json").write_bytes(b"[]\n")
    with pytest.raises(Failure, match="hello-1.3.0.cdx.json is not the file .* lists"):
        buildinfo.checksums(sums, "hello", "1.3.0")


@pytest.mark.parametrize("links, files, expected", [
    ({}, [], ()),
    # /bin aliased to usr/bin, relative or absolute; /lib64 to another folder is not
    ({"bin": "usr/bin"}, [], ("merged-usr-via-aliased-dirs",)),
    ({"lib64": "/usr/lib64"}, [], ("merged-usr-via-aliased-dirs",)),
    ({"lib64": "usr/lib"}, [], ()),
    # a file in /usr/local's folders, however deep; a folder alone is nothing
    ({}, ["usr/local/sbin/tool", "usr/local/lib/python3/x.py", "usr/local/include/"],
     ("usr-local-has-libraries", "usr-local-has-programs")),
    ({}, ["usr/local/etc/tool.conf", "usr/local/include/h/x.h", "usr/local/share/x"],
     ("usr-local-has-configs", "usr-local-has-includes")),
])
def test_what_taints_the_build_is_what_dpkg_names(tmp_path, links, files, expected):
    for name, target in links.items():
        (tmp_path / name).symlink_to(target)
    for name in files:
        path = tmp_path / name
        if name.endswith("/"):
            path.mkdir(parents=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("")
    assert buildinfo.tainted_by(tmp_path) == expected


def test_the_environment_is_the_release_time_alone(monkeypatch):
    for name, value in [("LANG", "C.UTF-8"), ("CXXFLAGS", "-O2"), ("SOURCE_DATE_EPOCH", "1")]:
        monkeypatch.setenv(name, value)
    assert buildinfo.environment(1797796844) == (("SOURCE_DATE_EPOCH", "1797796844"),)


def test_the_vendor_is_dpkgs(tmp_path):
    (tmp_path / "origins").write_text("Vendor: Tester\nVendor-URL: https://example.org/\n")
    assert buildinfo.vendor(tmp_path / "origins") == "Tester"
    (tmp_path / "origins").write_text("Bugs: debbugs://example.org\n")
    with pytest.raises(Failure, match="names no Vendor"):
        buildinfo.vendor(tmp_path / "origins")


INFO = buildinfo.BuildInfo(
    source="hello", binary=("hello-static",), architectures=("all", "amd64", "arm64"),
    version="1.3.0-1",
    checksums=(buildinfo.Checksum("0e1f" * 8, "9a8b" * 10, "a9e0" * 16, 59993,
                                  "hello-1.3.0-linux-aarch64.tar.gz"),
               buildinfo.Checksum("77aa" * 8, "55cc" * 10, "4bd1" * 16, 51986,
                                  "hello-1.3.0-windows-x64.zip")),
    origin="Debian", architecture="amd64", epoch=1797796844,
    tainted=("merged-usr-via-aliased-dirs", "usr-local-has-programs"),
    depends=("cmake (= 3.25.1-1)", "musl-dev:arm64 (= 1.2.3-1)", "zlib1g (= 1:1.2.13.dfsg-1)"),
    environment=(("LANG", 'C "quoted"'), ("SOURCE_DATE_EPOCH", "1797796844")))


def test_the_build_information_is_one_stanza_in_the_fields_order():
    assert INFO.text() == f"""\
Format: 1.0
Source: hello
Binary: hello-static
Architecture: all amd64 arm64
Version: 1.3.0-1
Checksums-Md5:
 {'0e1f' * 8} 59993 hello-1.3.0-linux-aarch64.tar.gz
 {'77aa' * 8} 51986 hello-1.3.0-windows-x64.zip
Checksums-Sha1:
 {'9a8b' * 10} 59993 hello-1.3.0-linux-aarch64.tar.gz
 {'55cc' * 10} 51986 hello-1.3.0-windows-x64.zip
Checksums-Sha256:
 {'a9e0' * 16} 59993 hello-1.3.0-linux-aarch64.tar.gz
 {'4bd1' * 16} 51986 hello-1.3.0-windows-x64.zip
Build-Origin: Debian
Build-Architecture: amd64
Build-Date: Sun, 20 Dec 2026 20:00:44 +0000
Build-Tainted-By:
 merged-usr-via-aliased-dirs
 usr-local-has-programs
Installed-Build-Depends:
 cmake (= 3.25.1-1),
 musl-dev:arm64 (= 1.2.3-1),
 zlib1g (= 1:1.2.13.dfsg-1)
Environment:
 LANG="C \\"quoted\\""
 SOURCE_DATE_EPOCH="1797796844"
"""


def test_an_untainted_build_has_no_build_tainted_by():
    untainted = dataclasses.replace(INFO, tainted=())
    assert "Build-Tainted-By" not in untainted.text()
    assert "\nBuild-Date: Sun, 20 Dec 2026 20:00:44 +0000\nInstalled-Build-Depends:\n" in untainted.text()


def test_debians_parser_reads_the_build_information(tmp_path):
    path = tmp_path / "hello-1.3.0.buildinfo"
    path.write_text(INFO.text())
    with open(path, encoding="utf-8") as file:
        parsed = deb822.BuildInfo(file)
    assert parsed.get_source() == ("hello", None) and parsed["Version"] == "1.3.0-1"
    assert parsed.get_binary() == ["hello-static"]
    assert parsed.get_architecture() == ["all", "amd64", "arm64"]
    for field, digest, values in [("Checksums-Md5", "md5", ("0e1f" * 8, "77aa" * 8)),
                                  ("Checksums-Sha1", "sha1", ("9a8b" * 10, "55cc" * 10)),
                                  ("Checksums-Sha256", "sha256", ("a9e0" * 16, "4bd1" * 16))]:
        assert [(entry[digest], entry["size"], entry["name"]) for entry in parsed[field]] == [
            (values[0], "59993", "hello-1.3.0-linux-aarch64.tar.gz"),
            (values[1], "51986", "hello-1.3.0-windows-x64.zip")]
    assert parsed["Build-Origin"] == "Debian" and parsed["Build-Architecture"] == "amd64"
    assert parsed["Build-Tainted-By"].split() == ["merged-usr-via-aliased-dirs",
                                                  "usr-local-has-programs"]
    # python-debian gives the date in the local time zone, without one.
    built = datetime(2026, 12, 20, 20, 0, 44, tzinfo=timezone.utc)
    assert parsed.get_build_date() == datetime.fromtimestamp(built.timestamp())
    assert parsed.get_environment() == {"LANG": 'C "quoted"', "SOURCE_DATE_EPOCH": "1797796844"}
    depends = [(one["name"], one["archqual"], one["version"])
               for [one] in parsed.relations["installed-build-depends"]]
    assert depends == [("cmake", None, ("=", "3.25.1-1")), ("musl-dev", "arm64", ("=", "1.2.3-1")),
                       ("zlib1g", None, ("=", "1:1.2.13.dfsg-1"))]


def test_the_cache_is_read_as_name_type_value_lines():
    entries = buildinfo.cache(FIXTURES)
    assert entries["CMAKE_STRIP"] == "/usr/bin/aarch64-linux-gnu-strip"
    assert entries["CMAKE_MAKE_PROGRAM"] == "/usr/bin/ninja"
    assert entries["CMAKE_CXX_FLAGS"] == "-O2 -DGREETING=a:b=c"
    assert entries["GIT_EXECUTABLE"] == ""            # GIT_EXECUTABLE-NOTFOUND
    assert "CMAKE_CXX_FLAGS-ADVANCED" not in entries
    assert not [name for name in entries if name.startswith(("#", "/"))]


@pytest.mark.parametrize("head, interpreter", [
    (b"#! /bin/sh -e\necho\n", "/bin/sh"),
    (b"#!/usr/bin/env python3\n", "/usr/bin/env"),
    (b"echo no interpreter\n", ""),
])
def test_a_script_is_run_by_its_interpreter(tmp_path, head, interpreter):
    script = tmp_path / "script"
    script.write_bytes(head)
    assert buildinfo.runs(str(script)) == ([], interpreter)


def test_a_program_is_run_with_its_shared_libraries():
    libraries, interpreter = buildinfo.runs(os.path.realpath(sys.executable))
    assert interpreter == ""
    assert [library for library in libraries if os.path.basename(library) == "libc.so.6"]
    assert all(os.path.isabs(library) for library in libraries)


def test_a_program_faketime_runs_maps_the_library_faketime_preloads():
    faketime = shutil.which("faketime")
    if not faketime:
        if os.environ.get("CI") == "true":
            pytest.fail("faketime is missing (CI=true: a test that cannot run fails)")
        pytest.skip("the library faketime preloads is asked of faketime: apt-get install faketime")
    alone = buildinfo._libraries(os.path.realpath(sys.executable))
    under = buildinfo._libraries(os.path.realpath(sys.executable), under=[faketime, "-f", "+0"])
    assert not [library for library in alone if os.path.basename(library) == "libfaketime.so.1"]
    assert [library for library in under if os.path.basename(library) == "libfaketime.so.1"], \
        f"under faketime, ldd lists no libfaketime.so.1 for Python: {under}"
    assert set(alone) <= set(under)


def test_every_module_loaded_is_read_but_the_programs_own(tmp_path, monkeypatch):
    probe = tmp_path / "hellotest_probe.py"
    probe.write_text("LOADED = True\n")
    found = importlib.util.spec_from_file_location("hellotest_probe", probe)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    monkeypatch.setitem(sys.modules, "hellotest_probe", module)
    files = buildinfo.modules()
    assert str(probe) in files
    assert deb822.__file__ in files
    assert not [file for file in files if Path(file).name == "buildinfo.py"]


# Runs release/hello-release as Python's start-up would have it, with the
# site folder given in argv[1] added first (its .pth files run then), and
# the release program's --help, which imports every stage; then writes
# what buildinfo.modules() lists, and whether the stray module was loaded,
# into the file argv[2].
_STARTED_WITH_A_SITE = """
import json, runpy, site, sys
site.addsitedir(sys.argv[1])
into = sys.argv[2]
sys.argv = ["hello-release", "--help"]
try:
    runpy.run_path(sys.argv_script, run_name="__main__")
except SystemExit:
    pass
from hello_release import buildinfo
with open(into, "w", encoding="utf-8") as file:
    json.dump({"modules": sorted(buildinfo.modules()),
               "stray": "hellotest_stray" in sys.modules}, file)
"""


def _modules_started_with(site_folder, into):
    script = Path(__file__).resolve().parents[2] / "release" / "hello-release"
    code = _STARTED_WITH_A_SITE.replace("sys.argv_script", repr(str(script)))
    buildinfo.run(["/usr/bin/python3", "-I", "-B", "-c", code, site_folder, into], timeout=120)
    return json.loads(Path(into).read_text(encoding="utf-8"))


def test_a_stray_pth_file_at_start_up_changes_no_module_listed(tmp_path):
    site_folder = tmp_path / "site"
    site_folder.mkdir()
    (site_folder / "hellotest_stray.py").write_text("LOADED = True\n")
    without = _modules_started_with(site_folder, tmp_path / "without.json")
    # A package's .pth file that imports a module of its own, as setuptools'
    # distutils-precedence.pth does.
    (site_folder / "hellotest-stray.pth").write_text("import hellotest_stray\n")
    stray = _modules_started_with(site_folder, tmp_path / "with.json")
    assert not without["stray"] and stray["stray"], \
        "the .pth file did not load its module at start-up: this test measures nothing"
    assert str(site_folder / "hellotest_stray.py") not in stray["modules"]
    # Reading the .pth file may load an encoding of the standard library,
    # whose package the build information names whatever else is loaded.
    stdlib = sysconfig.get_paths()["stdlib"]
    assert [module for module in stray["modules"] if not module.startswith(stdlib)] == \
        [module for module in without["modules"] if not module.startswith(stdlib)]
    # What the release program itself loads is still listed.
    assert deb822.__file__ in stray["modules"]
