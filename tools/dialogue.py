#!/usr/bin/env python3
"""Dialogue tests: run a program on a case's input and compare exact bytes.

A cases file is a table of dialogues. Each case is a transcript: the chunks a
program writes ("out" to standard output, "err" to standard error) and the
chunks a user types ("in"), in the order they appear on a terminal, then the
exit status:

    # A comment.
    routine pr_08               (optional: the cases run this routine)
    program reminders-nomem     (optional: the cases run this test build)

    case closest-after-lunch
      out "Enter a 24-hour time: "
      in  "13:15\\n"
      out "Closest departure time is 12:47 p.m., arriving at  3:00 p.m."
      status 0

"routine", "program" and "case" start in column 1, at most one of "routine"
and "program" comes before the first case, and every field of a case is
indented under it. Texts are C string literals (\\n, \\t, \\\\, \\", \\0,
\\xHH); a literal may be followed by *N to repeat it N times, and a line that
starts with blanks and a literal continues the chunk above it. "env
NAME=VALUE" adds a variable to the program's environment (test builds use
it). A missing "status" means 0; standard output and standard error must hold
exactly the "out" and "err" chunks, so an absent chunk means nothing may be
written there. Anything else is an error that names the file and the line.

Where a Windows build writes other bytes than "\\r\\n" for "\\n" (the C
runtime writes text mode), the case says so: an indented line "windows",
after the case's own transcript, starts the transcript on Windows ("in",
"out", "err" and "status"; "env", "stdin" and "stdout" hold for both). It is
used when DIALOGUE_PLATFORM is windows, with each "\\n" written arriving as
"\\r\\n" there too. A case that cannot be run on Windows says why instead,
with a line windows not-run "REASON"; the driver names it whenever it runs
the file there.

Streams out of the ordinary, for the cases of lost output and unreadable
input: "stdout full" (/dev/full), "stdout closed" and "stdout broken" (a pipe
whose reader is gone, SIGPIPE ignored) take no "out" chunk, since what the
program writes is lost; "stdin directory", "stdin nonblocking" (a pipe with
nothing in it yet, whose reads fail with EAGAIN) and "stdin endless TEXT"
(TEXT typed again and again until the program ends) take no "in" chunk. Such a
case runs once, with stdout and stderr on their own pipes where they are
kept, whatever the modes below.

Each case runs three ways, and each must give the case's stdout, stderr and
exit status (cases run as many at once as there are processors to run them):
  pipes     all input written at once, stdout and stderr on their own pipes;
  one-file  stdout and stderr sent to one file (as with >file 2>&1), which
            pins the order of the two streams;
  prompted  input typed through a pipe chunk by chunk, each chunk only after
            everything the transcript shows before it has appeared, so a
            prompt that is not flushed before its read fails the case.

Settings, from the environment:
  DIALOGUE_MODES    the modes to run, separated by commas (default: all three)
  DIALOGUE_WRAPPER  a command to run each program under, such as valgrind
  DIALOGUE_SECONDS  the time one step may take (default 5): a prompt to
                    appear, or the program to end once its input is closed
  DIALOGUE_SLOWDOWN what DIALOGUE_SECONDS is multiplied by (default 1; more
                    under a slow wrapper)
  DIALOGUE_PLATFORM windows for Windows builds (run under Wine, say): the
                    newlines a program writes are expected as \\r\\n
Every limit of a run derives from that step, and so does the total that
"list" gives for a cases file, which the build sets as the test's time-out
with a margin, so a hung program fails with this driver's diagnosis.

Usage:
  dialogue.py list CASES... [README]           what the build registers: a line
                                               "TARGET|ROUTINE|SECONDS" per file
                                               (whole seconds)
  dialogue.py run CASES [NAME...] -- COMMAND...
                                               run every case of CASES (or those
                                               named) on COMMAND
  dialogue.py run --bin DIR CASES [NAME...]... the same for each cases file (and
                                               the cases named after it), each
                                               running its program from DIR
  dialogue.py actual CASES NAME -- COMMAND...  print what COMMAND writes for the
                                               case's input, as case lines
  dialogue.py render CASES NAME                print the case as a terminal shows it
  dialogue.py readme README                    check README sessions against their cases
  dialogue.py listings README BINDIR           check the README's program table against
                                               the listing of ./run beside it, and its
                                               routine lists against the runners in BINDIR
  dialogue.py terminal README BINDIR           run README sessions in a terminal (tmux)
                                               and compare the screen with the README
  dialogue.py routines SOURCE -- RUNNER        check RUNNER lists every routine of SOURCE,
                                               each with a few words on what it does
  dialogue.py replay --bin DIR CORPORA         run each input kept in CORPORA/TARGET/
                                               on TARGET from DIR

Exit status: 0 when every check passed, 1 when one failed, 2 for a usage
error or a malformed cases file.
"""

