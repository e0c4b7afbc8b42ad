"""The release program of hello: from the programs that CMake built, it makes
everything else that a download or a release holds: the notices and the
components record of each program, the bills of materials, the .deb and
.rpm packages, the archives, the sums and the build information.

Each stage is a module of its own, and says at its top what it reads and
what it writes. `__main__` is the one entry point: CMake calls it with the
name of a stage and that stage's arguments.
"""


import os
import subprocess

# The modules that Python's start-up had loaded before this program, by
# name, as release/hello-release records them; none where the program is
# imported otherwise (its tests). The build information leaves out those
# from outside the standard library (buildinfo.modules).
STARTUP_MODULES = frozenset()


class Failure(Exception):
    """What stops a stage: its text says what is wrong and what to do."""


def run(command, check=True, **options):
    """Runs `command`, an argument list, with no input unless one is given
    and within a time limit; returns its result, with its output and errors
    caught unless given somewhere to go. A program that fails, cannot start
    or hangs is a Failure that names it, with what it said; with `check`
    false, one that fails returns its result too, for the caller to read
    its status.

    Every program runs in the C locale, whatever the builder's: the release
    reads what some of them print, and their words follow LC_ALL, or else
    LANGUAGE and LANG (GNU tools write French headings under LANGUAGE=fr)."""
    command = [str(part) for part in command]
    environment = dict(os.environ if options.get("env") is None else options["env"])
    environment.pop("LANGUAGE", None)
    options["env"] = {**environment, "LC_ALL": "C"}
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    if "input" not in options:
        options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("timeout", 600)
    try:
        return subprocess.run(command, check=check, **options)
    except subprocess.CalledProcessError as error:
        said = error.stderr or ""
        if isinstance(said, bytes):
            said = said.decode(errors="replace")
        said = said.strip()
        raise Failure(f"{' '.join(command)} failed ({error.returncode})"
                      + (f":\n{said}" if said else "")) from error
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Failure(f"{command[0]} cannot run: {error}") from error
