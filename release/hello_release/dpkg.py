"""What the package database says: which package installed a file, and a
package's fields at its installed version. Reads dpkg's database through
dpkg-query; writes nothing."""

import os

from debian import deb822

from . import Failure, run

DPKG_QUERY = "dpkg-query"
# dpkg-query's own words (its diversion lines) in English, whatever the
# user's locale; and an answer within this time, or a failure that says so.
_TIMEOUT = 300


def _query(arguments, dpkg_query):
    return run([dpkg_query, *arguments], text=True, check=False,
               env=dict(os.environ, LC_ALL="C"), timeout=_TIMEOUT)


def search(paths, dpkg_query=DPKG_QUERY):
    """The packages that hold each of `paths`, as dpkg-query --search tells
    it: a dict from each path it names to the list of its owners
    (`package` or `package:arch`). Diversions are left out, and a path that
    no package holds is not in the dict."""
    if not paths:
        return {}
    result = _query(["--search", "--", *paths], dpkg_query)
    owners = {}
    wanted = set(paths)
    for line in result.stdout.splitlines():
        if line.startswith(("diversion ", "local diversion ")):
            continue
        # "owner[, owner...]: path"; a path may itself hold ": ".
        for path in wanted:
            if line.endswith(": " + path):
                owners[path] = line[: -len(": " + path)].split(", ")
                break
    return owners


def show(packages, fields, dpkg_query=DPKG_QUERY):
    """Each of `packages` (names, or name:arch) with the dpkg-query fields
    `fields` (such as "Package", "source:Version", "Homepage"), as a list of
    dicts in dpkg-query's order. Each field is asked on a line of its own
    and read back as control data, so that an empty field is an empty
    string and a value is never split."""
    if not packages:
        return []
    keys = [f"X-Field-{at}" for at in range(len(fields))]
    showformat = "".join(f"{key}: ${{{field}}}\\n" for key, field in zip(keys, fields)) + "\\n"
    result = _query(["--show", f"--showformat={showformat}", "--", *packages], dpkg_query)
    if result.returncode != 0:
        raise Failure(f"{dpkg_query} --show {' '.join(packages)} failed: {result.stderr.strip()}")
    shown = []
    for paragraph in deb822.Deb822.iter_paragraphs(result.stdout.splitlines(keepends=True)):
        shown.append({field: paragraph.get(key, "").strip() for key, field in zip(keys, fields)})
    return shown


def version(package, dpkg_query=DPKG_QUERY):
    """The installed version of `package`, or None where it is not installed."""
    result = _query(["--show", "--showformat=${Version}", "--", package], dpkg_query)
    return result.stdout.strip() if result.returncode == 0 and result.stdout.strip() else None


def os_release():
    """The fields of the distribution's os-release, as a dict: /etc/os-release,
    or /usr/lib/os-release where that is missing."""
    for path in ("/etc/os-release", "/usr/lib/os-release"):
        if os.path.exists(path):
            fields = {}
            with open(path, encoding="utf-8") as file:
                for line in file:
                    line = line.strip()
                    if not line or line.startswith("#") or "=" not in line:
                        continue
                    key, value = line.split("=", 1)
                    if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                        value = value[1:-1]
                    fields[key] = value
            return fields
    raise Failure("no /etc/os-release or /usr/lib/os-release: which distribution built the "
                  "packages is unknown")
