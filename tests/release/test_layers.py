"""How the release program's modules depend on one another: the stages
that write a file of the release import none of the others, nor does any
module below them; only release.py, which calls them in order, and the
entry point import a stage. And every program the release starts is
started through run(), in __init__.py, with its time limit and a failure
that names it. Read from each module's source, as Python parses it."""

import ast
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parents[2] / "release" / "hello_release"
# The stages that write a file of the release.
STAGES = {"notices", "bom", "packages", "archives", "buildinfo", "sign", "apt", "dnf", "msi",
          "manifests", "image", "published"}
# What may import them: the release's order, and the entry point.
CALLERS = {"release", "__main__"}


def _modules():
    found = sorted(path.stem for path in PACKAGE.glob("*.py"))
    if not STAGES <= set(found):
        pytest.fail(f"{PACKAGE} lacks the stages {sorted(STAGES - set(found))}")
    return found


def _imported(name):
    """The modules of the package that module `name` imports, each once."""
    tree = ast.parse((PACKAGE / f"{name}.py").read_text(encoding="utf-8"))
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom):
            if node.level == 1 and node.module:             # from .bom import holder
                found.add(node.module.split(".")[0])
            elif node.level == 1:                           # from . import bom
                found.update(alias.name for alias in node.names)
            elif node.module and node.module.startswith("hello_release."):
                found.add(node.module.split(".")[1])
            elif node.module == "hello_release":
                found.update(alias.name for alias in node.names)
        elif isinstance(node, ast.Import):
            found.update(alias.name.split(".")[1] for alias in node.names
                         if alias.name.startswith("hello_release."))
    return found


@pytest.mark.parametrize("name", [name for name in _modules() if name not in CALLERS])
def test_a_stage_or_a_module_below_imports_no_stage(name):
    taken = sorted(_imported(name) & (STAGES - {name}))
    assert not taken, (f"{name}.py imports another stage ({', '.join(taken)}): put what they "
                       "share in a module below them, and let release.py call them in order")


def test_the_release_calls_every_stage():
    assert _imported("release") >= STAGES - {"notices"}, "release.py does not import every stage"


# What starts a program, but through run().
_STARTERS = {("subprocess", "run"), ("subprocess", "Popen"), ("subprocess", "call"),
             ("subprocess", "check_call"), ("subprocess", "check_output"),
             ("subprocess", "getoutput"), ("subprocess", "getstatusoutput"), ("os", "system"),
             ("os", "popen"), ("os", "execv"), ("os", "execvp"), ("os", "spawnv")}


@pytest.mark.parametrize("name", [name for name in _modules() if name != "__init__"])
def test_every_program_is_started_through_run(name):
    tree = ast.parse((PACKAGE / f"{name}.py").read_text(encoding="utf-8"))
    started = [f"{node.lineno}: {node.func.value.id}.{node.func.attr}"
               for node in ast.walk(tree)
               if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
               and isinstance(node.func.value, ast.Name)
               and (node.func.value.id, node.func.attr) in _STARTERS]
    assert not started, f"{name}.py starts a program outside run(): line {', line '.join(started)}"
