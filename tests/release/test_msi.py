"""The msi stage: the codes that make an installer the same bytes and let a
later one replace it, the versions Windows Installer compares whole, and
the list of the download's files that wixl builds it from."""

import re
import xml.etree.ElementTree as ElementTree

import pytest

from hello_release import Failure, msi

X86 = "06AA74D0-24B7-477F-87B1-61BA4FBDE00B"
X64 = "231D88CB-95AF-4429-95AB-23ACCD7FA4F9"
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
# A key of an installer's tables: a letter or _ first, then letters,
# digits, _ and . only.
KEY = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*")
WIX = "{http://schemas.microsoft.com/wix/2006/wi}"


def test_codes_follow_the_version_and_the_architecture():
    made = {(code, version): msi.codes(code, version)
            for code in (X86, X64) for version in ("1.3.0", "1.3.1")}
    # The same each time they are asked for: a rebuild gets the same bytes.
    assert msi.codes(X86, "1.3.0") == made[(X86, "1.3.0")]
    every = [code for pair in made.values() for code in pair]
    assert all(GUID.fullmatch(code) for code in every)
    # No two alike: another version or architecture is another product and
    # another package, and a product code is never a package code.
    assert len(set(every)) == len(every)


def test_codes_refuse_an_upgrade_code_that_is_no_guid():
    with pytest.raises(Failure, match="not a GUID"):
        msi.codes("hello", "1.3.0")


@pytest.mark.parametrize("version, fits", [
    ("1.3.0", True),
    ("0.0.0", True),
    ("255.255.65535", True),
    ("256.0.0", False),          # the major number is a byte
    ("1.256.0", False),          # so is the minor
    ("1.0.65536", False),        # the build number 16 bits
    ("1.3", False),
    ("1.3.0.1", False),          # a fourth number is ignored: no upgrade by it
    ("1.3.0-rc1", False),
    ("1.x.0", False),
])
def test_versions_that_windows_installer_compares_whole(version, fits):
    assert msi.version_fits(version) is fits


def _components(text):
    group = ElementTree.fromstring(text).find(f"{WIX}Fragment/{WIX}ComponentGroup")
    assert group.get("Id") == "download" and group.get("Directory") == "INSTALLDIR"
    return {component.find(f"{WIX}File").get("Name"): component
            for component in group.findall(f"{WIX}Component")}


def test_the_fragment_holds_each_file_once_under_a_valid_key(tmp_path):
    names = ["hello.exe", "THIRD-PARTY-NOTICES.txt", "9 lives.txt", "README.txt"]
    for name in names:
        (tmp_path / name).write_text(name)
    components = _components(msi.fragment(tmp_path, X64, win64=True))
    assert sorted(components) == sorted(names)
    keys = [component.get("Id") for component in components.values()]
    keys += [component.find(f"{WIX}File").get("Id") for component in components.values()]
    assert all(KEY.fullmatch(key) for key in keys), keys
    assert len(set(keys)) == len(names)     # a component and its file share one
    for name, component in components.items():
        assert component.get("Win64") == "yes"
        assert component.find(f"{WIX}File").get("Source") == name
        assert component.find(f"{WIX}File").get("KeyPath") == "yes"


def test_a_components_guid_stays_from_version_to_version(tmp_path):
    # Another version's folder holds the same names with other bytes.
    old, new = tmp_path / "old", tmp_path / "new"
    for folder, text in ((old, "1.3.0"), (new, "1.3.1")):
        folder.mkdir()
        for name in ("hello.exe", "README.txt"):
            (folder / name).write_text(text)
    before = _components(msi.fragment(old, X86, win64=False))
    after = _components(msi.fragment(new, X86, win64=False))
    guids = {name: component.get("Guid") for name, component in before.items()}
    assert guids == {name: component.get("Guid") for name, component in after.items()}
    assert len(set(guids.values())) == len(guids)
    # The other architecture's are its own.
    other = _components(msi.fragment(new, X64, win64=True))
    assert not set(guids.values()) & {component.get("Guid") for component in other.values()}


def test_a_folder_inside_the_download_is_refused(tmp_path):
    (tmp_path / "hello.exe").write_text("")
    (tmp_path / "doc").mkdir()
    with pytest.raises(Failure, match="not a file"):
        msi.fragment(tmp_path, X86, win64=False)