import math
import os
import re
import selectors
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ESCAPES = {"n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"', "0": b"\0", "r": b"\r"}
TERM = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*')
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]*")
TOP_LEVEL = ("routine", "program", "case")
FIELDS = ("in", "out", "err", "status", "env", "stdin", "stdout", "windows")
LOST_OUTPUT = ("full", "closed", "broken")
MODES = ("pipes", "one-file", "prompted")


class CaseError(Exception):
    """A malformed cases file or command line: status 2."""


class Stopped(Exception):
    """A program that had to be stopped: a failed check."""


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.chunks = []        # (kind, bytes) with kind in "in", "out", "err"
        self.status = None      # None until given: 0
        self.env = {}           # variables added to the program's environment
        self.stdin = None       # "directory", "nonblocking", or the text of endless input
        self.stdout = None      # how the output is lost: one of LOST_OUTPUT
        self.windows = None     # the transcript on Windows, where it differs
        self.not_on_windows = None  # why the case cannot run there, if it cannot

    def streams(self):
        """What a case with unusual streams runs with, as a report shows it."""
        shown = []
        if self.stdout:
            shown.append(f"stdout {self.stdout}")
        if self.stdin == "directory":
            shown.append("stdin a directory")
        elif self.stdin == "nonblocking":
            shown.append("stdin non-blocking with nothing to read")
        elif self.stdin is not None:
            shown.append("stdin endless")
        return ", ".join(shown)

    def text(self, *kinds):
        return b"".join(data for kind, data in self.chunks if kind in kinds)

    def exit_status(self):
        return 0 if self.status is None else self.status

    def steps(self):
        """Steps a run of this case may take: one per typed chunk, one to end
        (on Windows too, where its transcript there types more)."""
        own = 1 + sum(1 for kind, _ in self.chunks if kind == "in")
        return max(own, self.windows.steps()) if self.windows else own


class CasesFile:
    """The cases of one file and what they run."""

    def __init__(self, path):
        self.path = path
        self.routine = None     # the routine every case runs, if any
        self.program = None     # the test build every case runs, if any
        self.cases = {}         # name -> Case, in file order

    def program_name(self):
        """The program a cases file belongs to: the directory above tests/."""
        return os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(self.path))))

    def executable(self):
        """What the cases run: [TARGET] or [PROGRAM-routine, ROUTINE]."""
        if self.program:
            return [self.program]
        if self.routine:
            return [self.program_name() + "-routine", self.routine]
        return [self.program_name()]

    def command_shown(self):
        """The command a reader types for these cases through ./run."""
        return "./run " + " ".join(self.executable())

    def seconds(self, step):
        """The longest the cases may take, every mode and every step included."""
        return sum(case.steps() for case in self.cases.values()) * len(MODES) * step


def unescape(body, where):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        nxt = body[i + 1:i + 2]
        if nxt in ESCAPES:
            out += ESCAPES[nxt]
            i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", body[i + 2:i + 4]):
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        else:
            raise CaseError(f"{where}: unknown escape \\{nxt}")
    return bytes(out)


def parse_terms(text, where):
    if not text:
        raise CaseError(f"{where}: expected a quoted text")
    data = b""
    pos = 0
    while pos < len(text):
        m = TERM.match(text, pos)
        if not m:
            raise CaseError(f"{where}: expected a quoted text, found {text[pos:]!r}")
        piece = unescape(m.group(1), where)
        data += piece * (int(m.group(2)) if m.group(2) else 1)
        pos = m.end()
    return data


