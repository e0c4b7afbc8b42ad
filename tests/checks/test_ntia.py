"""Self-tests of the NTIA check (ntia.py), not tests of a bill: each minimum
element removed in turn from a copy of the tree's sound bill, and the words
the check must then say, as a reader would look for them."""

import pytest

import ntia
from bill import all_components, mutated, read_bill


@pytest.fixture(scope="session")
def sound(build, request):
    if (build / "release.json").is_file():
        release = request.getfixturevalue("release")
        path = build / f"{release.project}-{release.version}.cdx.json"
    else:
        found = sorted((build / "tests").glob("*.cdx.json"))
        assert len(found) == 1, f"{build}/tests holds {len(found)} bills, not the one that bom.write makes"
        path = found[0]
    data = read_bill(path).data
    assert not ntia.problems(data), f"the bill to break, {path}, is not sound itself: {ntia.problems(data)}"
    return data


def first(data, kind):
    """The first component of the type `kind` ('library' or 'application')."""
    found = [part for part in all_components(data) if part.get("type") == kind]
    assert found, f"the bill to break has no {kind}: nothing to remove"
    return found[0]


def drop_edges_to_first_library(data):
    ref = first(data, "library")["bom-ref"]
    for edge in data["dependencies"]:
        edge["dependsOn"] = [held for held in edge.get("dependsOn") or () if held != ref]


REMOVALS = {
    "a library's supplier": (lambda data: first(data, "library").pop("supplier"), "no supplier"),
    "a program's supplier": (lambda data: first(data, "application").pop("supplier"), "no supplier"),
    "the subject's supplier": (lambda data: data["metadata"]["component"].pop("supplier"), "no supplier"),
    "a library's name": (lambda data: first(data, "library").pop("name"), "no name"),
    "a program's version": (lambda data: first(data, "application").pop("version"), "no version"),
    "a library's version": (lambda data: first(data, "library").pop("version"), "no version"),
    "a library's package URL and CPE": (
        lambda data: [first(data, "library").pop(key, None) for key in ("purl", "cpe")], "no identifier of its own"),
    "a program's package URL": (lambda data: first(data, "application").pop("purl"), "no identifier of its own"),
    "a library's bom-ref, given to another": (
        lambda data: first(data, "application").update({"bom-ref": first(data, "library")["bom-ref"]}),
        "its bom-ref is another component's too"),
    "the edge to a library": (drop_edges_to_first_library, "no relationship"),
    "the bill's authors": (lambda data: data["metadata"].pop("authors"), "no author of the bill"),
    "the bill's time": (lambda data: data["metadata"].pop("timestamp"), "no time of the bill"),
}


@pytest.mark.parametrize("removed", REMOVALS)
def test_ntia_check_names_what_was_removed(sound, removed):
    remove, words = REMOVALS[removed]
    broken = mutated(sound)
    remove(broken)
    said = ntia.problems(broken)
    assert any(words in problem for problem in said), \
        f"without {removed}, the check says {said or 'nothing'}, and not '{words}'"
