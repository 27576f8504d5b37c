"""The programs of the workspace, as programs.txt at its top lists them,
and what a routine runner lists."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIST = os.path.join(ROOT, "programs.txt")
# A line of programs.txt: NAME, spaces, drill or single, spaces, its words.
# ./run reads the same grammar in awk, the build in CMake
# (cmake/Programs.cmake), since neither runs Python; the test
# programs.readers gives all three the same lines.
LINE = re.compile(r"([a-z][a-z0-9]*) +(drill|single) +([^ \t].*)")
BLANK = re.compile(r"[ \t]*")


class Program:
    def __init__(self, name, kind, words):
        self.name = name
        self.drill = kind == "drill"
        self.words = words

    def runner(self):
        """The name of its routine runner, or None."""
        return self.name + "-routine" if self.drill else None


def programs(path=LIST):
    """Every program of the list, in its order. A line that starts with #
    is a comment, one of spaces and tabs alone is blank, and both are
    skipped; any other line not of the form LINE, a name listed twice, or
    test or web (./run's own commands) is a ValueError naming its line."""
    found = []
    first = {}
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if line.startswith("#") or BLANK.fullmatch(line):
            continue
        m = LINE.fullmatch(line)
        if not m:
            raise ValueError(f"{path}:{number}: expected NAME, drill or single,"
                             f" and a few words: \"{line}\"")
        name = m.group(1)
        if name in ("test", "web"):
            raise ValueError(f"{path}:{number}: {name} is a command of ./run,"
                             f" not a name for a program")
        if name in first:
            raise ValueError(f"{path}:{number}: {name} is listed twice,"
                             f" first on line {first[name]}")
        first[name] = number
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
    program name: the words that ./run holds (runner_words there), written
    once, since ./run runs without Python."""
    with open(os.path.join(ROOT, "run"), encoding="utf-8") as f:
        m = re.search(r"^runner_words='([^']*)'$", f.read(), re.M)
    if not m:
        raise ValueError(f"{os.path.join(ROOT, 'run')}: holds no line runner_words='...'")
    return m.group(1).replace("NAME", name)
