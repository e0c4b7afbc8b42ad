"""The release's build information, <project>-<version>.buildinfo, in
Debian's format (deb-buildinfo(5)), as dpkg-genbuildinfo writes it: the
source and the .deb packages' name and version; what the build made from
the source, by digest and size; the machine, the time, what taints the
build and the environment it was made with; and, at its exact version,
every package whose files the build read to make those bytes. With it, whoever checks a download can install the same
versions in a bare root and build the release again (cmake/rebuild).

Reads the sums file and the files it lists; each target tree's
CMakeCache.txt, compiler records, ninja's record of the headers, link map
and notices; the release tree's CMakeCache.txt; the tools, their shared
libraries (ldd) and script interpreters; this program's interpreter and
modules; /etc/os-release and /etc/dpkg/origins/default; what taints the
build (/bin and /lib, /usr/local); the environment; and dpkg's database
(dpkg-query). Writes
<out>/<project>-<version>.buildinfo and adds it to the sums file, in name
order.

Nobody keeps the list of packages: it is asked of the system, which
package owns each tool and file the build used (dpkg-query --search, by
the path used, each symbolic link on the way and the real path), and at
which version (dpkg-query --show). Those are:
  - each target's compiler driver, the programs and the plugin it runs
    (cc1plus, collect2, as, ld, lto-wrapper, liblto_plugin.so), its strip,
    and windres with the C preprocessor it runs;
  - the headers each compile read (ninja -t deps, or the compiler's depend
    files under another generator), the files each link took (the LOAD
    lines of hello.map) and the texts each download's notices quote;
  - cmake and its modules, ninja, tar, gzip, zip, git, dpkg-query, dpkg-deb,
    rpmbuild and the cp its .rpm's instructions run, and the shell that runs the build's commands;
  - this program: its interpreter and the file of every module it loaded,
    but those that a site folder's .pth file loaded at Python's start-up
    for a package of its own;
  - the shared libraries of each of these programs (ldd), the library that
    faketime preloads into wixl and msibuild, and the interpreter of each
    script;
  - /etc/os-release, whose ID the bills' package URLs name, and dpkg's
    origins file, which names the vendor.
A file that no package owns fails the release, naming it: a rebuild could
not install it.

Debian's list is another: dpkg-genbuildinfo lists the closure of what the
source declares it needs (Build-Depends, build-essential and the essential
packages, with all they depend on), installed or not used. This one lists
what the build read, and only that: hello's source declares nothing to
Debian, and a declared closure would name the tests' packages too (Wine,
qemu), which make no byte of the release.

The files listed are those of the sums file less the source archive, which
only a git checkout makes: so the build information is the same bytes from
a checkout and from the source archive. Each is listed in each of the three
checksum fields, though Debian's format has a place for the .deb packages
alone. Architecture names the .debs' architectures, and `all` for the
files that hold no program of one architecture (the release's bill): the
tarballs and .rpms hold the programs that the .debs hold, and a Windows
program has no Debian architecture. The environment is SOURCE_DATE_EPOCH
alone: the release is the same under any other (user, umask, time zone,
locale, build flags; CONTRIBUTING.md, Releases)."""

import hashlib
import importlib
import os
import pkgutil
import posixpath
import re
import shutil
import subprocess
import sys
import sysconfig
from dataclasses import dataclass
from datetime import datetime, timezone
from email.utils import format_datetime
from pathlib import Path

from debian import deb822

from . import Failure, authenticode, dpkg, keyring, linkmap, run, shipped, sums

FORMAT = "1.0"

# What taints a build, as Debian's dpkg says it (Dpkg::Vendor::Debian):
# /bin, /sbin or a /lib folder aliased to its /usr folder, and any file in
# these folders of /usr/local. dpkg's other reason,
# can-execute-cross-built-programs, is asked only of a package built for
# another architecture than the build machine's, which no .deb of the
# release is to dpkg: it is left out.
ORIGINS = "/etc/dpkg/origins/default"
ALIASED = ("/bin", "/sbin", "/lib", "/lib32", "/libo32", "/libx32", "/lib64")
USR_LOCAL = {"configs": ("etc",), "includes": ("include",), "programs": ("bin", "sbin"),
             "libraries": ("lib",)}

