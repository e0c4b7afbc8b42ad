"""The NTIA's minimum elements of a bill of materials, in a CycloneDX bill:
for every component (the bill's subject and the components nested in others
too) its supplier, its name, its version, an identifier of its own (a
package URL or a CPE, and a bom-ref that no other component has), and a
relationship (an edge to it from the subject or from a component that has
one, or its place inside such a component); and for the bill, the author of
its data (metadata.authors, with an email or URL) and its time
(metadata.timestamp). test_ntia.py removes each from a sound bill and sees
that `problems` names it.
"""

from collections import deque
from datetime import datetime

from bill import all_components


def _is_time(value):
    try:
        datetime.fromisoformat(value.replace("Z", "+00:00"))
    except (AttributeError, TypeError, ValueError):
        return False
    return True


def problems(data):
    """What of the minimum elements the bill `data` lacks, each in a sentence."""
    found = []
    metadata = data.get("metadata") or {}
    if not any(author.get("name") and (author.get("email") or author.get("url"))
               for author in metadata.get("authors") or ()):
        found.append("no author of the bill with a name and an email or URL (metadata.authors)")
    if not _is_time(metadata.get("timestamp")):
        found.append(f"no time of the bill (metadata.timestamp is {metadata.get('timestamp')})")
    subject = metadata.get("component")
    if subject is None:
        found.append("no subject (metadata.component)")
    components = all_components(data, with_subject=True)

    # What the subject reaches, by edges and by holding.
    edges = {edge.get("ref"): edge.get("dependsOn") or [] for edge in data.get("dependencies") or ()}
    held = {part.get("bom-ref"): [inner.get("bom-ref") for inner in part.get("components") or ()]
            for part in components}
    reached = set()
    queue = deque([subject["bom-ref"]] if subject and "bom-ref" in subject else [])
    while queue:
        ref = queue.popleft()
        if ref in reached:
            continue
        reached.add(ref)
        queue.extend(edges.get(ref, []))
        queue.extend(held.get(ref, []))

    refs = set()
    for part in components:
        ref = part.get("bom-ref")
        name = ref or part.get("name") or str(part)[:60]
        if not (part.get("supplier") or {}).get("name"):
            found.append(f"{name}: no supplier")
        if not part.get("name"):
            found.append(f"{name}: no name")
        if not part.get("version"):
            found.append(f"{name}: no version")
        if not part.get("purl") and not part.get("cpe"):
            found.append(f"{name}: no identifier of its own, neither a package URL nor a CPE")
        if ref is None:
            found.append(f"{name}: no bom-ref")
        elif ref in refs:
            found.append(f"{name}: its bom-ref is another component's too")
        refs.add(ref)
        if ref not in reached:
            found.append(f"{name}: no relationship: neither the subject nor anything it holds or "
                         "depends on holds it or depends on it")
    return found
