"""How the release program starts a program: in the C locale whatever the
builder's, with no input, and a failure that names the command."""

import os
import sys

import pytest

from hello_release import Failure, buildinfo, run

SHOW = ["sh", "-c", 'echo "${LC_ALL-unset} ${LANGUAGE-unset} ${LANG-unset} ${KEPT-unset}"']


@pytest.mark.parametrize("given", [None, {"PATH": os.defpath, "LANGUAGE": "fr", "KEPT": "yes"}],
                         ids=["the builder's environment", "an environment given"])
def test_a_program_runs_in_the_c_locale(monkeypatch, given):
    monkeypatch.setenv("LANGUAGE", "fr")
    monkeypatch.setenv("LANG", "fr_FR.UTF-8")
    monkeypatch.setenv("LC_ALL", "fr_FR.UTF-8")
    monkeypatch.setenv("KEPT", "yes")
    said = run(SHOW, env=given, text=True).stdout.split()
    assert said == ["C", "unset", "unset" if given else "fr_FR.UTF-8", "yes"]


def test_a_failure_names_the_command():
    with pytest.raises(Failure, match=r"^sh -c echo no >&2; exit 3 failed \(3\):\nno$"):
        run(["sh", "-c", "echo no >&2; exit 3"])
    assert run(["sh", "-c", "exit 3"], check=False).returncode == 3


def test_what_the_builder_preloads_is_no_library_of_a_program(monkeypatch):
    libraries, _ = buildinfo.runs(os.path.realpath(sys.executable))
    monkeypatch.delenv("LD_PRELOAD", raising=False)
    shell, _ = buildinfo.runs("/bin/sh")
    preloaded = sorted(set(libraries) - set(shell))[0]
    monkeypatch.setenv("LD_PRELOAD", preloaded)
    assert buildinfo.runs("/bin/sh")[0] == shell