# The release's own modules, which are the source's, not a package's.
PACKAGE = Path(__file__).resolve().parent


@dataclass(frozen=True)
class Checksum:
    """A file of the release, as the checksum fields list it."""
    md5: str
    sha1: str
    sha256: str
    size: int
    name: str


@dataclass(frozen=True)
class BuildInfo:
    """The build information, field by field."""
    source: str
    binary: tuple               # the .deb packages' names
    architectures: tuple        # in name order
    version: str                # the .deb packages' version
    checksums: tuple            # Checksum records, in the sums file's order
    origin: str                 # dpkg's vendor
    architecture: str           # dpkg's
    epoch: int
    tainted: tuple              # reason tags, in name order; none: no field
    depends: tuple              # "package[:arch] (= version)", in name order
    environment: tuple          # (name, value), in name order

    def text(self):
        def listed(digest):
            return "".join(f"\n {getattr(file, digest)} {file.size} {file.name}"
                           for file in self.checksums)
        # The release's time as RFC 5322 dates it, in English whatever the locale.
        date = format_datetime(datetime.fromtimestamp(self.epoch, timezone.utc))
        depends = ",\n ".join(self.depends)
        # A double quote in a value is escaped by a backslash, as dpkg does.
        environment = "".join(f'\n {name}="{value.replace(chr(34), chr(92) + chr(34))}"'
                              for name, value in self.environment)
        tainted = "".join(f"\n {reason}" for reason in self.tainted)
        return (f"Format: {FORMAT}\n"
                f"Source: {self.source}\n"
                f"Binary: {' '.join(self.binary)}\n"
                f"Architecture: {' '.join(self.architectures)}\n"
                f"Version: {self.version}\n"
                f"Checksums-Md5:{listed('md5')}\n"
                f"Checksums-Sha1:{listed('sha1')}\n"
                f"Checksums-Sha256:{listed('sha256')}\n"
                f"Build-Origin: {self.origin}\n"
                f"Build-Architecture: {self.architecture}\n"
                f"Build-Date: {date}\n"
                + (f"Build-Tainted-By:{tainted}\n" if self.tainted else "")
                + f"Installed-Build-Depends:\n {depends}\n"
                f"Environment:{environment}\n")


def vendor(path=ORIGINS):
    """Build-Origin: the vendor of the system, as dpkg's origins file for it
    names it (Debian), where dpkg-genbuildinfo reads it."""
    try:
        with open(path, encoding="utf-8") as file:
            fields = deb822.Deb822(file)
    except OSError as error:
        raise Failure(f"cannot read {path}, which names the system's vendor: {error}") from error
    if not fields.get("Vendor"):
        raise Failure(f"{path} names no Vendor: which distribution the release was built on is "
                      "unknown")
    return fields["Vendor"]


def tainted_by(root="/"):
    """What taints a build on the system at `root`, as dpkg names it."""
    reasons = set()
    for folder in ALIASED:
        path = Path(root) / folder.lstrip("/")
        if path.is_symlink() and os.readlink(path) in (f"usr{folder}", f"/usr{folder}"):
            reasons.add("merged-usr-via-aliased-dirs")
    for kind, folders in USR_LOCAL.items():
        for folder in folders:
            top = Path(root) / "usr/local" / folder
            # dpkg's find counts a file, or a link to one, but never goes
            # through a linked folder.
            for at, _, files in os.walk(top):
                if any((Path(at) / name).is_file() for name in files):
                    reasons.add(f"usr-local-has-{kind}")
                    break
    return tuple(sorted(reasons))


