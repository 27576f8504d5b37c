"""The checks of the README and of the listings.

  sessions   each sample session of the README ("<!-- session: FILE CASE -->"
             above a block) is its case's transcript, after "$ ./run ...";
  terminal   typed into a real terminal, each session shows that screen;
  listings   the README's program table is what ./run alone lists, and each
             routine list ("<!-- routines: PROGRAM -->") is what that runner
             lists, byte for byte, and every runner has one;
  routines   a runner lists every routine its source defines, in its order,
             each with a few words on what it does.
"""

import os
import re
import time

from driver import settings, workspace
from driver.cases import CaseError, compare, parse, terminal_view
from driver.process import Running
from driver.terminal import SCREEN_WIDTH, run_terminal, screen_lines


class Stopped(Exception):
    """A program that had to be stopped: a failed check, whose text is the report."""


def sessions(readme_path):
    """The README's sample sessions: (cases file, case name, block text)."""
    with open(readme_path, encoding="utf-8") as f:
        text = f.read()
    marker = re.compile(r"<!-- session: (\S+) (\S+) -->\n```[a-z]*\n(.*?)```", re.S)
    return [m.groups() for m in marker.finditer(text)]


def session_cases(readme_path):
    """Each README session with its cases file and case."""
    root = os.path.dirname(os.path.abspath(readme_path))
    found = []
    for path, name, block in sessions(readme_path):
        cases_file = parse(os.path.join(root, path))
        if name not in cases_file.cases:
            raise CaseError(f"{readme_path}: session {path} {name}: no such case")
        found.append((path, cases_file, cases_file.cases[name], block))
    if not found:
        raise CaseError(f"{readme_path}: holds no sessions")
    return found


def check_sessions(readme_path):
    failures = []
    for path, cases_file, case, block in session_cases(readme_path):
        view = terminal_view(case)
        if not view.endswith("\n"):
            view += "\n"
        want = f"$ {cases_file.command_shown()}\n{view}"
        failures += compare(f"README session {path} {case.name}",
                            want.encode(), block.encode())
    return failures


def check_terminal(readme_path, bindir):
    """Run every README session in a real terminal and compare the screen
    with the session as the README shows it."""
    failures = []
    step = settings.step_seconds()
    for path, cases_file, case, block in session_cases(readme_path):
        target, *args = cases_file.executable()
        command = [os.path.join(bindir, target)] + args
        want = screen_lines(block.split("\n", 1)[1], SCREEN_WIDTH)
        have, status, problems = run_terminal(command, case, step, want)
        failures += [f"{path} {case.name}: {p}" for p in problems]
        failures += compare(f"terminal screen of {path} {case.name}",
                            "\n".join(want).encode(), "\n".join(have).encode())
        if status != case.exit_status():
            failures.append(f"{path} {case.name}: exit status {status},"
                            f" expected {case.exit_status()}")
    return failures


def listing(command):
    """What COMMAND prints to standard output, given nothing to read, and its
    exit status; Stopped when it does not end within a step."""
    limit = settings.step_seconds()
    running = Running(command, settings.environment(), stdin=os.open(os.devnull, os.O_RDONLY))
    status = running.finish(time.monotonic() + limit)
    if status is None:
        raise Stopped(f"{command[-1]}: still running after {settings.shown(limit)} s; stopped")
    return running.got["out"], status


def routines(source, runner):
    """The runner lists the routines SOURCE defines, in its order, a line
    each: the name, then a few words on what the routine does."""
    with open(source, encoding="utf-8") as f:
        defined = re.findall(r"^void\n([a-z_0-9]+)\(\)\n\{", f.read(), re.M)
    try:
        out, status = listing(settings.wrapped(runner))
    except Stopped as e:
        return [str(e)]
    listed = workspace.listed_routines(out)
    names = [name for name, _ in listed]
    bare = [name for name, words in listed if not words]
    if names != defined or status != 0:
        return [f"{source} defines {defined}",
                f"the runner lists {names}, exit status {status}"]
    if bare:
        return [f"the runner lists {', '.join(bare)} without saying what it does"]
    return []


def listings(readme_path, bindir):
    """The README's program table (the one headed "| Program | What it does |")
    holds the lines of the listing of ./run beside the README, name and words
    alike; and each block marked "<!-- routines: PROGRAM -->" (one at least:
    the one place a listing's layout is pinned; the manual pages hold every
    runner's names and words) is the command "$ ./run PROGRAM-routine" and
    what that runner from bindir lists, byte for byte (on Windows with each
    newline as \\r\\n)."""
    root = os.path.dirname(os.path.abspath(readme_path))
    with open(readme_path, encoding="utf-8") as f:
        text = f.read()
    failures = []
    head = "| Program | What it does |\n|---|---|\n"
    if head not in text:
        raise CaseError(f"{readme_path}: no table headed {head.splitlines()[0]}")
    table = []
    for row in text.split(head, 1)[1].split("\n"):
        m = re.fullmatch(r"\| `([^`|]+)` \| ([^|]+) \|", row)
        if not m:
            break
        table.append((m.group(1), m.group(2).replace("`", "")))
    try:
        out, status = listing([os.path.join(root, "run")])
    except Stopped as e:
        return [str(e)]
    if status != 0:
        failures.append(f"./run alone: exit status {status}, expected 0")
    listed = [line.split(None, 1) for line in out.decode().splitlines()
              if line.startswith("  ")]
    failures += compare("the README's program table against the listing of ./run",
                        "".join(f"{'  '.join(words)}\n" for words in listed).encode(),
                        "".join(f"{name}  {words}\n" for name, words in table).encode())
    marker = re.compile(r"<!-- routines: (\S+) -->\n```[a-z]*\n(.*?)```", re.S)
    blocks = {m.group(1): m.group(2) for m in marker.finditer(text)}
    if not blocks:
        failures.append(f"{readme_path}: holds no routine list"
                        f" (<!-- routines: PROGRAM -->)")
    newline = b"\r\n" if settings.windows() else b"\n"
    for program, block in blocks.items():
        runner = settings.executable(bindir, program + "-routine")
        try:
            out, status = listing(settings.wrapped([runner]))
        except Stopped as e:
            failures.append(str(e))
            continue
        command, _, want = block.encode().partition(b"\n")
        failures += compare(f"the README's routines of {program} against"
                            f" {program}-routine's listing",
                            want.replace(b"\n", newline), out)
        if command != f"$ ./run {program}-routine".encode():
            failures.append(f"{readme_path}: the routines of {program} are not headed"
                            f" $ ./run {program}-routine")
        if status != 0:
            failures.append(f"{program}-routine: exit status {status}, expected 0")
    return failures
