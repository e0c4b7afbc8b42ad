"""What the checks of the Windows installers and of the manifests share: a
tree's Windows targets, by which their tests are parametrized, and an
installer's tables as msitools' `msiinfo export MSI TABLE` writes them.
That is an IDT file, whose lines end in CR LF and hold tab-separated
fields: its first line names the columns, its second gives their types, its
third the table's name and its keys; each line after that is a row."""

import shutil

import pytest

from conftest import run, targets_of, unavailable

# IDT's stand-ins for a tab, a carriage return and a line feed in a field.
ESCAPES = {0x10: "\t", 0x11: "\r", 0x19: "\n"}


def parametrize_windows(metafunc):
    """Runs a test that takes `windows` once for each Windows target (of
    those given with --target, or all)."""
    if "windows" in metafunc.fixturenames:
        found = [target for target in targets_of(metafunc.config) if target.system == "Windows"]
        if not found:
            raise pytest.UsageError("the tree has no Windows target")
        metafunc.parametrize("windows", found, ids=[target.name for target in found])


def table(msi, name):
    """The rows of `msi`'s table `name`, each a dict by column name."""
    msiinfo = shutil.which("msiinfo")
    if not msiinfo:
        unavailable("msiinfo reads the installers' tables: apt-get install msitools")
    text = run([msiinfo, "export", msi, name]).stdout.decode("utf-8")
    lines = text.split("\r\n")
    if len(lines) < 3 or lines[2].split("\t")[0] != name:
        pytest.fail(f"msiinfo export {msi} {name} gave no IDT table: {text!r}", pytrace=False)
    columns = lines[0].split("\t")
    rows = []
    for line in lines[3:]:
        if not line:
            continue
        fields = line.split("\t")
        if len(fields) != len(columns):
            pytest.fail(f"{msi}: a row of {name} has {len(fields)} fields, not "
                        f"{len(columns)}: {line!r}", pytrace=False)
        rows.append({column: field.translate(ESCAPES) for column, field in zip(columns, fields)})
    return rows


def property_value(msi, name):
    """The value of the property `name` in `msi`'s Property table."""
    found = [row["Value"] for row in table(msi, "Property") if row["Property"] == name]
    if len(found) != 1:
        pytest.fail(f"{msi}'s Property table holds {name} {len(found)} times, not once",
                    pytrace=False)
    return found[0]
