"""README.md, CONTRIBUTING.md and doc/windows/README.txt against the records
and cmake/packages.txt: the parts doc/generate.py writes are what it would
write now, and what it does not write holds too: each Linux record says the
CPU it is built for by the name a reader knows, the install lines install
what the groups say, no `case $(uname -m)` is left outside what the
generator keeps, and README.txt names no zip but by the names its build
fills in. With a public key, `doc/generate.py --key` writes its
fingerprint into a copy of the documents.

The documents checked are those of the source tree that holds this file, so
that a scratch copy of the tree, with a record changed, checks its own.
"""

import json
import shutil
import string
import sys
from pathlib import Path

import pytest

from conftest import run, unavailable

SOURCE = Path(__file__).resolve().parents[2]
INSTALL = "sudo apt-get install --no-install-recommends "

# The CPU that a Linux record's one -march or -mcpu builds for, as a reader
# knows it: the name its hello_built_for opens with, before a comma.
CPU_NAMES = {
    "-march=armv8-a": "ARMv8.0-A",
    "-march=armv5te": "ARMv5TE",
    "-march=i686": "i686",
    "-mcpu=power8": "POWER8",
    "-march=rv64gc": "RV64GC",
    "-march=z196": "z196",
    "-march=x86-64": "x86-64",
}


@pytest.fixture(scope="module")
def cmake():
    found = shutil.which("cmake")
    if found is None:
        unavailable("the documents' check reads the records with cmake, which is not on PATH")
    return found


@pytest.fixture(scope="module")
def facts(cmake):
    done = run([cmake, "-DPRINT=json", "-P", SOURCE / "cmake" / "record.cmake"])
    facts = json.loads(done.stdout)
    assert facts["targets"], f"{SOURCE / 'cmake' / 'targets'} holds no record"
    return facts


def fail_on(problems):
    """Fails naming every problem found, if there is one."""
    if problems:
        pytest.fail("\n".join(problems), pytrace=False)


def text(document):
    return (SOURCE / document).read_text(encoding="utf-8")


def group(facts, name):
    found = [g["packages"] for g in facts["groups"] if g["name"] == name]
    assert found, f"cmake/packages.txt has no group {name}"
    return found[0]


def install_lines(document):
    """The packages that `document`'s lines `sudo apt-get install
    --no-install-recommends ...`, with the lines they continue on, name, in
    their order."""
    lines = text(document).split("\n")
    named = []
    for at, line in enumerate(lines):
        if not line.startswith(INSTALL):
            continue
        words = line[len(INSTALL):].split()
        while words and words[-1] == "\\":
            at += 1
            words = words[:-1] + lines[at].split()
        named += [word for word in words if not word.startswith("-")]
    return named


def test_the_generated_parts_are_what_the_records_give(cmake):
    done = run([sys.executable, SOURCE / "doc" / "generate.py", "--check", "--cmake", cmake],
               check=False)
    said = (done.stderr + done.stdout).decode(errors="replace").strip()
    if done.returncode != 0:
        pytest.fail(f"the documents do not say what the records do:\n{said}", pytrace=False)


def test_each_linux_record_opens_its_built_for_with_its_cpu(facts):
    wrong = []
    for target in facts["targets"]:
        if target["system"] != "Linux":
            continue
        record = target["record"]
        baseline = [flag for flag in record["cpu_flags"] if flag.startswith(("-march=", "-mcpu="))]
        if len(baseline) != 1:
            wrong.append(f"{target['name']}'s hello_cpu_flags {record['cpu_flags']} hold no one "
                         "-march or -mcpu")
        elif baseline[0] not in CPU_NAMES:
            wrong.append(f"{target['name']} builds for {baseline[0]}, which this check does not "
                         "know: give its CPU's name in CPU_NAMES, and open hello_built_for with it")
        elif not record["built_for"].startswith(CPU_NAMES[baseline[0]] + ","):
            wrong.append(f"{target['name']} builds for {baseline[0]}, {CPU_NAMES[baseline[0]]}, "
                         f"but its hello_built_for says: {record['built_for']}")
    fail_on(wrong)


def release_packages(facts):
    """What a release needs, built and tested: the records' packages and
    every group's but ci's, CI's own."""
    packages = {p for target in facts["targets"] for p in target["record"]["packages"]}
    return packages | {p for g in facts["groups"] if g["name"] != "ci" for p in g["packages"]}


@pytest.mark.parametrize("document, wanted, said", [
    ("README.md", lambda facts: set(group(facts, "build") + group(facts, "python")),
     "cmake/packages.txt's groups build and python, what the default workflow needs,"),
    ("CONTRIBUTING.md", release_packages,
     "the records and cmake/packages.txt's groups but ci, what a release needs,"),
])
def test_the_install_lines_install_what_the_groups_say(facts, document, wanted, said):
    named = install_lines(document)
    if not named:
        pytest.fail(f"{document} has no line {INSTALL}...", pytrace=False)
    expected = wanted(facts)
    fail_on([f"{document}'s install lines lack {p}, which {said} name"
             for p in sorted(expected - set(named))]
            + [f"{document}'s install lines name {p}, which is not among {said}"
               for p in sorted(set(named) - expected)]
            + [f"{document}'s install lines name {p} more than once"
               for p in sorted({p for p in named if named.count(p) > 1})])