def parse(path):
    """Read a cases file; a malformed one raises CaseError naming its line."""
    found = CasesFile(path)
    case = None
    last_field = None
    target = None               # the case, or its Windows transcript, that fields fill
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        indented = line[0].isspace()
        if indented and stripped.startswith('"'):
            if case is None or not target.chunks or last_field != "chunk":
                raise CaseError(f"{where}: a continued text with no text above it")
            kind, data = target.chunks[-1]
            target.chunks[-1] = (kind, data + parse_terms(stripped, where))
            continue
        word, _, rest = stripped.partition(" ")
        rest = rest.strip()
        last_field = None
        if word in TOP_LEVEL:
            if indented:
                raise CaseError(f"{where}: '{word}' must start in column 1")
            if not NAME.fullmatch(rest):
                raise CaseError(f"{where}: bad name {rest!r} after '{word}'")
            if word == "case":
                if rest in found.cases:
                    first = found.cases[rest].line
                    raise CaseError(f"{where}: case {rest} given twice (first at line {first})")
                case = target = found.cases[rest] = Case(rest, number)
            elif case is not None:
                raise CaseError(f"{where}: '{word}' after the first case")
            elif found.routine or found.program:
                raise CaseError(f"{where}: a second 'routine' or 'program' line")
            elif word == "routine":
                found.routine = rest
            else:
                found.program = rest
        elif word in FIELDS:
            if case is None:
                raise CaseError(f"{where}: '{word}' outside a case")
            if not indented:
                raise CaseError(f"{where}: '{word}' must be indented under its case")
            if case.not_on_windows is not None:
                raise CaseError(f"{where}: 'windows not-run' ends its case")
            if word in ("in", "out", "err"):
                target.chunks.append((word, parse_terms(rest, where)))
                last_field = "chunk"
            elif word == "windows":
                if case.windows is not None or case.not_on_windows is not None:
                    raise CaseError(f"{where}: a second 'windows' for case {case.name}")
                if rest.startswith("not-run "):
                    case.not_on_windows = parse_terms(rest[len("not-run "):].strip(), where)
                elif rest:
                    raise CaseError(f"{where}: 'windows' stands alone, or takes"
                                    ' not-run "REASON"')
                else:
                    target = case.windows = Case(case.name, number)
            elif word == "status":
                if target.status is not None:
                    raise CaseError(f"{where}: a second status for case {case.name}")
                if not re.fullmatch(r"[0-9]{1,3}", rest) or int(rest) > 255:
                    raise CaseError(f"{where}: status must be a number from 0 to 255")
                target.status = int(rest)
            elif target is not case:
                raise CaseError(f"{where}: '{word}' goes before 'windows': it holds for both")
            elif word in ("stdin", "stdout"):
                if getattr(case, word) is not None:
                    raise CaseError(f"{where}: a second {word} for case {case.name}")
                if word == "stdout" and rest in LOST_OUTPUT:
                    case.stdout = rest
                elif word == "stdin" and rest in ("directory", "nonblocking"):
                    case.stdin = rest
                elif word == "stdin" and rest.startswith("endless "):
                    case.stdin = parse_terms(rest[len("endless "):].strip(), where)
                    if not case.stdin:
                        raise CaseError(f"{where}: endless input needs a text")
                else:
                    raise CaseError(f"{where}: {word} takes "
                                    + ("full, closed or broken" if word == "stdout"
                                       else 'directory, nonblocking or endless "TEXT"'))
            else:
                key, eq, value = rest.partition("=")
                if not eq or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key):
                    raise CaseError(f"{where}: env takes NAME=VALUE")
                case.env[key] = value
        else:
            raise CaseError(f"{where}: unknown keyword {word!r}")
    for case in found.cases.values():
        kinds = {kind for kind, _ in case.chunks}
        if case.windows is not None:
            kinds |= {kind for kind, _ in case.windows.chunks}
        if case.stdout and "out" in kinds:
            raise CaseError(f"{path}:{case.line}: case {case.name}: stdout {case.stdout}"
                            " takes no out chunk: what the program writes is lost")
        if case.stdin is not None and "in" in kinds:
            given = case.stdin if isinstance(case.stdin, str) else "endless"
            raise CaseError(f"{path}:{case.line}: case {case.name}: stdin {given}"
                            " takes no in chunk: the input is given")
    if not found.cases:
        raise CaseError(f"{path}: holds no case")
    return found


def load(path, name):
    cases = parse(path).cases
    if name not in cases:
        raise CaseError(f"{path}: no case named {name}")
    return cases[name]


def show(data):
    """Lines of data as C literals, so blanks, tabs and newlines are visible."""
    lines = data.split(b"\n")
    shown = []
    for i, line in enumerate(lines):
        if i < len(lines) - 1:
            line += b"\n"
        elif not line:
            break
        text = ""
        for byte in line:
            ch = chr(byte)
            if ch == "\n":
                text += "\\n"
            elif ch == "\t":
                text += "\\t"
            elif ch in '"\\':
                text += "\\" + ch
            elif 32 <= byte < 127:
                text += ch
            else:
                text += f"\\x{byte:02x}"
        shown.append(f'"{text}"')
    return shown or ['""  (nothing)']


