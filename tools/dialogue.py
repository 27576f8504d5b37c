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
      in  "13:15\n"
      out "Closest departure time is 12:47 p.m., arriving at  3:00 p.m."
      status 0

Texts are C string literals (\\n, \\t, \\\\, \\", \\0, \\xHH); a literal may be
followed by *N to repeat it N times, and a line that starts with blanks and a
literal continues the chunk above it. "env NAME=VALUE" adds a variable to the
program's environment (test builds use it). A missing "status" means 0; standard
output and standard error must hold exactly the "out" and "err" chunks, so an
absent chunk means nothing may be written there.

Each case runs three ways, and all three must give the same bytes (the
variable DIALOGUE_MODES may name fewer, and DIALOGUE_WRAPPER a command such as
valgrind to run the program under):
  pipes     all input written at once, stdout and stderr on their own pipes;
  one file  stdout and stderr sent to one file (as with >file 2>&1), which
            pins the order of the two streams;
  prompted  input typed through a pipe chunk by chunk, each chunk only after
            everything the transcript shows before it has appeared, so a
            prompt that is not flushed before its read fails the case.

Usage:
  dialogue.py run CASES NAME -- COMMAND...     run one case
  dialogue.py actual CASES NAME -- COMMAND...  print what COMMAND writes, as case lines
  dialogue.py render CASES NAME                print the case as a terminal shows it
  dialogue.py readme README                    check README sessions against their cases
  dialogue.py terminal README BINDIR           run README sessions in a terminal (tmux)
                                               and compare the screen with the README
  dialogue.py routines SOURCE -- RUNNER        check RUNNER lists every routine of SOURCE
  dialogue.py replay DIR -- COMMAND...         run COMMAND on each input kept in DIR
"""

import difflib
import os
import re
import selectors
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

WAIT_FOR_PROMPT = 10.0  # seconds to wait for output before typing the next chunk
RUN_LIMIT = 20.0        # seconds a program may take once its input is closed

ESCAPES = {"n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"', "0": b"\0", "r": b"\r"}
TERM = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*')


class CaseError(Exception):
    pass


class Case:
    def __init__(self, name, routine, line):
        self.name = name
        self.routine = routine
        self.line = line
        self.chunks = []        # (kind, bytes) with kind in "in", "out", "err"
        self.status = 0
        self.env = {}           # variables added to the program's environment

    def text(self, *kinds):
        return b"".join(data for kind, data in self.chunks if kind in kinds)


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
    """Return the cases of a file, in order, as a dict keyed by name."""
    cases = {}
    routine = None
    case = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            where = f"{path}:{number}"
            line = raw.rstrip("\n")
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            if line[0].isspace() and stripped.startswith('"'):
                if case is None or not case.chunks:
                    raise CaseError(f"{where}: continuation line with nothing to continue")
                kind, data = case.chunks[-1]
                case.chunks[-1] = (kind, data + parse_terms(stripped, where))
                continue
            word, _, rest = stripped.partition(" ")
            rest = rest.strip()
            if word == "routine" and case is None:
                routine = rest
            elif word == "program" and case is None:
                pass            # the build picks the executable
            elif word == "case":
                if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9_.-]*", rest):
                    raise CaseError(f"{where}: bad case name {rest!r}")
                if rest in cases:
                    raise CaseError(f"{where}: case {rest} given twice")
                case = cases[rest] = Case(rest, routine, number)
            elif case is None:
                raise CaseError(f"{where}: {word!r} before the first case")
            elif word in ("in", "out", "err"):
                case.chunks.append((word, parse_terms(rest, where)))
            elif word == "status":
                case.status = int(rest)
            elif word == "env" and "=" in rest:
                key, _, value = rest.partition("=")
                case.env[key] = value
            else:
                raise CaseError(f"{where}: unknown field {word!r}")
    return cases


def load(path, name):
    cases = parse(path)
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
    if expected == actual:
        return []
    diff = difflib.unified_diff(show(expected), show(actual), "expected", "actual",
                                lineterm="", n=2)
    return [f"{what} differs:"] + ["  " + line for line in diff]


def environment(case=None):
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    if case is not None:
        env.update(case.env)
    return env


def run_pipes(command, case):
    try:
        done = subprocess.run(command, input=case.text("in"), capture_output=True,
                              timeout=RUN_LIMIT, env=environment(case))
    except subprocess.TimeoutExpired:
        return None, None, None
    return done.stdout, done.stderr, done.returncode


def run_one_file(command, case):
    with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as both:
        stdin.write(case.text("in"))
        stdin.seek(0)
        try:
            status = subprocess.run(command, stdin=stdin, stdout=both, stderr=both,
                                    timeout=RUN_LIMIT, env=environment(case)).returncode
        except subprocess.TimeoutExpired:
            return None, None
        both.seek(0)
        return both.read(), status


def run_prompted(command, case):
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
        if not read(time.monotonic() + WAIT_FOR_PROMPT, seen):
            problems.append("waited %.0f s for this output before typing %s:"
                            % (WAIT_FOR_PROMPT, show(data)[0]))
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
    deadline = time.monotonic() + RUN_LIMIT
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


MODES = ("pipes", "one-file", "prompted")


def wrapped(command):
    """COMMAND under DIALOGUE_WRAPPER (such as valgrind), when that is set."""
    return shlex.split(os.environ.get("DIALOGUE_WRAPPER", "")) + command


def check(command, case):
    """Run a case every way DIALOGUE_MODES names (all three by default)."""
    failures = []
    exp_out, exp_err = case.text("out"), case.text("err")
    modes = os.environ.get("DIALOGUE_MODES", ",".join(MODES)).split(",")
    command = wrapped(command)

    def outcome(mode, out, err, status):
        if status is None:
            return [f"{mode}: still running {RUN_LIMIT:.0f} s after its input ended"]
        found = compare(f"{mode}: stdout", exp_out, out)
        found += compare(f"{mode}: stderr", exp_err, err)
        if status != case.status:
            found.append(f"{mode}: exit status {status}, expected {case.status}")
        return found

    if "pipes" in modes:
        failures += outcome("pipes", *run_pipes(command, case))
    if "one-file" in modes:
        both, status = run_one_file(command, case)
        if status is None:
            failures.append(f"one file: still running {RUN_LIMIT:.0f} s after its input ended")
        else:
            failures += compare("one file: stdout and stderr together",
                                case.text("out", "err"), both)
    if "prompted" in modes:
        out, err, status, problems = run_prompted(command, case)
        failures += ["prompted: " + p for p in problems]
        failures += outcome("prompted", out, err, status)
    return failures


def executable_of(cases_path, case):
    """What a case runs: [PROGRAM] or [PROGRAM-routine, ROUTINE], named after
    the directory at the top of its cases file's path."""
    program = os.path.normpath(cases_path).split(os.sep)[0]
    if case.routine:
        return [program + "-routine", case.routine]
    return [program]


def command_of(cases_path, case):
    """The command a reader types for a case: ./run PROGRAM or ./run PROGRAM-routine NAME."""
    return "./run " + " ".join(executable_of(cases_path, case))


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


def run_terminal(command, case, width=SCREEN_WIDTH, height=60):
    """Run a case in a real terminal (a tmux pane): type each input chunk once
    the screen shows everything before it, and return the final screen and
    the exit status."""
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
        # tmux adds its note once it has shown all the pane's output.
        poll(lambda: "Pane is dead (" in capture(), until)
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
            if not wait_for(want, time.monotonic() + WAIT_FOR_PROMPT):
                problems.append(f"waited {WAIT_FOR_PROMPT:.0f} s for the screen to show"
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
        wait_for_end(time.monotonic() + RUN_LIMIT)
        status = None
        if ended():
            with open(status_file) as f:
                status = int(f.read())
        return final_screen(time.monotonic() + WAIT_FOR_PROMPT), status, problems
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        shutil.rmtree(workdir, ignore_errors=True)


def terminal(readme_path, bindir):
    """Run every README session in a real terminal and compare the screen
    with the session as the README shows it."""
    failures = []
    for path, name, block in sessions(readme_path):
        case = load(os.path.join(os.path.dirname(os.path.abspath(readme_path)), path), name)
        name_and_args = executable_of(path, case)
        command = [os.path.join(bindir, name_and_args[0])] + name_and_args[1:]
        have, status, problems = run_terminal(command, case)
        want = screen_lines(block.split("\n", 1)[1], SCREEN_WIDTH)
        failures += [f"{path} {name}: {p}" for p in problems]
        failures += compare(f"terminal screen of {path} {name}",
                            "\n".join(want).encode(), "\n".join(have).encode())
        if status != case.status:
            failures.append(f"{path} {name}: exit status {status}, expected {case.status}")
    return failures


def sessions(readme_path):
    """The README's sample sessions: (cases file, case name, block text)."""
    with open(readme_path, encoding="utf-8") as f:
        text = f.read()
    marker = re.compile(r"<!-- session: (\S+) (\S+) -->\n```[a-z]*\n(.*?)```", re.S)
    return [m.groups() for m in marker.finditer(text)]


def readme(readme_path):
    root = os.path.dirname(os.path.abspath(readme_path))
    failures = []
    found = sessions(readme_path)
    for path, name, block in found:
        case = load(os.path.join(root, path), name)
        view = terminal_view(case)
        if not view.endswith("\n"):
            view += "\n"
        want = f"$ {command_of(path, case)}\n{view}"
        failures += compare(f"README session {path} {name}",
                            want.encode(), block.encode())
    if not found:
        failures.append("README holds no sessions")
    return failures


def replay(directory, command):
    """Run COMMAND on every input kept in DIRECTORY (a fuzzing corpus): each
    run must end by itself, with status 0 or 1 and no sanitizer report."""
    failures = []
    command = wrapped(command)
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        try:
            done = subprocess.run(command, input=data, capture_output=True,
                                  timeout=RUN_LIMIT, env=environment())
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: still running {RUN_LIMIT:.0f} s after its input ended")
            continue
        report = re.search(rb"runtime error|Sanitizer|==\d+==", done.stderr)
        if done.returncode not in (0, 1) or report:
            failures.append(f"{name}: exit status {done.returncode}")
            failures += ["  " + line for line in
                         done.stderr.decode("utf-8", "replace").splitlines()[:20]]
    return failures


def routines(source, runner):
    with open(source, encoding="utf-8") as f:
        defined = re.findall(r"^void\n([a-z_0-9]+)\(\)\n\{", f.read(), re.M)
    listed = subprocess.run(runner, capture_output=True, env=environment())
    names = listed.stdout.decode().split()
    if names != defined:
        return [f"{source} defines {defined}", f"the runner lists {names}"]
    return []


def main(argv):
    try:
        if len(argv) >= 2 and argv[0] in ("run", "actual") and "--" in argv:
            split = argv.index("--")
            path, name = argv[1:split]
            command = argv[split + 1:]
            case = load(path, name)
            if argv[0] == "actual":
                out, err, status = run_pipes(command, case)
                for kind, data in (("out", out), ("err", err)):
                    for i, line in enumerate(show(data) if data else []):
                        print(("  " + kind + " " if i == 0 else "      ") + line)
                print(f"  status {status}")
                return 0
            failures = check(command, case)
        elif len(argv) == 3 and argv[0] == "render":
            sys.stdout.write(terminal_view(load(argv[1], argv[2])))
            return 0
        elif len(argv) == 2 and argv[0] == "readme":
            failures = readme(argv[1])
        elif len(argv) == 3 and argv[0] == "terminal":
            failures = terminal(argv[1], argv[2])
        elif len(argv) >= 4 and argv[0] == "replay" and argv[2] == "--":
            failures = replay(argv[1], argv[3:])
        elif len(argv) >= 4 and argv[0] == "routines" and argv[2] == "--":
            failures = routines(argv[1], argv[3:])
        else:
            sys.stderr.write(__doc__)
            return 2
    except CaseError as e:
        print(f"dialogue.py: {e}", file=sys.stderr)
        return 2
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
