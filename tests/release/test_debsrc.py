"""apt's deb822 sources as sources of Debian's source packages, as
cmake/sources.cmake asks the release program for them: every entry's Types
deb-src, and the rest of each entry as it was."""

import argparse

from debian import deb822

from hello_release import debsrc

SOURCES = """\
Types: deb deb-src
URIs: http://deb.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZstand-in
 -----END PGP PUBLIC KEY BLOCK-----

# the security archive
Types: deb
URIs: http://deb.example/debian-security
Suites: bookworm-security
Components: main contrib
"""


def test_every_entry_is_of_source_packages_and_keeps_its_fields():
    entries = list(deb822.Deb822.iter_paragraphs(debsrc.deb_src(SOURCES).splitlines()))
    assert [dict(entry) for entry in entries] == [
        {"Types": "deb-src", "URIs": "http://deb.example/debian",
         "Suites": "bookworm bookworm-updates", "Components": "main",
         # Continuation lines keep their blank, as deb822 reads them.
         "Signed-By": "\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mDMEZstand-in\n"
                      " -----END PGP PUBLIC KEY BLOCK-----"},
        {"Types": "deb-src", "URIs": "http://deb.example/debian-security",
         "Suites": "bookworm-security", "Components": "main contrib"},
    ]


def test_the_command_writes_the_copy(tmp_path):
    (tmp_path / "debian.sources").write_text(SOURCES)
    parser = argparse.ArgumentParser()
    debsrc.add_arguments(parser)
    debsrc.run(parser.parse_args(["--sources", str(tmp_path / "debian.sources"),
                                  "--out", str(tmp_path / "copy.sources")]))
    copy = (tmp_path / "copy.sources").read_text()
    assert copy.count("Types: deb-src\n") == 2 and "Types: deb\n" not in copy