def compare(what, expected, actual):
    """Nothing when the bytes are the same, else a unified diff of them."""
    if expected == actual:
        return []
    import difflib     # only a failure needs it
    diff = difflib.unified_diff(show(expected), show(actual), "expected", "actual",
                                lineterm="", n=2)
    return [f"{what} differs:"] + ["  " + line for line in diff]


def setting(name, default):
    value = os.environ.get(name, "")
    if not value:
        return default
    try:
        number = float(value)
    except ValueError:
        number = 0
    if number <= 0:
        raise CaseError(f"{name} must be a positive number of seconds, not {value!r}")
    return number


def step_seconds():
    """The time one step of a run may take, from the one setting."""
    return setting("DIALOGUE_SECONDS", 5.0) * setting("DIALOGUE_SLOWDOWN", 1.0)


def modes():
    text = os.environ.get("DIALOGUE_MODES")
    if text is None:
        return list(MODES)
    names = [name.strip() for name in text.split(",")]
    unknown = [name for name in names if name not in MODES]
    if not text.strip() or unknown:
        raise CaseError(f"DIALOGUE_MODES={text!r}: name one or more of {', '.join(MODES)}")
    return names


def windows():
    """Whether the programs are Windows builds (DIALOGUE_PLATFORM=windows)."""
    platform = os.environ.get("DIALOGUE_PLATFORM", "")
    if platform not in ("", "linux", "windows"):
        raise CaseError(f"DIALOGUE_PLATFORM={platform!r}: linux or windows")
    return platform == "windows"


def as_run_here(case):
    """The case as this platform must run it. On Windows its own transcript,
    where it gives one, and every newline the program writes arrives as
    \\r\\n (the C runtime writes text mode); what is typed stays as it is."""
    if not windows():
        return case
    if case.not_on_windows is not None:
        return None
    chosen = case.windows or case
    ported = Case(case.name, case.line)
    ported.chunks = [(kind, data if kind == "in" else data.replace(b"\n", b"\r\n"))
                     for kind, data in chosen.chunks]
    ported.status, ported.env = chosen.status, case.env
    ported.stdin, ported.stdout = case.stdin, case.stdout
    return ported


def executable(bindir, target):
    """bindir/target, or bindir/target.exe where that is what the build made."""
    path = os.path.join(bindir, target)
    if not os.path.exists(path) and os.path.exists(path + ".exe"):
        return path + ".exe"
    return path


def environment(case=None):
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    if case is not None:
        env.update(case.env)
    return env


def wrapped(command):
    """COMMAND under DIALOGUE_WRAPPER (such as valgrind), when that is set."""
    return shlex.split(os.environ.get("DIALOGUE_WRAPPER", "")) + command


def run_pipes(command, case, limit):
    try:
        done = subprocess.run(command, input=case.text("in"), capture_output=True,
                              timeout=limit, env=environment(case))
    except subprocess.TimeoutExpired:
        return None, None, None
    return done.stdout, done.stderr, done.returncode


def run_one_file(command, case, limit):
    with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as both:
        stdin.write(case.text("in"))
        stdin.seek(0)
        try:
            status = subprocess.run(command, stdin=stdin, stdout=both, stderr=both,
                                    timeout=limit, env=environment(case)).returncode
        except subprocess.TimeoutExpired:
            return None, None
        both.seek(0)
        return both.read(), status


