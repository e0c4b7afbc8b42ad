"""The release program of hello: from the programs that CMake built, it makes
everything else that a download or a release holds: the notices and the
components record of each program, the bills of materials, the .deb and
.rpm packages, the archives, the sums and the build information.

Each stage is a module of its own, and says at its top what it reads and
what it writes. `__main__` is the one entry point: CMake calls it with the
name of a stage and that stage's arguments.
"""


class Failure(Exception):
    """What stops a stage: its text says what is wrong and what to do."""
