"""The release's winget and Scoop manifests, as their repositories' reviewers
and the two installers read them: every download address is the release's
download address with the file's name, and every SHA-256 that of the file in
the release folder; the version is the release's; each Windows target has
its installer (winget) and its zip (Scoop); and each field that winget's
1.6.0 manifests and Scoop's manifests must have is there, as this check
words their rules.
  python3 manifests.py --release DIR --version X.Y.Z --download-url URL
      --targets=TARGET:ARCH;...
where URL holds {version} where the version goes, and ARCH is the
target's CPU as its record names it."""

import argparse
import hashlib
import json
import re
import sys
import zipfile
from pathlib import Path

import yaml

# Each Windows CPU, as the records name it, as winget and Scoop name it.
WINGET_ARCH = {"i686": "x86", "x86_64": "x64"}
SCOOP_ARCH = {"i686": "32bit", "x86_64": "64bit"}
IDENTIFIER = "hello.hello"
# What each kind of winget manifest must hold, and what it must say for some.
WINGET_REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"],
}
# Text fields with the shortest and longest winget takes.
WINGET_LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
                  "ShortDescription": (3, 256)}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                   "pwa", "portable"}


class Wrong(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Wrong(message)


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def read_sums(release):
    found = list(release.glob("*-sha256sums.txt"))
    check(len(found) == 1, f"not one sums file in {release}: {found}")
    sums = {}
    for line in found[0].read_text(encoding="utf-8").splitlines():
        matched = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
        check(matched, f"{found[0].name}: not a sha256sum line: {line}")
        sums[matched[2]] = matched[1]
    return found[0].name, sums


def download(args, sums, url, digest):
    """The file of the release that `url` names, checked against `digest`
    and the sums file: its name."""
    base = args.download_url.replace("{version}", args.version).rstrip("/") + "/"
    check(url.startswith(base), f"{url} is not under the release's download address {base}")
    name = url[len(base):]
    check(name in sums, f"{url} names {name}, which the sums file does not list")
    check((args.release / name).is_file(), f"{url} names {name}, which is not in the release")
    actual = sha256(args.release / name)
    check(digest.lower() == actual, f"{name}: the manifest says SHA-256 {digest}, the file is {actual}")
    check(sums[name] == actual, f"{name}: the sums file disagrees with the file")
    return name


def winget(args, sums, targets):
    publisher, name = IDENTIFIER.split(".")
    folder = args.release / "winget" / "manifests" / publisher[0] / publisher / name / args.version
    check(folder.is_dir(), f"no winget manifests in {folder}")
    files = {path.name for path in folder.iterdir()}
    expected = {f"{IDENTIFIER}.yaml", f"{IDENTIFIER}.installer.yaml",
                f"{IDENTIFIER}.locale.en-US.yaml"}
    check(files == expected, f"{folder} holds {sorted(files)}, not {sorted(expected)}")
    manifests = {}
    for file in sorted(files):
        document = yaml.safe_load((folder / file).read_text(encoding="utf-8"))
        check(isinstance(document, dict), f"{file} is not a YAML mapping")
        kind = document.get("ManifestType")
        check(kind in WINGET_REQUIRED, f"{file}: ManifestType {kind!r}")
        for field in WINGET_REQUIRED[kind]:
            check(document.get(field) not in (None, "", []), f"{file} has no {field}")
        check(document["ManifestVersion"] == "1.6.0", f"{file}: ManifestVersion {document['ManifestVersion']}")
        check(document["PackageIdentifier"] == IDENTIFIER, f"{file}: PackageIdentifier "
              f"{document['PackageIdentifier']}")
        check(str(document["PackageVersion"]) == args.version,
              f"{file}: PackageVersion {document['PackageVersion']}, not {args.version}")
        for field, (shortest, longest) in WINGET_LENGTHS.items():
            if field in document:
                check(shortest <= len(str(document[field])) <= longest,
                      f"{file}: {field} is not {shortest} to {longest} characters long")
        manifests[kind] = document
    check(manifests["version"]["DefaultLocale"] == manifests["defaultLocale"]["PackageLocale"]
          == "en-US", "the default locale is not the locale manifest's, en-US")

    installer = manifests["installer"]
    seen = {}
    for entry in installer["Installers"]:
        for field in ("Architecture", "InstallerUrl", "InstallerSha256"):
            check(entry.get(field), f"an installer has no {field}: {entry}")
        kind = entry.get("InstallerType", installer.get("InstallerType"))
        check(kind in INSTALLER_TYPES, f"an installer's InstallerType is {kind!r}")
        check(re.fullmatch(r"[0-9A-Fa-f]{64}", entry["InstallerSha256"]),
              f"InstallerSha256 {entry['InstallerSha256']} is not a SHA-256")
        name = download(args, sums, entry["InstallerUrl"], entry["InstallerSha256"])
        seen[entry["Architecture"]] = name
    for target, arch in targets:
        check(seen.get(WINGET_ARCH[arch]) == f"hello-{args.version}-{target}.msi",
              f"winget's {WINGET_ARCH[arch]} installer is {seen.get(WINGET_ARCH[arch])}, "
              f"not {target}'s installer")
    check(len(seen) == len(targets), f"winget has installers for {sorted(seen)}")


def scoop(args, sums, targets, sums_name):
    path = args.release / "scoop" / "hello.json"
    check(path.is_file(), f"no Scoop manifest {path}")
    manifest = json.loads(path.read_text(encoding="utf-8"))
    for field in ("version", "description", "homepage", "license", "architecture", "bin",
                  "checkver", "autoupdate"):
        check(manifest.get(field), f"the Scoop manifest has no {field}")
    check(manifest["version"] == args.version, f"Scoop's version {manifest['version']}")
    check(set(manifest["architecture"]) == {SCOOP_ARCH[arch] for _, arch in targets},
          f"Scoop's architectures are {sorted(manifest['architecture'])}")
    updates = manifest["autoupdate"].get("architecture", {})
    for target, arch in targets:
        entry = manifest["architecture"][SCOOP_ARCH[arch]]
        for field in ("url", "hash", "extract_dir"):
            check(entry.get(field), f"Scoop's {SCOOP_ARCH[arch]} has no {field}")
        name = download(args, sums, entry["url"], entry["hash"].removeprefix("sha256:"))
        check(name == f"hello-{args.version}-{target}.zip", f"Scoop's {SCOOP_ARCH[arch]} is {name}")
        # What Scoop runs is in the zip, in the folder it extracts.
        inside = f"{entry['extract_dir']}/{manifest['bin']}"
        with zipfile.ZipFile(args.release / name) as archive:
            check(inside in archive.namelist(), f"{name} holds no {inside}, Scoop's bin")
        # The later version's address, written for this one, is this one's;
        # written for another, it is this one's with the other version in
        # every place this one's version is.
        update = updates.get(SCOOP_ARCH[arch], {})
        for version in (args.version, "99.0.1"):
            for field in ("url", "extract_dir"):
                want = entry[field].replace(args.version, version)
                got = update.get(field, "").replace("$version", version)
                check(got == want, f"Scoop's autoupdate {field} for {SCOOP_ARCH[arch]} gives "
                      f"{got} for {version}, not {want}")
    hash_url = manifest["autoupdate"].get("hash", {}).get("url", "")
    base = entry["url"].rsplit("/", 1)[0]
    check(hash_url.replace("$baseurl", base).replace("$version", args.version)
          == f"{base}/{sums_name}", f"Scoop's autoupdate hash url {hash_url} is not the sums file's")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--release", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--download-url", required=True)
    parser.add_argument("--targets", required=True)
    args = parser.parse_args()
    targets = [tuple(entry.split(":")) for entry in args.targets.split(";") if entry]
    try:
        check(targets, "no Windows targets given")
        sums_name, sums = read_sums(args.release)
        winget(args, sums, targets)
        scoop(args, sums, targets, sums_name)
    except Wrong as wrong:
        print(f"manifests: {wrong}", file=sys.stderr)
        return 1
    print(f"manifests: winget and Scoop name the release's {len(targets)} Windows downloads")
    return 0


if __name__ == "__main__":
    sys.exit(main())