def run_prompted(command, case, step):
    """Type each input chunk only once the output before it has appeared."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=environment(case))
    sel = selectors.DefaultSelector()
    got = {"out": b"", "err": b""}
    want = {"out": b"", "err": b""}
    for kind, stream in (("out", proc.stdout), ("err", proc.stderr)):
        os.set_blocking(stream.fileno(), False)
        sel.register(stream, selectors.EVENT_READ, kind)

    def seen():
        # Everything wanted so far has appeared, or the output went another way.
        return all(len(got[k]) >= len(want[k]) or not want[k].startswith(got[k])
                   for k in got)

    def read(until, stop):
        while sel.get_map() and not stop():
            left = until - time.monotonic()
            if left <= 0:
                return False
            for key, _ in sel.select(left):
                chunk = os.read(key.fileobj.fileno(), 65536)
                if chunk:
                    got[key.data] += chunk
                else:
                    sel.unregister(key.fileobj)
        return True

    problems = []
    for kind, data in case.chunks:
        if kind != "in":
            want[kind] += data
            continue
        if not read(time.monotonic() + step, seen):
            problems.append("waited %g s for this output before typing %s:"
                            % (step, show(data)[0]))
            problems += ["  " + line for line in show(want["out"][len(got["out"]):])]
            break
        try:
            proc.stdin.write(data)
            proc.stdin.flush()
        except BrokenPipeError:
            break               # the program has ended; the comparison tells the rest
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    deadline = time.monotonic() + step
    read(deadline, lambda: False)
    try:
        status = proc.wait(max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        status = None
    sel.close()
    proc.stdout.close()
    proc.stderr.close()
    return got["out"], got["err"], status, problems


def run_streams(command, case, limit):
    """Run a case once with its unusual streams: standard output full
    (/dev/full), closed, or a pipe whose reader is gone (SIGPIPE ignored, so
    writes fail with EPIPE); standard input a directory, a non-blocking pipe
    kept open with nothing in it (reads fail with EAGAIN), endless (its text
    written again and again until the program ends), or the case's input.
    Returns what stdout (where it is kept) and stderr held, and the status."""
    import threading

    prefix = []
    stdout = subprocess.PIPE
    if case.stdout == "full":
        stdout = open("/dev/full", "wb")
    elif case.stdout == "closed":
        prefix = ["sh", "-c", 'exec "$@" >&-', "sh"]
    elif case.stdout == "broken":
        reader, stdout = os.pipe()
        os.close(reader)
        prefix = ["sh", "-c", 'trap "" PIPE; exec "$@"', "sh"]
    held = None                 # the writing end of a non-blocking input
    if case.stdin == "directory":
        stdin = os.open("/", os.O_RDONLY)
    elif case.stdin == "nonblocking":
        stdin, held = os.pipe()
        os.set_blocking(stdin, False)
    else:
        stdin = subprocess.PIPE
    proc = subprocess.Popen(prefix + command, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, env=environment(case))
    for stream in (stdin, stdout):
        if isinstance(stream, int) and stream >= 0:
            os.close(stream)
        elif hasattr(stream, "close"):
            stream.close()
    got = {}

    def collect(name, stream):
        got[name] = stream.read()

    def feed():
        text = case.stdin if isinstance(case.stdin, bytes) else case.text("in")
        block = text * (1 + 65536 // len(text)) if case.stdin else text
        try:
            while True:
                if block:
                    proc.stdin.write(block)
                if not case.stdin:
                    break
        except (BrokenPipeError, ValueError):
            pass
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass

    threads = [threading.Thread(target=collect, args=("err", proc.stderr))]
    if proc.stdout:
        threads.append(threading.Thread(target=collect, args=("out", proc.stdout)))
    if proc.stdin:
        threads.append(threading.Thread(target=feed))
    for thread in threads:
        thread.start()
    try:
        status = proc.wait(limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        status = None
    for thread in threads:
        thread.join()
    if held is not None:
        os.close(held)
    return got.get("out", b""), got["err"], status


def check(command, case, step, which):
    """Run a case in each mode named; the list of what differs, and whether a
    run had to be stopped."""
    failures = []
    hung = False
    exp_out, exp_err, exp_status = case.text("out"), case.text("err"), case.exit_status()
    limit = step * case.steps()

    def outcome(mode, out, err, status):
        nonlocal hung
        if status is None:
            hung = True
            return [f"{mode}: still running after {limit:g} s; stopped"]
        found = compare(f"{mode}: stdout", exp_out, out)
        found += compare(f"{mode}: stderr", exp_err, err)
        if status != exp_status:
            found.append(f"{mode}: exit status {status}, expected {exp_status}")
        return found

    if case.streams():
        # Lost output or unusual input: one run, whatever the modes.
        failures = outcome(case.streams(), *run_streams(command, case, limit))
        return failures, hung
    for mode in which:
        if mode == "pipes":
            failures += outcome(mode, *run_pipes(command, case, limit))
        elif mode == "one-file":
            both, status = run_one_file(command, case, limit)
            if status is None:
                failures += outcome(mode, None, None, None)
            else:
                failures += compare("one-file: stdout and stderr together",
                                    case.text("out", "err"), both)
                if status != exp_status:
                    failures.append(f"one-file: exit status {status}, expected {exp_status}")
        else:
            out, err, status, problems = run_prompted(command, case, step)
            failures += ["prompted: " + p for p in problems]
            failures += outcome(mode, out, err, status)
        if hung:
            break
    return failures, hung


def workers():
    """As many runs at once as this process may use processors."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return os.cpu_count() or 1


