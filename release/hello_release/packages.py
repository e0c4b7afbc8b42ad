"""The release's packages for apt and dnf: from each static Linux program, a
.deb for each Debian architecture its record names (`deb`) and an .rpm for
each rpm architecture (`rpm`). Each holds the program of its download byte
for byte, as /usr/bin/hello, with its manual page and its papers, the
download's bill among them (/usr/share/doc/hello-static/hello.cdx.json);
the ARM program, which runs on every 32-bit ARM Linux, goes into several.
Each says what the program holds besides hello's code, so that a scan of an
installed system finds it: the .deb names the source package of each
package the link took from, at its version (Built-Using), as Debian's
static packages do; the .rpm provides bundled(<name>) = <version> of each,
as Fedora's guidelines ask of a package that bundles a library. Their
one-line description is the project's (release.json); the README's link to
the licence names where each package keeps it.

Reads each such target's download folder in the stage
(<stage>/<project>-<version>-<target>/: bin/hello, share/man/man1/hello.1,
share/doc/hello/), its components record, the copyright files of the
packages that record names (/usr/share/doc/<package>/copyright) and
LICENSE; builds each package under <stage>/deb/<arch>/ or
<stage>/rpm/<arch>/, and writes it into the release folder.

The packages are not named hello: Debian's archive has a package of that
name, GNU hello, which installs /usr/bin/hello too, and so has Fedora's.
Under that name, installing ours would replace theirs as a mere change of
version, and their higher one (2.10-3) would take it back at the next
apt-get upgrade. Under a name of its own, with Conflicts: hello and neither
Replaces nor Provides, apt asks before it removes the other hello, dpkg -i
refuses rather than swap them, neither fails on the file both install, and
no upgrade replaces ours; dnf likewise stops and names the conflict unless
told --allowerasing. It provides nothing: it is not GNU hello, and stands in
for nothing that asks for it.

How each rebuilds byte for byte, whoever builds it: every file and folder
has its mode set and carries the release's time; the manual page and the
changelogs are compressed by gzip -9n; a .deb is built by dpkg-deb as owned
by root, with one xz thread, its members dated SOURCE_DATE_EPOCH; an .rpm
by rpmbuild from the instructions for its build that this writes
(<name>.rpm.in), with the release's time as its build time and every mtime
clamped to it, a fixed build host, a gzip payload, no build-id links, and
neither the builder's ~/.rpmmacros nor rpm's own scripts that would strip
or recompress what it holds.
"""

import hashlib
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from debian import copyright as dep5
from debian import deb822

from . import Failure, components, copyrights, licences
from . import run as _run
from .maker import CONTACT_EMAIL, holder
from .shipped import NAME, REVISION, PackageFile
from .text import wrap

# The long description, a paragraph an entry; the .deb's control wraps it.
DESCRIPTION = (
    'hello writes "Hello world" to standard output and, given an argument, a line break and its '
    "first argument, byte for byte. It then waits until one character can be read from standard "
    "input, and exits with status 0, or 1 when its output could not be written.",
    "This is the static build of hello, linked with musl: it needs nothing of the system. It is "
    "not GNU hello, which distributions package as hello: the two cannot be installed together.",
)

# Where the packages that a program was linked from keep their copyright files.
DOC = Path("/usr/share/doc")

# Where each package keeps the papers that the README links and that are not
# beside it there: the .deb has the licence in its copyright file, the .rpm
# in rpm's folder of licences.
LINKED = {
    "deb": {"LICENSE": f"/usr/share/doc/{NAME}/copyright"},
    "rpm": {"LICENSE": f"/usr/share/licenses/{NAME}/LICENSE"},
}

# What Fedora calls each component that a program links, as the .rpm says
# it bundles it (Provides: bundled(<name>) = <its upstream version>): the
# name of Fedora's own package of it, as Fedora's guidelines on bundling
# ask. GCC's runtime is its package libgcc.
FEDORA_NAMES = {"musl": "musl", "gcc": "libgcc"}

_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


# --- Names and words -------------------------------------------------------

def package_file(format, arch, version):
    """The file name of the package of `format` (deb or rpm) for `arch`."""
    if format == "deb":
        return f"{NAME}_{version}-{REVISION}_{arch}.deb"
    return f"{NAME}-{version}-{REVISION}.{arch}.rpm"


