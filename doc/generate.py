#!/usr/bin/env python3
"""Writes what README.md and CONTRIBUTING.md say of the targets from their
records, so that a record added, changed or removed needs no hand edit of
a document; and the release key's fingerprint into README.md and
doc/windows/README.txt. (Each zip's build writes that zip's names into its
own README.txt: CMakeLists.txt.)

It reads the facts as one JSON document from
`cmake -DPRINT=json -P cmake/record.cmake`: the project's version, each
target's record, cmake/packages.txt's groups. It writes:

- each generated part of a document, between its markers, a line each:
  `<!-- generated: NAME -->` and `<!-- end -->` in the Markdown, and
  `[generated: NAME]` and `[end]` in the plain text of README.txt. What lies
  between them is this program's; the rest is the document's own words;
- the version in every file name of the release the documents give:
  hello-<version>, hello-static_<version>, hello-static-<version>,
  hello@<version>, hello:<version> and winget's hello\\<version>, and
  README.txt's title;
- the release key's fingerprint, which users compare. Its one place is
  README.md's part `fingerprint`; README.txt's is written from it. With
  --key, it is that public key file's, which gpg reads.

    python3 doc/generate.py            rewrites the documents
    python3 doc/generate.py --check    exits 1 naming each part that differs
    python3 doc/generate.py --key release-key.pub.asc
                                       names that key in the documents

Standard library only, so that any python3 runs it.
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(__file__).resolve().parent.parent
REWRITE = "python3 doc/generate.py"


# Each Markdown table: its header and the rule under it.
def table(*columns):
    return ["| " + " | ".join(columns) + " |", "|" + "---|" * len(columns)]


def row(*cells):
    return "| " + " | ".join(cells) + " |"


def code(text):
    return f"`{text}`"


def download(facts, target):
    return f"hello-{facts['project']['version']}-{target['name']}.{target['record']['archive']}"


def linux(facts):
    return [t for t in facts["targets"] if t["system"] == "Linux"]


def windows(facts):
    return [t for t in facts["targets"] if t["system"] == "Windows"]


def machines_emulated(target):
    """A target's machines as the tables give them: `a`, `b`, and one the
    system runs the program on by emulation as `c` (emulated by <systems>)."""
    items = []
    for machine in target["record"]["machines"]:
        item = code(machine)
        by = target["record"]["emulated"].get(machine)
        if by:
            item += f" (emulated by {by})"
        items.append(item)
    return ", ".join(items)


def deb(facts, arch):
    return f"hello-static_{facts['project']['version']}-1_{arch}.deb"


def rpm(facts, arch):
    return f"hello-static-{facts['project']['version']}-1.{arch}.rpm"


# The parts. Each takes the facts and the lines the part holds now, and
# gives the lines it is to hold.

# The downloads table: a row for each target, in name order, then the rows
# of the release's other files, which are the document's own and kept as
# they are. A target's row is one whose file is hello-<version>-<name> with
# an archive's ending.
TARGET_DOWNLOAD = re.compile(r"\| `hello-[0-9]+\.[0-9]+\.[0-9]+-[^`]+\.(tar\.gz|zip)` \|")


def downloads(facts, old):
    rows = [row(code(download(facts, t)), t["record"]["for"]) for t in facts["targets"]]
    others = [line for line in old[2:] if not TARGET_DOWNLOAD.match(line)]
    return table("file", "for") + rows + others


def uname_downloads(facts, old):
    rows = [row(machines_emulated(t), code(download(facts, t))) for t in linux(facts)]
    return table(code("uname -m"), "download") + rows


def windows_downloads(facts, old):
    rows = [row(machines_emulated(t), code(download(facts, t))) for t in windows(facts)]
    return table(code("%PROCESSOR_ARCHITECTURE%"), "download") + rows


def debs(facts, old):
    rows = [row(code(arch), code(deb(facts, arch)))
            for t in linux(facts) for arch in t["record"]["deb"]]
    return table(code("dpkg --print-architecture"), "package") + rows


def rpms(facts, old):
    rows = [row(", ".join(code(m) for m in machines), code(rpm(facts, arch)))
            for t in linux(facts) for arch, machines in t["record"]["rpm"].items()]
    return table(code("uname -m"), "package") + rows


def apt_install(facts, old):
    """The apt line of the paragraph that names the package for your
    machine: the one of the architecture that dpkg says it is."""
    return ["```sh", f"sudo apt-get install ./{deb(facts, '$(dpkg --print-architecture)')}", "```"]


def dnf_install(facts, old):
    """The dnf line of the paragraph that names the package for x86_64."""
    arch = next((arch for t in linux(facts) for arch, machines in t["record"]["rpm"].items()
                 if "x86_64" in machines), None)
    if arch is None:
        raise DocumentError("no record's hello_rpm is for x86_64, which README.md's dnf line "
                            "installs the package of")
    return ["```sh", f"sudo dnf install ./{rpm(facts, arch)}", "```"]


def pick_download(facts, old):
    """A block's `case $(uname -m)`, a branch for each Linux target, in
    name order, before its last one, which is the block's own, as are the
    lines before and after the branches."""
    if "case $(uname -m) in" not in old:
        raise DocumentError("a part that picks a download holds no line case $(uname -m) in")
    start = old.index("case $(uname -m) in") + 1
    end = next((at for at in range(start, len(old)) if old[at].lstrip().startswith("*)")), None)
    if end is None:
        raise DocumentError("a case $(uname -m) ends in no branch *) of its own")
    branches = [f"    {' | '.join(t['record']['machines'])}) target={t['name']} ;;"
                for t in linux(facts)]
    return old[:start] + branches + old[end:]


def tested_on(target):
    record = target["record"]
    if target["system"] == "Windows":
        if record["winearch"]:
            return f"Wine, in a {record['winearch']} prefix"
        return "Wine"
    if record["qemu_cpu"]:
        cpus = [record["qemu_cpu"]] + record["also_cpus"]
        return ", ".join(code(f"qemu-{record['qemu']} -cpu {cpu}") for cpu in cpus)
    return f"itself, on {record['arch']}; elsewhere {code('qemu-' + record['qemu'])}"


def targets(facts, old):
    rows = [row(code(t["name"]), code(f"cmake/targets/{t['name']}.cmake"),
                t["record"]["built_for"], tested_on(t)) for t in facts["targets"]]
    return table("target", "record", "built for", "tested on") + rows


# The fingerprint of no key: what the documents give until the release has
# a key (CONTRIBUTING.md, "Make a release", says how it gets one).
NO_KEY = "0" * 40


def spaced(fingerprint):
    """A fingerprint as gpg --with-fingerprint prints it: ten groups of four,
    two spaces in the middle."""
    groups = [fingerprint[at:at + 4] for at in range(0, 40, 4)]
    return " ".join(groups[:5]) + "  " + " ".join(groups[5:])


def fingerprint_in(lines):
    """The fingerprint that `lines` give, a line of it alone: the one line
    that is 40 hexadecimal digits once its spaces go."""
    found = [line.replace(" ", "").upper() for line in lines]
    found = [line for line in found
             if len(line) == 40 and all(c in "0123456789ABCDEF" for c in line)]
    if len(found) != 1:
        raise DocumentError(f"README.md's part fingerprint gives {len(found)} fingerprints, "
                            "not one")
    return found[0]


def key_fingerprint(gpg, key_file):
    """The fingerprint of the one primary key in the public key file
    `key_file`, from gpg's machine-readable listing: the `fpr` record after
    the `pub` record, its tenth field."""
    # In a keyring folder of its own: gpg would make ~/.gnupg otherwise.
    with tempfile.TemporaryDirectory() as home:
        command = [gpg, "--homedir", home, "--batch", "--no-tty", "--with-colons", "--show-keys",
                   str(key_file)]
        try:
            done = subprocess.run(command, check=True, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                                  timeout=120)
        except (OSError, subprocess.SubprocessError) as error:
            sys.exit(f"generate.py: {' '.join(command)} read no key (apt-get install gnupg): "
                     f"{error}")
    found, primary = [], False
    for line in done.stdout.splitlines():
        fields = line.split(":")
        if fields[0] in ("pub", "sub"):
            primary = fields[0] == "pub"
        elif fields[0] == "fpr" and primary:
            found.append(fields[9])
            primary = False
    if len(found) != 1:
        sys.exit(f"generate.py: {key_file} holds {len(found)} keys, not one")
    return found[0]


def fingerprint_md(facts, old):
    """The key's fingerprint in a block of its own, and until there is a
    key, that it is a placeholder."""
    lines = ["```text", spaced(facts["fingerprint"]), "```"]
    if facts["fingerprint"] == NO_KEY:
        lines += ["", "That fingerprint is a placeholder: no release key exists yet."]
    return lines


def fingerprint_txt(facts, old):
    lines = ["  " + spaced(facts["fingerprint"])]
    if facts["fingerprint"] == NO_KEY:
        lines += ["", "That is a placeholder: no release key exists yet."]
    return lines


MARKDOWN = ("<!-- generated: {} -->", "<!-- end -->")
TEXT = ("[generated: {}]", "[end]")

DOCUMENTS = {
    "README.md": (MARKDOWN, {
        "downloads": downloads,
        "uname-downloads": uname_downloads,
        "windows-downloads": windows_downloads,
        "install-linux": pick_download,
        "apt-install": apt_install,
        "dnf-install": dnf_install,
        "debs": debs,
        "rpms": rpms,
        "fingerprint": fingerprint_md,
    }),
    "CONTRIBUTING.md": (MARKDOWN, {
        "targets": targets,
        "install-release": pick_download,
    }),
    "doc/windows/README.txt": (TEXT, {
        "fingerprint": fingerprint_txt,
    }),
}

VERSIONED = re.compile(r"(hello(?:-static)?[-_@:\\])[0-9]+\.[0-9]+\.[0-9]+")
TITLE = re.compile(r"hello [0-9]+\.[0-9]+\.[0-9]+ for Windows")


class DocumentError(Exception):
    """A document whose parts this program cannot find or fill."""


def generate(document, lines, facts):
    """The document's lines as they are to be, and the names of its parts
    that differ, with "file names" where a file name holds another version,
    and "title" where README.txt's title does."""
    (opening, closing), parts = DOCUMENTS[document]
    version = facts["project"]["version"]
    out = []
    differ = []
    seen = []
    at = 0
    while at < len(lines):
        line = lines[at]
        out.append(line)
        at += 1
        name = next((n for n in parts if line == opening.format(n)), None)
        if name is None:
            if line.startswith(opening.split("{}")[0]):
                raise DocumentError(f"{document}:{at}: {line}: no such part; its parts: "
                                    + ", ".join(parts))
            continue
        try:
            end = lines.index(closing, at)
        except ValueError:
            raise DocumentError(f"{document}:{at}: the part {name} has no {closing} line")
        old = lines[at:end]
        new = parts[name](facts, old)
        if new != old:
            differ.append(name)
        out += new
        seen.append(name)
        at = end
    for name in parts:
        if name not in seen:
            raise DocumentError(f"{document} has no part {name}: put its lines between "
                                f"{opening.format(name)} and {closing}")
    named = [VERSIONED.sub(lambda m: m.group(1) + version, line) for line in out]
    if named != out:
        differ.append("file names")
    if document == "doc/windows/README.txt":
        if not TITLE.fullmatch(named[0]):
            raise DocumentError(f"{document}:1: the title is not hello <version> for Windows")
        title = [f"hello {version} for Windows", "=" * len(f"hello {version} for Windows")]
        if named[:2] != title:
            differ.append("title")
            named[:2] = title
    return named, differ