def run_cases(chosen):
    """Run cases, many at once: chosen is a list of (cases file, [case names]
    or [] for all, command). Returns the report of failures, file by file."""
    import concurrent.futures
    import threading

    step = step_seconds()
    which = modes()
    jobs = []
    not_run = []                # cases the case itself says this platform cannot run
    for found, names, command in chosen:
        unknown = [name for name in names if name not in found.cases]
        if unknown:
            raise CaseError(f"{found.path}: no case named {', '.join(unknown)}")
        cases = [found.cases[name] for name in names] if names else list(found.cases.values())
        for case in cases:
            ported = as_run_here(case)
            if ported is None:
                not_run.append(f"{found.path}:{case.line}: case {case.name} is not run here: "
                               + case.not_on_windows.decode("utf-8", "replace"))
            else:
                jobs.append((found, ported, wrapped(command)))
    hung = set()                # files whose program hung: their later cases are skipped
    lock = threading.Lock()

    def job(found, case, command):
        with lock:
            if found.path in hung:
                return None
        failures, stopped = check(command, case, step, which)
        if stopped:
            with lock:
                hung.add(found.path)
        return failures

    with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
        results = list(pool.map(lambda j: job(*j), jobs))
    report = []
    skipped = {}
    for (found, case, _), failures in zip(jobs, results):
        if failures is None:
            skipped[found.path] = skipped.get(found.path, 0) + 1
        elif failures:
            report.append(f"{found.path}:{case.line}: case {case.name} failed:")
            report += ["  " + line for line in failures]
    for path, count in skipped.items():
        report.append(f"{path}: {count} more cases not run: the program hangs")
    if report:
        report += not_run
    else:
        # Said even when all passed: a case that did not run is no pass.
        for line in not_run:
            print(line)
    return report


def bin_command(found, bindir):
    """The command of a cases file's program in the directory bindir."""
    target, *args = found.executable()
    return [executable(bindir, target)] + args


def list_files(paths):
    """One line per cases file, for the build: TARGET|ROUTINE|SECONDS. For
    the README, the line of its sessions typed in a terminal: terminal||SECONDS."""
    step = step_seconds()
    lines = []
    for path in paths:
        if path.endswith(".md"):
            steps = sum(case.steps() + 2 for _, _, case, _ in session_cases(path))
            lines.append(f"terminal||{math.ceil(steps * step)}")
            continue
        found = parse(path)
        target, *args = found.executable()
        lines.append(f"{target}|{' '.join(args)}|{math.ceil(found.seconds(step))}")
    return lines


def actual(path, name, command):
    """What COMMAND writes for a case's input, as lines to paste into the case."""
    case = as_run_here(load(path, name))
    if case is None:
        return [f"case {name} is not run here"], 1
    run = run_streams if case.streams() else run_pipes
    out, err, status = run(wrapped(command), case, step_seconds() * case.steps())
    if status is None:
        return [f"still running after {step_seconds() * case.steps():g} s; stopped"], 1
    lines = []
    for kind, data in (("out", out), ("err", err)):
        for i, line in enumerate(show(data) if data else []):
            lines.append(("  " + kind + " " if i == 0 else "      ") + line)
    lines.append(f"  status {status}")
    return lines, 0


def terminal_view(case):
    """What a person sees: output and typed input interleaved (the terminal echoes input)."""
    text = b"".join(data for kind, data in case.chunks)
    return text.decode("utf-8", "replace")


def screen_lines(text, width):
    """Text as a terminal of the given width shows it: tabs expanded, long
    lines wrapped, trailing blanks and empty lines at the end dropped."""
    lines = []
    for line in text.expandtabs(8).split("\n"):
        while len(line) > width:
            lines.append(line[:width])
            line = line[width:]
        lines.append(line.rstrip(" "))
    while lines and not lines[-1]:
        lines.pop()
    return lines


SCREEN_WIDTH = 160      # columns of the terminal the sessions are typed into