def test_the_guide_adds_each_foreign_architecture_it_installs_from(facts):
    foreign = sorted({p.split(":")[1] for p in release_packages(facts) if ":" in p})
    line = f"for arch in {' '.join(foreign)}; do sudo dpkg --add-architecture $arch; done"
    fail_on([] if line in text("CONTRIBUTING.md").split("\n") else
            [f"CONTRIBUTING.md lacks the line: {line}"])


@pytest.mark.parametrize("document", ["README.md", "CONTRIBUTING.md"])
def test_each_case_that_picks_a_download_is_generated(document):
    outside = []
    inside = False
    for number, line in enumerate(text(document).split("\n"), 1):
        if line.startswith("<!-- generated: "):
            inside = True
        elif line == "<!-- end -->":
            inside = False
        elif line.strip() == "case $(uname -m) in" and not inside:
            outside.append(number)
    fail_on([f"{document}:{number}: this case $(uname -m) is no generated part: put it "
             "between markers that doc/generate.py writes" for number in outside])


def test_the_windows_readme_names_its_zip_by_the_builds_names(facts):
    """Each zip's build writes its own README.txt from doc/windows/README.txt,
    with its names in place of @hello_zip@, @hello_msi@ and @hello_folder@:
    the document names no zip, installer or folder of its own."""
    version = facts["project"]["version"]
    document = text("doc/windows/README.txt")
    words = [word.rstrip(".:;)") for word in
             document.replace("\\", " ").replace(",", " ").split()]
    prefix = f"hello-{version}-"
    # A zip or installer, or the folder it holds, by name:
    # hello-<version>-<target>[.zip|.msi].
    named = sorted({word for word in words if word.startswith(prefix)
                    and "." not in word[len(prefix):].removesuffix(".zip").removesuffix(".msi")})
    fail_on([f"doc/windows/README.txt names {name}: each zip's build names its own, where the "
             "document says @hello_zip@, @hello_msi@ or @hello_folder@" for name in named]
            + [f"doc/windows/README.txt lacks {name}, which each zip's build fills in"
               for name in ("@hello_zip@", "@hello_msi@", "@hello_folder@")
               if name not in document])


def _key(gpg, home, name):
    """A throwaway public key's file, and its fingerprint as gpg prints it
    for a reader: the line under `pub` in --fingerprint's listing."""
    run([gpg, "--homedir", home, "--batch", "--passphrase", "", "--quick-gen-key",
         f"{name} <{name}@localhost>", "ed25519", "sign", "never"])
    key = home.parent / f"{name}.asc"
    run([gpg, "--homedir", home, "--batch", "--armor", "--output", key, "--export",
         f"{name}@localhost"])
    listing = run([gpg, "--homedir", home, "--batch", "--fingerprint", f"{name}@localhost"],
                  env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"}).stdout.decode().split("\n")
    under = [listing[at + 1].strip() for at, line in enumerate(listing[:-1])
             if line.startswith("pub ")]
    assert len(under) == 1, f"gpg --fingerprint listed {len(under)} keys:\n{listing}"
    return key, under[0]


def test_the_key_command_names_the_key_in_the_documents(cmake, tmp_path):
    """In a copy of the documents: once with one key, then with another, as
    a key is replaced; each time both READMEs give that key's fingerprint
    alone, the placeholder's words are gone, and --check passes."""
    gpg = shutil.which("gpg")
    if gpg is None:
        unavailable("doc/generate.py --key reads the key with gpg: apt-get install gnupg")
    copy = tmp_path / "source"
    for folder in ("cmake", "doc"):
        shutil.copytree(SOURCE / folder, copy / folder)
    for document in ("README.md", "CONTRIBUTING.md", "CMakeLists.txt"):
        shutil.copyfile(SOURCE / document, copy / document)
    home = tmp_path / "gnupg"
    home.mkdir(mode=0o700)
    try:
        for name in ("first", "second"):
            key, fingerprint = _key(gpg, home, name)
            generate = [sys.executable, copy / "doc" / "generate.py", "--cmake", cmake]
            run([*generate, "--key", key])
            run([*generate, "--check"])
            for document, line in (("README.md", fingerprint),
                                   ("doc/windows/README.txt", f"  {fingerprint}")):
                lines = (copy / document).read_text(encoding="utf-8").split("\n")
                given = [held for held in lines if len(held.replace(" ", "")) == 40
                         and all(c in string.hexdigits for c in held.replace(" ", ""))]
                assert given == [line], f"{document} gives {given}, not the {name} key's {line!r}"
                assert "placeholder: no release key" not in "\n".join(lines), \
                    f"{document} still calls the {name} key's fingerprint a placeholder"
    finally:
        run([shutil.which("gpgconf") or "gpgconf", "--homedir", home, "--kill", "gpg-agent"],
            check=False)