def part_lines(document, name):
    """The lines that the part `name` of `document` holds now."""
    (opening, closing), _ = DOCUMENTS[document]
    lines = (SOURCE / document).read_text(encoding="utf-8").splitlines()
    try:
        at = lines.index(opening.format(name)) + 1
        return lines[at:lines.index(closing, at)]
    except ValueError:
        raise DocumentError(f"{document} has no part {name} between {opening.format(name)} "
                            f"and {closing}")


def read_facts(cmake):
    command = [cmake, "-DPRINT=json", "-P", str(SOURCE / "cmake" / "record.cmake")]
    try:
        done = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, timeout=120)
    except (OSError, subprocess.SubprocessError) as error:
        sys.exit(f"generate.py: {' '.join(command)} gave no records: {error}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="change nothing; exit 1 naming each part that differs")
    parser.add_argument("--cmake", default="cmake", help="the cmake that reads the records")
    parser.add_argument("--key", type=pathlib.Path,
                        help="the release's public key file, whose fingerprint the documents "
                             "are to give")
    parser.add_argument("--gpg", default="gpg", help="the gpg that reads --key")
    args = parser.parse_args()
    facts = read_facts(args.cmake)
    if args.key:
        facts["fingerprint"] = key_fingerprint(args.gpg, args.key)
    else:
        try:
            facts["fingerprint"] = fingerprint_in(part_lines("README.md", "fingerprint"))
        except DocumentError as error:
            sys.exit(f"generate.py: {error}")
    stale = []
    for document in DOCUMENTS:
        path = SOURCE / document
        raw = path.read_bytes().decode("utf-8")
        newline = "\r\n" if "\r\n" in raw else "\n"
        lines = raw.split(newline)
        try:
            new, differ = generate(document, lines, facts)
        except DocumentError as error:
            sys.exit(f"generate.py: {error}")
        if not differ:
            continue
        if args.check:
            for name in differ:
                stale.append(f"{document}: its file names are not all of version "
                             f"{facts['project']['version']}; to rewrite them, run {REWRITE}"
                             if name == "file names" else
                             f"{document}: its title is not of version "
                             f"{facts['project']['version']}; to rewrite it, run {REWRITE}"
                             if name == "title" else
                             f"{document}: the part {name} differs from the records; to "
                             f"rewrite it, run {REWRITE}")
        else:
            path.write_bytes(newline.join(new).encode("utf-8"))
            print(f"{document}: rewrote {', '.join(differ)}")
    for line in stale:
        print(line, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