def run_terminal(command, case, step, want_final=None, width=SCREEN_WIDTH, height=60):
    """Run a case in a real terminal (a tmux pane): type each input chunk once
    the screen shows everything before it, and return the final screen (once
    it is want_final, or the pane's end is noted) and the exit status."""
    workdir = tempfile.mkdtemp(prefix="dialogue-tmux-")
    sock = os.path.join(workdir, "socket")
    conf = os.path.join(workdir, "tmux.conf")
    with open(conf, "w") as f:
        f.write("set -g remain-on-exit on\nset -g history-limit 10000\n")
    tmux = ["tmux", "-S", sock, "-f", conf]

    def capture():
        return subprocess.run(tmux + ["capture-pane", "-p", "-J", "-t", "dialogue", "-S", "-"],
                              capture_output=True).stdout.decode("utf-8", "replace")

    def screen(shown=None):
        # tmux notes the end of a kept pane on its last line.
        kept = [line for line in (shown or capture()).split("\n")
                if not line.startswith("Pane is dead (")]
        return screen_lines("\n".join(kept), width)

    def final_screen(until):
        # tmux adds its note once it has shown all the pane's output, but not
        # always at once on a busy machine: the expected screen will do.
        poll(lambda: want_final is not None and screen() == want_final
             or "Pane is dead (" in capture(), until)
        return screen()

    status_file = os.path.join(workdir, "status")

    def ended():
        # tmux's own note of the exit status is not reliable under load, so a
        # shell around the program writes it to a file.
        return os.path.exists(status_file) and os.path.getsize(status_file) > 0

    def poll(done, until):
        while not done():
            if time.monotonic() >= until:
                return False
            time.sleep(0.02)
        return True

    def wait_for(want, until):
        return poll(lambda: screen()[:len(want)] == want or ended(), until)

    def wait_for_end(until):
        return poll(ended, until)

    problems = []
    shell = ["sh", "-c", '"$@"; echo $? > "$0.new" && mv "$0.new" "$0"', status_file]
    subprocess.run(tmux + ["new-session", "-d", "-s", "dialogue", "-x", str(width),
                           "-y", str(height), "env", "LC_ALL=C"] + shell + command,
                   check=True)
    try:
        seen = ""
        for kind, data in case.chunks:
            text = data.decode("utf-8", "replace")
            if kind != "in":
                seen += text
                continue
            want = screen_lines(seen, width)
            if not wait_for(want, time.monotonic() + step):
                problems.append(f"waited {step:g} s for the screen to show"
                                f" the prompt before typing {show(data)[0]}")
                break
            for i, line in enumerate(text.split("\n")):
                if i:
                    subprocess.run(tmux + ["send-keys", "-t", "dialogue", "Enter"])
                if line:
                    subprocess.run(tmux + ["send-keys", "-t", "dialogue", "-l", line])
            seen += text
        if not wait_for_end(time.monotonic() + 0.5):
            # Still running once everything is typed: end the input as a
            # user would, with ^D.
            subprocess.run(tmux + ["send-keys", "-t", "dialogue", "C-d"])
        wait_for_end(time.monotonic() + step)
        status = None
        if ended():
            with open(status_file) as f:
                status = int(f.read())
        return final_screen(time.monotonic() + step), status, problems
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        shutil.rmtree(workdir, ignore_errors=True)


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


def terminal(readme_path, bindir):
    """Run every README session in a real terminal and compare the screen
    with the session as the README shows it."""
    failures = []
    step = step_seconds()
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


def readme(readme_path):
    failures = []
    for path, cases_file, case, block in session_cases(readme_path):
        view = terminal_view(case)
        if not view.endswith("\n"):
            view += "\n"
        want = f"$ {cases_file.command_shown()}\n{view}"
        failures += compare(f"README session {path} {case.name}",
                            want.encode(), block.encode())
    return failures


def replay(root, bindir):
    """Run every input kept under root (fuzzing corpora, root/TARGET/*) on its
    target: a program (rpncalc) or one routine of a drill program
    (branching.pr_08), from bindir. Each run must end within one step, with
    status 0 or 1 and no sanitizer report."""
    import concurrent.futures

    limit = step_seconds()
    jobs = []
    for target in sorted(os.listdir(root)):
        program, _, routine = target.partition(".")
        command = [executable(bindir, program + ("-routine" if routine else ""))]
        command = wrapped(command + ([routine] if routine else []))
        directory = os.path.join(root, target)
        jobs += [(target, os.path.join(directory, name), command)
                 for name in sorted(os.listdir(directory))]

    def job(target, path, command):
        with open(path, "rb") as f:
            data = f.read()
        where = f"{target}/{os.path.basename(path)}"
        try:
            done = subprocess.run(command, input=data, capture_output=True,
                                  timeout=limit, env=environment())
        except subprocess.TimeoutExpired:
            return [f"{where}: still running after {limit:g} s; stopped"]
        report = re.search(rb"runtime error|Sanitizer|==\d+==", done.stderr)
        if done.returncode in (0, 1) and not report:
            return []
        return [f"{where}: exit status {done.returncode}"] + [
            "  " + line for line in done.stderr.decode("utf-8", "replace").splitlines()[:20]]

    with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
        return [line for found in pool.map(lambda j: job(*j), jobs) for line in found]


