"""A target's manifest as the release reads it: its record's facts as a
Record, a field for each fact that cmake/record.cmake lists, and a
manifest whose record lacks a fact, or has one more, refused."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from hello_release import Failure, manifest

SOURCE = Path(__file__).resolve().parents[2]

# A record's facts as a target's tree writes them into hello-target.json.
FACTS = {
    "also_cpus": [], "arch": "x86_64", "archive": "tar.gz",
    "built_for": "x86-64, every 64-bit PC CPU", "cpu_flags": ["-march=x86-64"], "deb": ["amd64"],
    "emulated": {}, "for": "Linux on a 64-bit PC or server", "machines": ["x86_64"],
    "max_size": "40960", "musl": "x86_64-linux-musl", "musl_source_sha256": {},
    "musl_source_version": "", "oci": ["linux/amd64"], "packages": ["g++", "musl-tools"],
    "pe_format": "", "qemu": "x86_64", "qemu_cpu": "", "rpm": {"x86_64": ["x86_64"]},
    "subsystem": "", "triple": "x86_64-linux-gnu", "upgrade_code": "", "windows": "",
    "winearch": "",
}


def _manifest(tmp_path, facts):
    path = tmp_path / "hello-target.json"
    path.write_text(json.dumps({"name": "linux-x86_64", "system": "Linux", "tree": str(tmp_path),
                                "program": "hello", "installed": "bin/hello",
                                "installed_bom": "share/doc/hello/hello.cdx.json",
                                "map": "hello.map", "components": "hello-components.json",
                                "notices": "THIRD-PARTY-NOTICES", "readme": "README.md",
                                "record": facts}))
    return path


def test_the_record_is_read_into_its_fields(tmp_path):
    target = manifest.read_target(_manifest(tmp_path, FACTS))
    assert target.record.for_ == "Linux on a 64-bit PC or server"
    assert target.record.packages == ("g++", "musl-tools")
    assert target.record.oci == ("linux/amd64",)
    assert target.record.rpm == {"x86_64": ["x86_64"]}
    assert target.record.upgrade_code == ""
    assert (target.archive, target.deb, target.rpm) == ("tar.gz", ("amd64",),
                                                         {"x86_64": ["x86_64"]})


@pytest.mark.parametrize("change, said", [
    ({"oci": None}, r"lacks \[oci\] and has besides \[\]"),
    ({"for": None, "hello_for": "Linux"}, r"lacks \[for\] and has besides \[hello_for\]"),
])
def test_a_record_of_other_facts_is_refused(tmp_path, change, said):
    facts = {name: value for name, value in {**FACTS, **change}.items() if value is not None}
    with pytest.raises(Failure, match=f"not those of cmake/record.cmake: it {said}"):
        manifest.read_target(_manifest(tmp_path, facts))


def test_the_fields_are_the_facts_cmake_lists(tmp_path):
    cmake = shutil.which("cmake")
    if not cmake:
        if os.environ.get("CI") == "true":
            pytest.fail("the record's facts are listed by cmake/record.cmake: apt-get install cmake")
        pytest.skip("the record's facts are listed by cmake/record.cmake: apt-get install cmake")
    script = tmp_path / "facts.cmake"
    script.write_text(f'include("{SOURCE}/cmake/record.cmake")\n'
                      'execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${hello_record_facts}")\n')
    listed = subprocess.run([cmake, "-P", script], capture_output=True, text=True, check=True,
                            stdin=subprocess.DEVNULL, timeout=120).stdout.strip().split(";")
    assert len(listed) > 20, f"cmake/record.cmake lists {len(listed)} facts: {listed}"
    assert sorted(listed) == sorted(FACTS)
    fields = [name for name in manifest.Record.__dataclass_fields__]
    assert sorted(name.rstrip("_") for name in fields) == sorted(listed)