def environment(epoch):
    """The environment that made the release's files: SOURCE_DATE_EPOCH, its
    time. dpkg-genbuildinfo also records the builder's compilers, flags and
    locale, which a package's build reads; the release gives none of them
    to what makes its files (a target's tree unsets the flags, and each tool
    runs with an environment set here), and its files are the same bytes
    under any, so the build information is the same from every builder too."""
    return (("SOURCE_DATE_EPOCH", str(epoch)),)


def _output(command):
    """What `command`, an argument list, prints; a failure names it."""
    return run(command, text=True).stdout


def _normal(path):
    """`path` with no . or .. parts and no doubled slash, as CMake normalizes it."""
    path = posixpath.normpath(str(path))
    return "/" + path.lstrip("/") if path.startswith("//") else path


def cache(tree):
    """The entries of the CMakeCache.txt of `tree`, NAME:TYPE=value lines, as
    a dict from name to value; a *-NOTFOUND value is empty."""
    path = Path(tree) / "CMakeCache.txt"
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError as error:
        raise Failure(f"cannot read {path}: {error}") from error
    entries = {}
    for line in lines:
        entry = re.fullmatch(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line)
        if entry and entry[1] not in entries:
            value = entry[2]
            entries[entry[1]] = "" if value.endswith("-NOTFOUND") else value
    return entries


def _compiler(tree, version, language):
    """The compiler of `language` (CXX, RC) as CMake found it for the tree,
    or "" where the tree has none."""
    path = Path(tree) / "CMakeFiles" / version / f"CMake{language}Compiler.cmake"
    if not path.exists():
        return ""
    for line in path.read_text(encoding="utf-8").splitlines():
        found = re.fullmatch(rf'set\(CMAKE_{language}_COMPILER "([^"]+)"\)', line)
        if found:
            return found[1]
    return ""


def program(name):
    """A program named as a compiler driver or a build names it: a path as
    it is, or else found on PATH; "" where it is not found."""
    if os.path.isabs(name):
        return _normal(name)
    return (shutil.which(name) or "") if name else ""


def _libraries(path, under=()):
    """The shared libraries the loader maps for the ELF file at `path`; none
    for a static program or one of another CPU, of which ldd says so and
    fails. With `under`, a command that runs the program (faketime), those
    that it preloads into the program too."""
    # ldd lists what the builder preloads too (faketime's library, say),
    # which the program does not need.
    result = run([*under, "ldd", path], stderr=subprocess.DEVNULL, text=True, check=False,
                 env={name: value for name, value in os.environ.items() if name != "LD_PRELOAD"})
    if result.returncode != 0:
        return []
    libraries = []
    for line in result.stdout.splitlines():
        # "\tname => /path (address)", or "\t/path (address)" for the loader.
        name, arrow, found = line.strip().partition(" => ")
        library = (found if arrow else name).split(" ")[0]
        if library.startswith("/"):
            libraries.append(library)
    return libraries


def _head(path):
    with open(path, "rb") as file:
        return file.read(128)


def runs(path):
    """What running the program at `path` reads besides itself: the shared
    libraries the loader maps for it, and a script's interpreter, which runs
    it (or "")."""
    head = _head(path)
    if head.startswith(b"#!"):
        interpreter = re.match(rb"#! *([^ \n]+)", head)
        if interpreter:
            return [], interpreter[1].decode()
    if head.startswith(b"\x7fELF"):
        return _libraries(path), ""
    return [], ""


def names(path):
    """The names under which the package database may hold the file `path`:
    the path, each symbolic link it leads through to the file, its real
    path, and each of those with or without /usr where /usr is merged."""
    hops = []
    at = path
    for _ in range(41):         # a bounded walk: a loop of links ends it
        at = _normal(at)
        hops.append(at)
        if not os.path.islink(at):
            break
        target = os.readlink(at)
        at = target if os.path.isabs(target) else posixpath.join(posixpath.dirname(at), target)
    hops.append(os.path.realpath(path))
    found = []
    for hop in hops:
        found.append(hop)
        parts = hop.split("/")  # "", the top folder, ...
        if len(parts) > 3 and parts[1] == "usr" and _merged(parts[2]):
            found.append("/" + "/".join(parts[2:]))
        elif len(parts) > 2 and _merged(parts[1]):
            found.append("/usr" + hop)
    return list(dict.fromkeys(found))


