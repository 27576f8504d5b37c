"""What the build's configure needs of the cases files and the streams
table, as CMake that it includes (cmake/NotRunHere.cmake): so that the
files are read here alone, in one grammar.

For each cases file, global properties named after its path:
  "dialogue routine PATH"   the routine its cases run, if any;
  "dialogue program PATH"   the test build (or runner) they run, if any;
  "dialogue not-run PATH"   the cases this platform (DIALOGUE_PLATFORM)
                            cannot run;
and for a streams table (a file ending in .table) "dialogue not-run PATH",
the faults this platform cannot run. A file that does not parse gets none:
a comment says why, and its own test fails with the file and line.
"""

from driver import settings, streams
from driver.cases import CaseError, parse


def quoted(text):
    """Text as a quoted argument of CMake, which keeps it as it is."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def properties(path, platform):
    """(property, [values]) pairs of one file."""
    if path.endswith(".table"):
        return [("not-run", list(streams.parse(path).not_run.get(platform, {})))]
    found = parse(path)
    return [("routine", [found.routine] if found.routine else []),
            ("program", [found.program] if found.program else []),
            ("not-run", [case.name for case in found.cases.values()
                         if platform and platform in case.not_run])]


def cmake(paths):
    """The CMake of the files, for this platform."""
    platform = settings.platform()
    lines = [f"# What the configure reads of the cases files on {platform or 'this machine'}:"
             " written by tools/dialogue.py configure."]
    for path in paths:
        try:
            given = properties(path, platform)
        except CaseError as e:
            lines.append(f"# Not read, its test says why: {e}".replace("\n", " "))
            continue
        for name, values in given:
            if values:
                lines.append(f"set_property(GLOBAL PROPERTY {quoted(f'dialogue {name} {path}')} "
                             + " ".join(quoted(value) for value in values) + ")")
    return "\n".join(lines) + "\n"
