"""The programs of the workspace, as programs.txt at its top lists them,
and what a routine runner lists."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIST = os.path.join(ROOT, "programs.txt")
LINE = re.compile(r"([a-z][a-z0-9]*) +(drill|single) +(\S.*)")


class Program:
    def __init__(self, name, kind, words):
        self.name = name
        self.drill = kind == "drill"
        self.words = words

    def runner(self):
        """The name of its routine runner, or None."""
        return self.name + "-routine" if self.drill else None


def programs(path=LIST):
    """Every program of the list, in its order; a malformed line is a
    ValueError naming it."""
    found = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            m = LINE.fullmatch(line)
            if not m:
                raise ValueError(f"{path}:{number}: expected NAME, drill or single,"
                                 f" and a few words; found {line!r}")
            found.append(Program(*m.groups()))
    return found


def executables():
    """Every program, then the runners of the drill programs: what an
    installation holds."""
    found = programs()
    return [p.name for p in found] + [p.runner() for p in found if p.drill]


def listed_routines(listing):
    """A runner's listing (its standard output, bytes or text) as (name,
    words) pairs, in its order; words is "" on a line that gives none."""
    if isinstance(listing, bytes):
        listing = listing.decode("utf-8", "replace")
    pairs = []
    for line in listing.splitlines():
        name, _, words = line.strip().partition(" ")
        pairs.append((name, words.strip()))
    return pairs


def runner_words(name):
    """What ./run (and the README's table) says of the runner of the drill
    program name."""
    return f"One routine of {name} by name; alone, lists them"