def _merged(folder):
    return folder in ("bin", "sbin") or folder.startswith("lib")


def _headers(tree, entries):
    """The headers each compile of `tree` read, relative ones in the tree."""
    if "Ninja" in entries.get("CMAKE_GENERATOR", ""):
        deps = _output([entries.get("CMAKE_MAKE_PROGRAM", ""), "-C", str(tree), "-t", "deps"])
        read = [line[4:] for line in deps.splitlines() if line.startswith("    ") and line[4:]]
    else:
        read = []
        for depfile in [*tree.glob("CMakeFiles/**/*.d"), *tree.glob("src/CMakeFiles/**/*.d")]:
            text = depfile.read_text(encoding="utf-8", errors="replace")
            target_end = text.find(":")
            if target_end >= 0 and text[target_end + 1:target_end + 2] == " ":
                text = text[target_end + 2:]
            read += re.findall(r"[^ \n]+", text.replace("\\\n", " "))
    return [name if name.startswith("/") else f"{tree}/{name}" for name in read]


def _tree(target):
    """The programs a target's tree ran and the other files it read to make
    its program and its download."""
    tree = Path(target.tree)
    entries = cache(tree)
    version = ".".join(entries.get(f"CMAKE_CACHE_{part}_VERSION", "")
                       for part in ("MAJOR", "MINOR", "PATCH"))
    cxx = _compiler(tree, version, "CXX")
    if not cxx:
        raise Failure(f"{tree}/CMakeFiles/{version}/CMakeCXXCompiler.cmake names no C++ compiler")
    programs = [cxx] + [entries.get(name, "") for name in
                        ("CMAKE_STRIP", "CMAKE_MAKE_PROGRAM", "HELLO_DPKG_QUERY")]
    drivers = [cxx]
    rc = _compiler(tree, version, "RC")
    if rc:
        # windres preprocesses with the gcc of its own prefix.
        windres = posixpath.basename(rc)
        name = windres[:-len("windres")] + "gcc" if windres.endswith("windres") else windres
        gcc = program(name)
        if not gcc:
            raise Failure(f"no {name}, the preprocessor of {rc}")
        programs += [rc, gcc]
        drivers.append(gcc)
    # What each driver runs, as it finds it.
    for driver in drivers:
        for part in ("cc1plus", "cc1", "collect2", "as", "ld", "lto-wrapper"):
            found = program(_output([driver, f"-print-prog-name={part}"]).rstrip())
            if found and os.path.exists(found):
                programs.append(found)
        plugin = _output([driver, "-print-file-name=liblto_plugin.so"]).rstrip()
        if os.path.isabs(plugin) and os.path.exists(plugin):
            programs.append(plugin)

    files = _headers(tree, entries)
    # What the link took, and the texts the notices quote.
    files += [str(file) for file in linkmap.loaded(target.map, tree)]
    if Path(target.notices).exists():
        quoted = Path(target.notices).read_text(encoding="utf-8").splitlines()
        files += [line[:-1] for line in quoted if re.fullmatch(r"/[^ ]+:", line)]
    return [name for name in programs if name], files