def maintainer(source):
    """Who makes the packages: hello's makers, as the bills of materials name
    them, the holder of the copyright in LICENSE, at their address."""
    return f"{holder(Path(source) / 'LICENSE')} <{CONTACT_EMAIL}>"


def field(text):
    """`text` as the lines of a control field's value: each line after the
    first indented by a space, an empty one (or one of blanks, which would
    end the paragraph) as " ."; line breaks at its end dropped."""
    lines = text.rstrip("\n").split("\n")
    return "\n ".join(lines[:1] + [line if line.strip() else "." for line in lines[1:]])


def wrapped(text):
    """The words of `text` (split at spaces only) in lines of at most 72
    characters."""
    return wrap([word for word in text.split(" ") if word])


def synopsis(description):
    """The .deb's one-line description: the project's, its first letter
    small, as Debian's synopses are."""
    return description[:1].lower() + description[1:]


def readme(text, format, beside):
    """The README `text` as the package of `format` holds it beside the
    papers named `beside`: each relative link to a paper not among them, and
    that the package keeps elsewhere (LINKED), names that file; links to
    the papers beside it, to its own sections and to the web stay as they
    are. A relative link to another file fails, naming it."""
    def relink(link):
        target, rest = link[1], link[2] or ""
        if not target or re.match(r"[A-Za-z][A-Za-z0-9+.-]*:|/", target):
            return link[0]
        if target in beside:
            return link[0]
        if target not in LINKED[format]:
            raise Failure(f"README.md links {target}, which the {format} package lacks: say in "
                          "release/hello_release/packages.py where the package keeps it")
        return f"]({LINKED[format][target]}{rest})"
    return re.sub(r"\]\(([^)#\s]*)(#[^)\s]*)?\)", relink, text)


def built_using(record):
    """Built-Using: each source package whose files the program holds, at its
    version, in name order, as Debian's static packages say so: the source
    package of each package that the link took from, or the source package
    built here itself, and each that such a package was itself built using.
    The aarch64 program's is "gcc-12 (= 12.2.0-14), gcc-12-cross (= 15),
    musl (= 1.2.3-1)": Debian's cross compilers have a source package and a
    version of their own, and are built from gcc-12's code."""
    using = set()
    for component in components.load_record(record).components:
        for package in component.packages:
            # The record names one source package a component: that of the
            # packages it was linked from.
            source = package.name if package.arch == "source" else component.source
            using.add((source, package.source_version))
            using.update(package.built_using or ())
    return ", ".join(f"{source} (= {version})" for source, version in sorted(using))


def bundled(record):
    """The .rpm's Provides of what the program bundles, in name order:
    bundled(<Fedora's name>) = <upstream version>, each component once."""
    provides = set()
    for component in components.load_record(record).components:
        name = FEDORA_NAMES.get(component.name)
        if name is None:
            raise Failure(f"the program bundles {component.name}, which "
                          "release/hello_release/packages.py names no Fedora package for: add it "
                          "to FEDORA_NAMES")
        provides.add(f"bundled({name}) = {component.version}")
    return sorted(provides)


def long_description():
    """The description's paragraphs, wrapped, a blank line between them."""
    return "\n\n".join(wrapped(text) for text in DESCRIPTION)


def _date(epoch, form):
    """The UTC time `epoch` as `form` gives it, with English names whatever
    the locale: %a and %b are taken here."""
    moment = time.gmtime(epoch)
    form = form.replace("%a", _DAYS[moment.tm_wday]).replace("%b", _MONTHS[moment.tm_mon - 1])
    return time.strftime(form, moment)


# --- The .deb's copyright file ---------------------------------------------