def listing(command):
    """What COMMAND prints to standard output, given nothing to read, and its
    exit status; Stopped, whose text is the report, when it does not end
    within a step."""
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=environment(), timeout=step_seconds())
    except subprocess.TimeoutExpired:
        raise Stopped(f"{command[0]}: still running after {step_seconds():g} s; stopped")
    return done.stdout, done.returncode


def routines(source, runner):
    """The runner lists the routines SOURCE defines, in its order, a line
    each: the name, then a few words on what the routine does."""
    with open(source, encoding="utf-8") as f:
        defined = re.findall(r"^void\n([a-z_0-9]+)\(\)\n\{", f.read(), re.M)
    try:
        out, status = listing(wrapped(runner))
    except Stopped as e:
        return [str(e)]
    lines = [line.split(None, 1) for line in out.decode().splitlines()]
    names = [words[0] if words else "" for words in lines]
    bare = [words[0] for words in lines if len(words) == 1]
    if names != defined or status != 0:
        return [f"{source} defines {defined}",
                f"the runner lists {names}, exit status {status}"]
    if bare:
        return [f"the runner lists {', '.join(bare)} without saying what it does"]
    return []


def listings(readme_path, bindir):
    """The README's program table (the one headed "| Program | What it does |")
    holds the lines of the listing of ./run beside the README, name and words
    alike; each block marked "<!-- routines: PROGRAM -->" is the command
    "$ ./run PROGRAM-routine" and what that runner from bindir lists, byte for
    byte; and every runner in bindir has its block."""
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
    runners = sorted(name[:-len("-routine")] for name in os.listdir(bindir)
                     if name.endswith("-routine"))
    for program in runners:
        if program not in blocks:
            failures.append(f"{readme_path}: no routine list of {program}"
                            f" (<!-- routines: {program} -->)")
    for program, block in blocks.items():
        try:
            out, status = listing([os.path.join(bindir, program + "-routine")])
        except Stopped as e:
            failures.append(str(e))
            continue
        want = f"$ ./run {program}-routine\n".encode() + out
        failures += compare(f"the README's routines of {program} against"
                            f" {program}-routine's listing", want, block.encode())
        if status != 0:
            failures.append(f"{program}-routine: exit status {status}, expected 0")
    return failures


def split_command(argv):
    """ARGS -- COMMAND... into (ARGS, COMMAND); no "--" is a usage error."""
    if "--" not in argv:
        raise CaseError("usage: a command must follow --")
    split = argv.index("--")
    if split + 1 == len(argv):
        raise CaseError("usage: a command must follow --")
    return argv[:split], argv[split + 1:]


def main(argv):
    try:
        verb = argv[0] if argv else ""
        if verb == "list" and len(argv) >= 2:
            print("\n".join(list_files(argv[1:])))
            return 0
        if verb == "run" and len(argv) >= 4 and argv[1] == "--bin" and "--" not in argv:
            chosen = []
            for arg in argv[3:]:
                if arg.endswith(".cases"):
                    found = parse(arg)
                    chosen.append((found, [], bin_command(found, argv[2])))
                elif chosen:
                    chosen[-1][1].append(arg)
                else:
                    raise CaseError(f"usage: {arg!r} is not a cases file")
            failures = run_cases(chosen)
        elif verb == "run" and len(argv) >= 2:
            args, command = split_command(argv[1:])
            if not args:
                raise CaseError("usage: dialogue.py run CASES [NAME...] -- COMMAND...")
            failures = run_cases([(parse(args[0]), args[1:], command)])
        elif verb == "actual" and len(argv) >= 3:
            args, command = split_command(argv[1:])
            if len(args) != 2:
                raise CaseError("usage: dialogue.py actual CASES NAME -- COMMAND...")
            lines, status = actual(args[0], args[1], command)
            print("\n".join(lines))
            return status
        elif verb == "render" and len(argv) == 3:
            sys.stdout.write(terminal_view(load(argv[1], argv[2])))
            return 0
        elif verb == "readme" and len(argv) == 2:
            failures = readme(argv[1])
        elif verb == "listings" and len(argv) == 3:
            failures = listings(argv[1], argv[2])
        elif verb == "terminal" and len(argv) == 3:
            failures = terminal(argv[1], argv[2])
        elif verb == "replay" and len(argv) == 4 and argv[1] == "--bin":
            failures = replay(argv[3], argv[2])
        elif verb == "routines" and len(argv) >= 4 and argv[2] == "--":
            failures = routines(argv[1], argv[3:])
        else:
            sys.stderr.write(__doc__)
            return 2
    except CaseError as e:
        print(f"dialogue.py: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"dialogue.py: {e.filename or ''}: {e.strerror}", file=sys.stderr)
        return 2
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
