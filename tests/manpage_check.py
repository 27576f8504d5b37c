#!/usr/bin/env python3
"""The manual pages against mandoc and against the programs they describe.

  manpage_check.py lint MANDOC PAGES...
      Runs MANDOC -Tlint on every page, all of them copied into one
      directory first, so that a cross reference (.Xr starter 1) finds its
      page as it will once the pages are installed. Any message at all is a
      failure: mandoc has to find nothing to say.
  manpage_check.py examples DRIVER BINDIR PAGES...
      Checks what a page shows against the real bytes:
      - each block marked ".\\" session: PATH CASE" (PATH from the top of the
        workspace) is ".Bd -literal", then "$ COMMAND" and the case as a
        terminal shows it, as DRIVER's "render" prints it, up to ".Ed";
        COMMAND is the program, and the routine, that the cases file runs;
      - each list marked ".\\" routines: PROGRAM" is ".Bl -tag", then for
        each routine ".It Cm NAME" and a line of its words, exactly what
        PROGRAM-routine in BINDIR lists, in its order, up to ".El";
      - every page has the sections NAME, SYNOPSIS, DESCRIPTION, EXIT
        STATUS and EXAMPLES, at least one session, and .Dt and .Nm agree
        with its file name; the page of a runner, PROGRAM-routine.1, has the
        routine list of PROGRAM.

Exit status: 0 when everything holds, 1 when something does not, 2 for a
usage error.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from driver.cases import parse  # noqa: E402
SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES")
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
        done = subprocess.run([mandoc, "-Tlint"] + names, cwd=work,
                              capture_output=True, text=True)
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


def compare(what, expected, actual):
    if expected == actual:
        return []
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected", "the page")
    return [f"{what} differs:"] + ["  " + shown(line) for line in diff]


def shown(line):
    """A line of a diff, with what a terminal does not show said in words."""
    text = line.rstrip("\n")
    if not line.endswith("\n"):
        return text + "   (no newline)"
    if text != text.rstrip():
        return text + "   (ends with a blank)"
    return text


def driver(command):
    done = subprocess.run([sys.executable] + command, capture_output=True, text=True)
    if done.returncode != 0:
        raise ValueError(" ".join(command[1:]) + f": exit status {done.returncode}\n"
                         + done.stdout + done.stderr)
    return done.stdout


def session(driver_path, path, case, lines, where):
    """The example block after a session mark, checked against its case."""
    cases = os.path.join(ROOT, path)
    command = " ".join(parse(cases).executable())
    view = driver([driver_path, "render", cases, case])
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
                   f"$ {command}\n{view}", "".join(shown))


def routines(bindir, program, lines, where):
    """The routine list after a routines mark against the runner's listing."""
    runner = os.path.join(bindir, program + "-routine")
    try:
        done = subprocess.run([runner], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=10)
    except (OSError, subprocess.TimeoutExpired) as e:
        return [f"{runner}: {e}"]
    if done.returncode != 0:
        return [f"{runner}: exit status {done.returncode}"]
    listed = "".join(" ".join(line.split(None, 1)) + "\n"
                     for line in done.stdout.decode().splitlines())
    if not lines or not lines[0].startswith(".Bl -tag"):
        return [f"{where}: the routines mark is not followed by .Bl -tag"]
    shown = []
    item = None
    for line in lines[1:]:
        if line == ".El":
            break
        if line.startswith(".It Cm "):
            item = [line[len(".It Cm "):]]
            shown.append(item)
        elif item is not None and len(item) == 1 and not line.startswith("."):
            item.append(line)
        else:
            return [f"{where}: the routine list holds {line!r}: each routine is"
                    " .It Cm NAME and one line of its words"]
    else:
        return [f"{where}: the routine list has no .El"]
    return compare(f"{where}: the routines of {program} against {program}-routine's listing",
                   listed, "".join(" ".join(item) + "\n" for item in shown))


def examples(driver_path, bindir, *pages):
    failures = []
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
        sessions = 0
        listed = []
        for number, line in enumerate(lines, 1):
            where = f"{shown}:{number}"
            try:
                m = re.fullmatch(r'\.\\" session: (\S+) (\S+)', line)
                if m:
                    sessions += 1
                    failures += session(driver_path, m.group(1), m.group(2),
                                        lines[number:], where)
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
    if len(argv) >= 3 and argv[0] == "lint":
        failures = lint(*argv[1:])
    elif len(argv) >= 4 and argv[0] == "examples":
        failures = examples(*argv[1:])
    else:
        sys.stderr.write(__doc__)
        return 2
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