def copyright_file(project, licence, record, doc=DOC):
    """The .deb's copyright file, machine-readable (DEP-5): hello's own code
    (`licence`, its LICENSE), and the program with the third-party code
    that its link put in it, from the components record `record`, whose
    packages' copyright files are in `doc`. Licence texts that Debian keeps
    in /usr/share/common-licenses are referred to there."""
    text = Path(licence).read_text(encoding="utf-8")
    mit = re.fullmatch(r"MIT License\n\n(Copyright \(c\) ([^\n]+))\n\n(.*)", text, re.DOTALL)
    if not mit:
        raise Failure(f"{licence} is not the MIT licence with one copyright line")
    ours = mit.group(2)
    statement = copyrights.Statement(holders=[ours], names=["Expat"], texts=[], exceptions={})
    notes = []
    for component in components.load_record(record).components:
        origins = []
        own = []
        for package in component.packages:
            origins.append(f"{package.name} {package.version} ({package.arch})")
            path = Path(doc) / package.name / "copyright"
            if not path.exists():
                raise Failure(f"{component.name} comes from {package.name}, which has no {path}")
            parsed = licences.copyright_file(path)
            if parsed:
                own = copyrights.stanzas(path, parsed, component.sources, statement)
            else:
                own = [copyrights.free_text(component, path, statement)]
        notes.append(wrapped(f"{component.summary} {component.version}, from "
                             f"{', '.join(origins)}, under {' and '.join(own)}."))
    names = list(dict.fromkeys(statement.names))
    note = wrapped("The program is linked statically: besides hello's own code, it holds the "
                   "code below, as the build machine's packages gave it. Their own copyright "
                   "files give their texts in full.")

    result = dep5.Copyright()
    result.header.format = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    result.header.upstream_name = project
    result.add_files_paragraph(dep5.FilesParagraph.create(["*"], ours, dep5.License("Expat")))
    program = dep5.FilesParagraph.create([f"usr/bin/{project}"],
                                         field("\n".join(statement.holders)),
                                         dep5.License(" and ".join(names)))
    # On lines of its own, below the field's name.
    program.comment = "\n " + field("\n\n".join([note, *notes]))
    result.add_files_paragraph(program)
    result.add_license_paragraph(dep5.LicenseParagraph.create(
        dep5.License("Expat", mit.group(3).rstrip("\n"))))
    for licence_text in statement.texts:
        result.add_license_paragraph(dep5.LicenseParagraph.create(licence_text))
    for free in copyrights.FREE_TEXT.values():
        if free.license in names:
            result.add_license_paragraph(dep5.LicenseParagraph.create(dep5.License(
                free.license, f"{free.preamble}\n\n{statement.exceptions[free.license]}")))
    return result.dump()


# --- Files and programs ----------------------------------------------------

def _environment(**settings):
    """The environment of a program that makes a package: the search path,
    and what is set here on purpose; nothing else of the builder's."""
    return {"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C", **settings}


def _gzip(gzip, file, into):
    """`file` compressed as `into` by gzip -9n: no name or time of its own."""
    with open(file, "rb") as source, open(into, "wb") as target:
        _run([gzip, "-9", "-n", "-c"], stdin=source, stdout=target, env=_environment())


def _entries(root):
    """Every folder and file under `root`, `root` itself left out."""
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            yield Path(folder) / name


def settle(root, epoch):
    """Modes as a release has them, whatever the umask: folders and the
    program 0755, every other file 0644; and every entry dated `epoch`."""
    for entry in [*_entries(root), Path(root)]:
        relative = "/" + entry.relative_to(root).as_posix()
        if entry.is_dir() or re.search(r"/usr/bin/[^/]+$", relative):
            entry.chmod(0o755)
        else:
            entry.chmod(0o644)
        os.utime(entry, (epoch, epoch), follow_symlinks=False)


def installed_size(root):
    """Installed-Size as dpkg-gencontrol counts it, of the package's tree
    `root` less its DEBIAN: `root` itself and each folder as one, each file
    and symbolic link in KiB of its own size, rounded up, a file of several
    hard links once."""
    size = 1
    linked = set()
    for entry in _entries(root):
        if entry.relative_to(root).parts[0] == "DEBIAN":
            continue
        status = entry.lstat()
        if entry.is_dir() and not entry.is_symlink():
            size += 1
        elif (status.st_dev, status.st_ino) not in linked:
            size += (status.st_size + 1023) // 1024
            if status.st_nlink > 1:
                linked.add((status.st_dev, status.st_ino))
    return size


def _md5sums(root):
    """DEBIAN/md5sums: each file under usr/, by its path in the package, in
    name order."""
    lines = []
    for path in sorted(entry.relative_to(root).as_posix()
                       for entry in _entries(root / "usr") if not entry.is_dir()):
        lines.append(f"{hashlib.md5((root / path).read_bytes()).hexdigest()}  {path}\n")
    return "".join(lines)


def _lintian_overrides(project):
    return f"""\
# The program is static-pie: an ELF shared object, position-independent,
# that needs no library and names no loader. So lintian takes it for a
# shared library that lacks its dependencies.
{NAME}: shared-library-lacks-prerequisites [usr/bin/{project}]
# These packages are made by the hello project and not uploaded to
# Debian: no bug of Debian's is there for their first entry to close.
{NAME}: initial-upload-closes-no-bugs [usr/share/doc/{NAME}/changelog.Debian.gz:1]
"""