def modules():
    """The file of every module this program has loaded, those of its own
    package left out, and those that Python's start-up loaded from outside
    the standard library: a site folder's .pth file imports them for a
    package of its own, whatever program runs (STARTUP_MODULES, which
    release/hello-release sets once this package is imported)."""
    started = importlib.import_module(__package__).STARTUP_MODULES
    stdlib = [Path(sysconfig.get_path(name)).resolve() for name in ("stdlib", "platstdlib")]
    files = []
    for name, module in list(sys.modules.items()):
        path = getattr(module, "__file__", None)
        if not path or Path(path).resolve().is_relative_to(PACKAGE):
            continue
        if name in started and not any(Path(path).resolve().is_relative_to(folder)
                                       for folder in stdlib):
            continue
        files.append(os.path.abspath(path))
    return files


def python():
    """This program as it runs: its interpreter, and the file of every
    module it loaded. The release's stages run in one process, and each is
    imported first, so that the modules of all of them are among those."""
    for module in pkgutil.iter_modules([str(PACKAGE)], f"{__package__}."):
        importlib.import_module(module.name)
    return sys.executable, modules()


def read(release):
    """The files the release read, each once, as normalized paths: the
    project's own files, in the source and the release tree, left out."""
    # git tells the release whether it is a checkout, from the source
    # archive too, and makes the source archive in a checkout; ninja runs
    # each command through the shell; and ldd is how this list finds
    # libraries. dpkg-deb and rpmbuild make the packages' bytes, and the
    # .rpm's instructions copy its files with cp; wixl and msibuild make
    # the installers' bytes, under faketime, and msiinfo reads them; in a
    # signed release, gpg, with the agent that holds its key and gpgconf
    # that stops it, signs the sums and, through rpmsign, the .rpm headers,
    # apt-ftparchive and createrepo_c make the repositories, and
    # osslsigncode signs the Windows programs and installers. dpkg-source
    # unpacks the source package of a musl that a target builds from source.
    top = cache(release.out)
    tools = release.tools
    programs = [tools.cmake, top.get("CMAKE_MAKE_PROGRAM", ""), top.get("GIT_EXECUTABLE", ""),
                tools.git, tools.tar, tools.gzip, tools.zip, tools.dpkg_deb, tools.rpmbuild,
                tools.wixl, tools.msibuild, tools.msiinfo, tools.faketime,
                top.get("HELLO_DPKG_SOURCE", "")]
    if keyring.signing():
        programs += [tools.gpg, tools.rpmsign, tools.apt_ftparchive, tools.createrepo_c]
        if tools.gpg:
            programs += [str(Path(tools.gpg).with_name(name)) for name in ("gpg-agent", "gpgconf")]
    if authenticode.signing():
        programs.append(tools.osslsigncode)
    for name in ("sh", "cp", "ldd", "dpkg-query", "dpkg"):
        found = program(name)
        if not found:
            raise Failure(f"no {name} on PATH, which the release runs")
        programs.append(found)
    files = ["/etc/os-release", ORIGINS, f"{top.get('CMAKE_ROOT', '')}/Modules/GNUInstallDirs.cmake"]
    for target in release.targets:
        ran, taken = _tree(target)
        programs += ran
        files += taken
    # faketime stops the installers' clock with the library it preloads
    # into wixl and msibuild (libfaketime), which ldd lists when faketime
    # runs it; the time it is given changes no library.
    if tools.faketime:
        for name in (tools.wixl, tools.msibuild):
            if name:
                files += _libraries(os.path.realpath(name), under=[tools.faketime, "-f", "+0"])
    interpreter, loaded = python()
    programs.append(interpreter)
    files += loaded
    for module in loaded:
        # An extension module's libraries are loaded with it.
        if _head(module).startswith(b"\x7fELF"):
            files += _libraries(os.path.realpath(module))

    # Each program with its libraries, and each script's interpreter with
    # its own.
    ran = []
    while programs:
        name = programs.pop(0)
        if not name or name in ran:
            continue
        ran.append(name)
        libraries, interpreter = runs(os.path.realpath(name))
        files += libraries
        programs.append(interpreter)
    files += ran

    own = [Path(_normal(release.source)), Path(_normal(release.out))]
    wanted = []
    for name in map(_normal, files):
        if any(Path(name).is_relative_to(folder) for folder in own) or name in wanted:
            continue
        if not os.path.exists(name):
            raise Failure(f"the release read {name}, which is not there now")
        wanted.append(name)
    return wanted


