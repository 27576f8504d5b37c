#!/usr/bin/env python3
"""The manual pages against mandoc and against the programs they describe.

  manpage_check.py lint MANDOC PAGES...
      Runs MANDOC -Tlint -W style on every page, all of them copied into one
      directory first, so that a cross reference (.Xr starter 1) finds its
      page as it will once the pages are installed. Any message at all is a
      failure: mandoc has to find nothing to say. (-W style leaves out only
      the conventions of the BSD systems' own pages, which would have .Os
      blank.)
  manpage_check.py examples BINDIR "NAME VERSION" PAGES...
      Checks what a page shows against the real bytes:
      - each block marked ".\\" session: PATH CASE" (PATH from the top of the
        workspace) is ".Bd -literal", then "$ COMMAND" and the case as a
        terminal shows it, up to ".Ed"; COMMAND is the program, and the
        routine, that the cases file runs;
      - each list marked ".\\" routines: PROGRAM" is ".Bl -tag", then for
        each routine ".It Cm NAME", a line of its words (perhaps ended by
        a period, a colon, a semicolon or a comma) and what else says
        what it does, up to the list's ".El": the names and the words are
        exactly what PROGRAM-routine in BINDIR lists, in its order;
      - every page has the sections NAME, SYNOPSIS, DESCRIPTION, EXIT
        STATUS, EXAMPLES, DIAGNOSTICS and SEE ALSO, at least one session,
        .Dt and .Nm that agree with its file name, and ".Os NAME VERSION",
        the package and the version of the project (the build passes
        both); the page of a runner, PROGRAM-routine.1, has the routine
        list of PROGRAM.

Every program run here has a step (DIALOGUE_SECONDS, see
tools/driver/settings.py) to end; one that does not is stopped and named.

Exit status: 0 when everything holds, 1 when something does not, 2 for a
usage error.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from driver import settings  # noqa: E402
from driver.cases import CaseError, compare, parse, terminal_view  # noqa: E402
from driver.readme import Stopped, listing  # noqa: E402
from driver.workspace import listed_routines  # noqa: E402

SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "DIAGNOSTICS",
            "SEE ALSO")
# The escapes an example may hold, and the characters they stand for. A
# backslash must be written \e, a minus sign may be written \-, and \& keeps
# a line that starts with a period or an apostrophe from being a request.
ESCAPES = {r"\e": "\\", r"\-": "-", r"\&": "", r"\(aq": "'", r"\(dq": '"'}
ESCAPE = re.compile(r"\\(\(..|.)")


def lint(mandoc, *pages):
    with tempfile.TemporaryDirectory(prefix="manpage-lint-") as work:
        names = []
        for page in pages:
            name = os.path.basename(page)
            if name in names:
                return [f"two pages are named {name}"]
            names.append(name)
            shutil.copy(page, os.path.join(work, name))
        limit = settings.step_seconds()
        try:
            done = subprocess.run([mandoc, "-Tlint", "-W", "style"] + names, cwd=work,
                                  capture_output=True, text=True, timeout=limit)
        except subprocess.TimeoutExpired:
            return [f"{mandoc}: still running after {settings.shown(limit)} s; stopped"]
        except OSError as e:
            return [f"{mandoc}: {e}"]
    where = {os.path.basename(p): os.path.relpath(p, ROOT) for p in pages}
    said = [re.sub(r"^mandoc: ([^:]+)", lambda m: "mandoc: " + where.get(m.group(1), m.group(1)),
                   line)
            for line in (done.stdout + done.stderr).splitlines()]
    if done.returncode != 0 and not said:
        said = [f"{mandoc} -Tlint: exit status {done.returncode}"]
    return said


def decode(line, where):
    """An input line of a literal display as mandoc shows it."""
    if line.startswith((".", "'")):
        raise ValueError(f"{where}: a request inside the display: {line}")

    def escape(m):
        if m.group(0) not in ESCAPES:
            raise ValueError(f"{where}: {m.group(0)} is not one of the escapes"
                             f" an example may hold ({' '.join(ESCAPES)})")
        return ESCAPES[m.group(0)]
    return ESCAPE.sub(escape, line)


def session(path, case, lines, where, parsed):
    """The example block after a session mark, checked against its case;
    parsed keeps each cases file read, by its path."""
    cases = os.path.join(ROOT, path)
    try:
        if cases not in parsed:
            parsed[cases] = parse(cases)
        found = parsed[cases]
    except (OSError, CaseError) as e:
        return [f"{where}: {e}"]
    if case not in found.cases:
        return [f"{where}: {path} has no case named {case}"]
    view = terminal_view(found.cases[case])
    if not view.endswith("\n"):
        view += "\n"
    if not lines or not lines[0].startswith(".Bd -literal"):
        return [f"{where}: the session mark is not followed by .Bd -literal"]
    shown = []
    for number, line in enumerate(lines[1:], 1):
        if line == ".Ed":
            break
        shown.append(decode(line, f"{where}+{number}") + "\n")
    else:
        return [f"{where}: the display after the session mark has no .Ed"]
    return compare(f"{where}: the session {path} {case}",
                   f"$ {' '.join(found.executable())}\n{view}".encode(),
                   "".join(shown).encode())


def routines(bindir, program, lines, where):
    """The list of routines after a routines mark against the runner's
    listing: each entry at the list's own level is ".It Cm NAME", then a
    line of the routine's words (a period, colon, semicolon or comma may
    end it), then whatever describes the routine, nested lists included."""
    runner = settings.executable(bindir, program + "-routine")
    try:
        out, status = listing(settings.wrapped([runner]))
    except Stopped as e:
        return [str(e)]
    except OSError as e:
        return [f"{runner}: {e}"]
    if status != 0:
        return [f"{runner}: exit status {status}"]
    listed = "".join(f"{name} {words}\n" for name, words in listed_routines(out))
    if not lines or not lines[0].startswith(".Bl -tag"):
        return [f"{where}: the routines mark is not followed by .Bl -tag"]
    shown = []
    depth = 0
    name = None                 # the routine whose line of words comes next
    for number, line in enumerate(lines[1:], 1):
        here = f"{where}+{number}"
        if name is not None:
            if line.startswith((".", "'")):
                return [f"{here}: the entry of {name} does not go on with a line of"
                        f" its words: {line}"]
            shown.append(f"{name} {re.sub(r'[.:;,]$', '', decode(line, here))}\n")
            name = None
        elif line.startswith(".Bl"):
            depth += 1
        elif line.startswith(".El"):
            if not depth:
                break
            depth -= 1
        elif line.startswith(".It") and not depth:
            m = re.fullmatch(r"\.It Cm (\S+)", line)
            if not m:
                return [f"{here}: {line}: each routine is .It Cm NAME, then a line of its"
                        " words"]
            name = m.group(1)
    else:
        return [f"{where}: the list of routines has no .El"]
    return compare(f"{where}: the routines of {program} against {program}-routine's listing",
                   listed.encode(), "".join(shown).encode())


def examples(bindir, system, *pages):
    """The checks of the pages against the runners of bindir; system is
    what .Os must give: the package's name and the project's version."""
    failures = []
    parsed = {}
    for page in pages:
        name = os.path.basename(page)[:-len(".1")]
        with open(page, encoding="utf-8") as f:
            lines = f.read().split("\n")
        shown = os.path.relpath(page, ROOT)
        sections = [line[len(".Sh "):] for line in lines if line.startswith(".Sh ")]
        missing = [s for s in SECTIONS if s not in sections]
        if missing:
            failures.append(f"{shown}: no section {', '.join(missing)}")
        if f".Dt {name.upper()} 1" not in lines or f".Nm {name}" not in lines:
            failures.append(f"{shown}: .Dt {name.upper()} 1 and .Nm {name} expected")
        if f".Os {system}" not in lines:
            found = [line for line in lines if line.startswith(".Os")]
            failures.append(f"{shown}: .Os {system} expected, the project's version;"
                            f" found {found[0] if found else 'no .Os'}")
        sessions = 0
        listed = []
        for number, line in enumerate(lines, 1):
            where = f"{shown}:{number}"
            try:
                m = re.fullmatch(r'\.\\" session: (\S+) (\S+)', line)
                if m:
                    sessions += 1
                    failures += session(m.group(1), m.group(2), lines[number:], where,
                                        parsed)
                m = re.fullmatch(r'\.\\" routines: (\S+)', line)
                if m:
                    listed.append(m.group(1))
                    failures += routines(bindir, m.group(1), lines[number:], where)
            except ValueError as e:
                failures += str(e).splitlines()
        if not sessions:
            failures.append(f"{shown}: no example marked with its session"
                            ' (.\\" session: PATH CASE before .Bd -literal)')
        if name.endswith("-routine") and name[:-len("-routine")] not in listed:
            failures.append(f"{shown}: no routine list"
                            f' (.\\" routines: {name[:-len("-routine")]} before .Bl -tag)')
    return failures


def main(argv):
    try:
        if len(argv) >= 3 and argv[0] == "lint":
            failures = lint(*argv[1:])
        elif len(argv) >= 4 and argv[0] == "examples":
            failures = examples(*argv[1:])
        else:
            sys.stderr.write(__doc__)
            return 2
    except CaseError as e:          # a setting of the environment that is no number
        sys.stderr.write(f"{e}\n")
        return 2
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