def control(project, version, arch, maintainer, size, description, using):
    """The .deb's control file: `description` the project's, `using` its
    Built-Using."""
    fields = deb822.Deb822()
    fields["Package"] = NAME
    fields["Version"] = f"{version}-{REVISION}"
    fields["Architecture"] = arch
    fields["Maintainer"] = maintainer
    fields["Installed-Size"] = str(size)
    fields["Conflicts"] = project
    fields["Built-Using"] = using
    fields["Section"] = "misc"
    fields["Priority"] = "optional"
    fields["Description"] = f"{synopsis(description)}\n {field(long_description())}"
    return fields.dump()


# --- The packages ----------------------------------------------------------

def deb(release, arch, folder, program, copyright, using, bill):
    """The .deb of a program for `arch`, from its download folder: its file
    name in the release folder."""
    project, version = release.project, release.version
    full_version = f"{version}-{REVISION}"
    who = maintainer(release.source)
    root = release.stage / "deb" / arch
    doc = root / "usr/share/doc" / NAME
    if root.exists():
        shutil.rmtree(root)
    for made in (root / "DEBIAN", root / "usr/bin", root / "usr/share/man/man1", doc,
                 root / "usr/share/lintian/overrides"):
        made.mkdir(parents=True)
    shutil.copyfile(program, root / "usr/bin" / project)
    papers = folder / "share/doc" / project
    _gzip(release.tools.gzip, folder / "share/man/man1" / f"{project}.1",
          root / "usr/share/man/man1" / f"{project}.1.gz")
    _gzip(release.tools.gzip, papers / "CHANGELOG.md", doc / "changelog.gz")
    shutil.copyfile(bill, doc / bill.name)
    (doc / "copyright").write_text(copyright, encoding="utf-8")
    changelog = release.stage / "deb/changelog.Debian"
    changelog.write_text(f"""\
{NAME} ({full_version}) stable; urgency=medium

  * hello {version}, packaged from its release: changelog.gz says what
    changed.

 -- {who}  {_date(release.epoch, "%a, %d %b %Y %H:%M:%S +0000")}
""", encoding="utf-8")
    _gzip(release.tools.gzip, changelog, doc / "changelog.Debian.gz")
    # Last, with every paper beside it that it may link.
    text = (papers / "README.md").read_text(encoding="utf-8")
    beside = {entry.name for entry in doc.iterdir()}
    (doc / "README.md").write_text(readme(text, "deb", beside), encoding="utf-8")
    (root / "usr/share/lintian/overrides" / NAME).write_text(_lintian_overrides(project),
                                                             encoding="utf-8")
    size = installed_size(root)
    (root / "DEBIAN/control").write_text(control(project, version, arch, who, size,
                                                 release.description, using),
                                         encoding="utf-8")
    (root / "DEBIAN/md5sums").write_text(_md5sums(root), encoding="utf-8")
    settle(root, release.epoch)
    file = package_file("deb", arch, version)
    _run([release.tools.dpkg_deb, "--root-owner-group", "-Zxz", "--threads-max=1", "--build",
          root, release.out / file], stdout=subprocess.DEVNULL,
         env=_environment(SOURCE_DATE_EPOCH=str(release.epoch)))
    return file


def rpm_instructions(release, licence, who, root, provides, bill):
    """The instructions for the .rpm's build, <name>.rpm.in: `provides` what
    the program bundles, `bill` the name of its bill."""
    project, version, epoch = release.project, release.version, release.epoch
    bundles = "".join(f"Provides: {provide}\n" for provide in provides)
    return f"""\
Name: {NAME}
Version: {version}
Release: {REVISION}
Summary: {release.description}
License: {licence}
URL: {release.homepage}
Group: Applications/Text
Packager: {who}
Conflicts: {project}
{bundles}# A static program needs no loader, though its ELF header has the hash
# section that rpm's scan of it takes for a need of one.
%global __requires_exclude ^rtld\\\\(GNU_HASH\\\\)$
%global _build_id_links none
%global debug_package %{{nil}}
%global __os_install_post %{{nil}}
%global _docdir_fmt %{{NAME}}

%description
{long_description()}

%install
cp -pR '{root}/.' '%{{buildroot}}/'

%files
%defattr(0644,root,root,0755)
%attr(0755,root,root) /usr/bin/{project}
/usr/share/man/man1/{project}.1.gz
%license LICENSE THIRD-PARTY-NOTICES
%doc README.md CHANGELOG.md {bill}

%changelog
* {_date(epoch, "%a %b %d %Y")} {who} - {version}-{REVISION}
- hello {version}, packaged from its release: CHANGELOG.md says what changed.
"""