def packages(files, build_arch, dpkg_query=dpkg.DPKG_QUERY):
    """The packages that hold `files`, as "package[:arch] (= version)" in
    name order, with :arch for another architecture's than `build_arch`.
    One dpkg-query --search for all their names, one --show for all the
    owners; a file that no package holds fails."""
    asked = list(dict.fromkeys(name for file in files for name in names(file)))
    found = dpkg.search(asked, dpkg_query)
    owners = []
    for path, holders in found.items():
        # A file that every architecture's instance of a package shares (a
        # copyright file of a Multi-Arch: same package) is the build
        # architecture's where that one is installed.
        for holder in holders:
            name, colon, arch = holder.partition(":")
            if colon and arch != build_arch and f"{name}:{build_arch}" in holders:
                continue
            owners.append(holder)
    unowned = [file for file in files if not any(name in found for name in names(file))]
    if unowned:
        raise Failure("the release read files that no package owns (dpkg-query --search), so a "
                      "rebuild could not install them:\n  " + "\n  ".join(unowned)
                      + "\nbuild the release with tools installed from packages")
    owners = list(dict.fromkeys(owners))
    shown = dpkg.show(owners, ["Package", "Architecture", "Version"], dpkg_query)
    if len(shown) != len(owners):
        raise Failure(f"{dpkg_query} --show of the packages the release read gave "
                      f"{len(shown)} packages for {len(owners)}: {' '.join(owners)}")
    depends = set()
    for package in shown:
        name, arch = package["Package"], package["Architecture"]
        if arch not in (build_arch, "all"):
            name += f":{arch}"
        depends.add(f"{name} (= {package['Version']})")
    return sorted(depends)


def checksums(sums_file, project, version):
    """The release's files as the sums file lists them, with their sizes and
    digests, less the source archive and the build information itself. A
    file that is not what the sums say fails."""
    folder = Path(sums_file).parent
    leave_out = {f"{project}-{version}.tar.gz", f"{project}-{version}.buildinfo"}
    found = []
    for name, digest in sums.read(Path(sums_file)).items():
        if name in leave_out:
            continue
        data = (folder / name).read_bytes()
        sha256 = hashlib.sha256(data).hexdigest()
        if sha256 != digest:
            raise Failure(f"{folder / name} is not the file {sums_file} lists")
        found.append(Checksum(md5=hashlib.md5(data).hexdigest(),
                              sha1=hashlib.sha1(data).hexdigest(), sha256=sha256,
                              size=len(data), name=name))
    return tuple(found)


def architectures(release):
    """Architecture: the .deb packages' architectures, and `all`, as the
    release's bill holds no program of one architecture, in name order."""
    return tuple(sorted({arch for target in release.targets for arch in target.deb} | {"all"}))


def write(release, sums_file, dpkg_query=dpkg.DPKG_QUERY):
    """Writes <out>/<project>-<version>.buildinfo and adds it to the sums
    file `sums_file`; returns its path."""
    name = f"{release.project}-{release.version}.buildinfo"
    build_arch = _output(["dpkg", "--print-architecture"]).strip()
    depends = packages(read(release), build_arch, dpkg_query)
    info = BuildInfo(source=release.project, binary=(shipped.NAME,),
                     architectures=architectures(release),
                     version=f"{release.version}-{shipped.REVISION}",
                     checksums=checksums(sums_file, release.project, release.version),
                     origin=vendor(), architecture=build_arch, epoch=release.epoch,
                     tainted=tainted_by(), depends=tuple(depends),
                     environment=environment(release.epoch))
    path = Path(release.out) / name
    path.write_text(info.text(), encoding="utf-8")
    sums.add(Path(sums_file), path)
    return path