def rpm(release, arch, folder, program, licence, provides, bill):
    """The .rpm of a program for `arch`, built by rpmbuild from the
    instructions for its build that this writes, in a folder of its own
    with HOME there too: its file name in the release folder."""
    project, version = release.project, release.version
    top = release.stage / "rpm" / arch
    root = top / "root"
    papers = top / "papers"
    if top.exists():
        shutil.rmtree(top)
    for made in (root / "usr/bin", root / "usr/share/man/man1", papers, top / "home", top / "tmp"):
        made.mkdir(parents=True)
    shutil.copyfile(program, root / "usr/bin" / project)
    _gzip(release.tools.gzip, folder / "share/man/man1" / f"{project}.1",
          root / "usr/share/man/man1" / f"{project}.1.gz")
    for paper in ("CHANGELOG.md", "LICENSE", "THIRD-PARTY-NOTICES"):
        shutil.copyfile(folder / "share/doc" / project / paper, papers / paper)
    shutil.copyfile(bill, papers / bill.name)
    # %doc puts README.md beside CHANGELOG.md and the bill; %license puts
    # the others in a folder of their own.
    text = (folder / "share/doc" / project / "README.md").read_text(encoding="utf-8")
    (papers / "README.md").write_text(readme(text, "rpm", {"CHANGELOG.md", bill.name}),
                                      encoding="utf-8")
    settle(root, release.epoch)
    settle(papers, release.epoch)
    instructions = top / f"{NAME}.rpm.in"
    instructions.write_text(rpm_instructions(release, licence, maintainer(release.source), root,
                                             provides, bill.name), encoding="utf-8")
    file = package_file("rpm", arch, version)
    command = [release.tools.rpmbuild, "-bb", "--quiet", "--target", arch,
               "--define", f"_topdir {top}", "--define", f"_builddir {papers}",
               "--define", f"_tmppath {top}/tmp", "--define", f"_rpmdir {release.out}",
               "--define", f"_rpmfilename {file}",
               "--define", "_buildhost reproducible",
               "--define", "use_source_date_epoch_as_buildtime 1",
               "--define", "clamp_mtime_to_source_date_epoch 1",
               "--define", "source_date_epoch_from_changelog 0",
               "--define", "_binary_payload w9.gzdio",
               str(instructions)]
    result = _run(command, text=True, errors="replace", check=False,
                  env=_environment(SOURCE_DATE_EPOCH=str(release.epoch),
                                   HOME=str(top / "home"), TZ="UTC"))
    if result.returncode != 0 or not (release.out / file).exists():
        raise Failure(f"rpmbuild of {file} failed ({result.returncode}):\n"
                      f"{result.stdout}{result.stderr}")
    return file


def make(release):
    """Makes every package into the release folder: for each target, in the
    release's order, its .debs and then its .rpms, each in its record's
    order. Returns them (PackageFile) in that order."""
    made = []
    path = f"usr/bin/{release.project}"
    full_version = f"{release.version}-{REVISION}"
    for target in release.targets:
        if not target.deb and not target.rpm:
            continue
        folder = release.stage / f"{release.project}-{release.version}-{target.name}"
        program = folder / os.path.normpath(target.installed)
        bill = folder / os.path.normpath(target.installed_bom)
        if target.deb:
            copyright = copyright_file(release.project, release.source / "LICENSE",
                                       target.components)
            using = built_using(target.components)
            for arch in target.deb:
                file = deb(release, arch, folder, program, copyright, using, bill)
                made.append(PackageFile(file=release.out / file, format="deb", name=NAME,
                                        version=full_version, arch=arch, target=target.name,
                                        path=path))
        if target.rpm:
            linked = components.load_record(target.components).components
            licence = licences.program_licence(release.license, [component.license for component in linked])
            provides = bundled(target.components)
            for arch in target.rpm:
                file = rpm(release, arch, folder, program, licence, provides, bill)
                made.append(PackageFile(file=release.out / file, format="rpm", name=NAME,
                                        version=full_version, arch=arch, target=target.name,
                                        path=path))
    return made
