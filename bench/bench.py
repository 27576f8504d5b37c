#!/usr/bin/env python3
"""What each program costs, against the floor and against a peer.

Builds the workspace with the default preset, then prints three tables:

  dialogues     for each program, one dialogue from its main.cases run on the
                case's input: the instructions it executes (valgrind's
                callgrind, which counts the same on a busy machine as on an
                idle one) and its peak resident memory, beside those of an
                empty C program built here with cc (the floor);
  streams       rpncalc on long streams of expressions, the typed lines of
                its own dialogue over and over, beside dc on the same
                expressions: wall time per expression at two stream lengths
                with output to /dev/null, at the shorter one with output into a
                pipe, and rpncalc's instructions per expression at both
                lengths, whose ratio shows that its cost grows linearly with
                the stream;
  first-prompt  how soon rpncalc's page and the largest page of the wasm32
                site show their first prompt in headless chromium, and how
                soon rpncalc's page then shows each key typed (the worst and
                the median of its keys, from the keydown to the frame that
                shows it), and how long its page takes to mark the read of
                each prompt in its source (the lookup in the source map's
                table, and all of it), as the site's test
                tests/web/first-prompt.test.mjs measures them (the best of
                several runs); skipped when the site is not built.

Every program, the floor and dc run with an environment of LC_ALL=C alone, so
that the figures do not depend on the caller's variables (the C library's
start-up reads each of them).

Each figure stands beside its target, marked "ok" or "MISSED". This is a
benchmark, not a test: it exits 0 whatever the figures are, and fails (status
2) only when it cannot measure: no build, no valgrind, no dc, a dialogue it
cannot make a stream of, or a run that has not ended within its limit (the
*_SECONDS below), which is stopped, with whatever it started, and named.

Usage (from anywhere in the tree; about a minute, build included):

  python3 bench/bench.py [--small] [--bin DIR] [--web SETTINGS] [PART...]

PART is dialogues, streams or first-prompt (all three when none is named).
--small measures the least that shows every figure: short streams, one run
of each (its timings say little). --bin DIR measures the programs already
built in DIR, and neither builds nor installs anything. --web SETTINGS names
the settings file of the wasm32 build (build/wasm32/web-settings.json by
default). Without --bin, valgrind and dc (and cmake, g++ and cc) are
installed with apt-get when missing.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from driver import readme, workspace  # noqa: E402  (the README's sessions; programs.txt)
from driver.cases import CaseError, parse  # noqa: E402  (the one reader of cases files)

BUILD = os.path.join(ROOT, "build", "default")
WEB_SETTINGS = os.path.join(ROOT, "build", "wasm32", "web-settings.json")
FIRST_PROMPT_TEST = os.path.join(ROOT, "tests", "web", "first-prompt.test.mjs")
PARTS = ("dialogues", "streams", "first-prompt")


MAX_INSTRUCTIONS_RATIO = 1.25   # a dialogue against the floor's instructions
MAX_EXTRA_PEAK_KIB = 1024       # a dialogue's peak resident memory above the floor's
MIN_SPEEDUP = 10.0              # dc's time per expression over rpncalc's
MAX_GROWTH = 1.05               # instructions per expression, long stream over short one
MAX_FIRST_PROMPT_MS = 500       # a page's first prompt, from the start of its navigation
MAX_ECHO_MS = 1000 / 60         # a key's echo, from its keydown: one frame at 60 Hz
MAX_LOOKUP_MS = 1               # the place of a read found in the source map's table


class Size:
    """How much is measured: the stream lengths, and of how many runs each
    figure is the best (time) or the largest (peak memory)."""

    def __init__(self, lengths, time_runs, memory_runs, prompt_runs):
        self.lengths = lengths
        self.time_runs = time_runs      # {command: (runs at each length)}
        self.memory_runs = memory_runs
        self.prompt_runs = prompt_runs


FULL = Size((30_000, 300_000), {"rpncalc": (15, 11), "dc": (7, 3)}, 5, 5)
SMALL = Size((300, 3_000), {"rpncalc": (1, 1), "dc": (1, 1)}, 1, 1)
PIPE = "-"                      # measure's name for a pipe it reads itself

# Seconds each kind of run may take before it is stopped and the benchmark
# ends with an error that names it: far above what it takes here (in
# brackets), so that only a run that hangs reaches its limit.
INSTALL_SECONDS = 900           # apt-get update, or its install (half a minute)
BUILD_SECONDS = 1800            # configure, or build (20 s from scratch)
COMPILE_SECONDS = 120           # cc, one helper (0.1 s)
RUN_SECONDS = 120               # a dialogue, or a stream run once (0.3 s)
COUNT_SECONDS = 900             # callgrind, one run (5 s on the longer stream)
TIME_SECONDS = 900              # measure, all its runs of one command (8 s)
PROMPT_SECONDS = 300            # node, one run of the first prompt's test (2.5 s)

TOOLS = [("cmake", "cmake"), ("g++", "g++"), ("cc", "gcc"), ("valgrind", "valgrind"),
         ("dc", "dc")]

# Where the programs are and where the helpers and inputs go: set by main().
BIN = os.path.join(BUILD, "bin")
WORK = os.path.join(BUILD, "bench")


def note(text):
    print(text, file=sys.stderr, flush=True)


def fail(text):
    note(f"bench: {text}")
    sys.exit(2)


def environment():
    return {"LC_ALL": "C"}


def run(command, seconds, input=None, capture=False, **options):
    """subprocess.run(COMMAND, ...), bounded: when it has not ended after
    SECONDS, it is killed with whatever it started (its own process group)
    and the benchmark fails, naming it. Given INPUT (bytes) it is what the
    command reads; with CAPTURE, its output is kept as bytes."""
    if input is not None:
        options["stdin"] = subprocess.PIPE
    if capture:
        options.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with subprocess.Popen(command, start_new_session=True, **options) as proc:
        try:
            out, err = proc.communicate(input, timeout=seconds)
        except subprocess.TimeoutExpired:
            stop(proc)
            fail(f"{' '.join(command)}: still running after {seconds} s; stopped")
        except BaseException:       # Ctrl-C as well: nothing is left running
            stop(proc)
            raise
    return subprocess.CompletedProcess(command, proc.returncode, out, err)


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.communicate()


def install_missing_tools():
    missing = [package for command, package in TOOLS if shutil.which(command) is None]
    if not missing:
        return
    if shutil.which("apt-get") is None:
        fail(f"missing {' '.join(missing)} and no apt-get to install them with")
    note(f"installing {' '.join(missing)} with apt-get")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for step in (["apt-get", "update", "-q"],
                 ["apt-get", "install", "-y", "-q"] + missing):
        if run(step, INSTALL_SECONDS, env=env, stdout=subprocess.DEVNULL).returncode != 0:
            fail(f"could not install {' '.join(missing)}: {' '.join(step)} failed")


def build():
    """The default preset's build; if another program fails to build, the
    programs that do build are still measured."""
    os.makedirs(BUILD, exist_ok=True)
    jobs = str(os.cpu_count() or 2)
    log_path = os.path.join(BUILD, "bench-build.log")
    note(f"building with the default preset (log: {os.path.relpath(log_path, ROOT)})")
    with open(log_path, "w") as log:
        def cmake(*args):
            return run(["cmake"] + list(args), BUILD_SECONDS, cwd=ROOT, stdout=log,
                       stderr=subprocess.STDOUT).returncode == 0
        if not cmake("--preset", "default"):
            fail(f"cmake --preset default failed; see {log_path}")
        if cmake("--build", "--preset", "default", "-j", jobs):
            return []
        broken = []
        for program in programs():
            if not cmake("--build", "--preset", "default", "-j", jobs, "--target", program):
                broken.append(program)
        return broken


def compile_helpers():
    os.makedirs(WORK, exist_ok=True)
    for name in ("empty", "measure"):
        source = os.path.join(ROOT, "bench", name + ".c")
        done = run(["cc", "-O2", "-o", os.path.join(WORK, name), source],
                   COMPILE_SECONDS, capture=True)
        if done.returncode != 0:
            fail(f"cc could not build {source}:\n{done.stderr.decode(errors='replace')}")
    return os.path.join(WORK, "empty")


def write(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def instructions(command, input_path, more_environment=None):
    """Instructions executed by one run, dynamic loader and start-up included."""
    log = os.path.join(WORK, "callgrind.log")
    with open(input_path, "rb") as stdin:
        run([shutil.which("valgrind"), "--tool=callgrind", "--callgrind-out-file=/dev/null",
             "--log-file=" + log] + command, COUNT_SECONDS,
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(environment(), **(more_environment or {})))
    with open(log) as f:
        found = re.search(r"Collected : (\d+)", f.read())
    if not found:
        fail(f"callgrind counted nothing for {command[0]}; see {log}")
    return int(found.group(1))


def measure(command, input_path, runs, output="/dev/null"):
    """Best wall time (ns) and largest peak resident memory (KiB) of several
    runs, and the exit status of the last run."""
    done = run([os.path.join(WORK, "measure"), str(runs), input_path, output] + command,
               TIME_SECONDS, capture=True, env=environment())
    if done.returncode != 0:
        fail(f"could not run {command[0]}: {done.stderr.decode(errors='replace').strip()}")
    best_ns, peak_kib, status = (int(x) for x in done.stdout.split())
    return best_ns, peak_kib, status


def mark(held):
    return "ok" if held else "MISSED"


# Dialogues

def require_tools(commands):
    """With --bin nothing is installed: a tool missing is an error."""
    missing = [command for command in commands if shutil.which(command) is None]
    if missing:
        packages = [package for command, package in TOOLS if command in missing]
        fail(f"no {', '.join(missing)} on the path (Debian: apt-get install"
             f" {' '.join(packages)})")


# Dialogues

def programs():
    """The programs of programs.txt, in its order."""
    return [program.name for program in workspace.programs()]


def sessions():
    """The case of each program's README sample session, {program: case}:
    the first session of its main.cases."""
    shown = {}
    for path, name, _ in readme.sessions(os.path.join(ROOT, "README.md")):
        program = path.split("/")[0]
        if path == f"{program}/tests/main.cases":
            shown.setdefault(program, name)
    return shown


def typical_case(program, shown):
    """A program's typical dialogue: its README sample session where there
    is one (SHOWN, from sessions()), otherwise the first case of its
    main.cases. (name, case, None), or (name, None, why there is none)."""
    cases_path = os.path.join(ROOT, program, "tests", "main.cases")
    name = shown.get(program, "")
    if not os.path.exists(cases_path):
        return name, None, "no tests/main.cases yet"
    try:
        cases = parse(cases_path).cases
    except CaseError as e:
        return name, None, str(e)
    name = name or next(iter(cases), "")
    if name not in cases:
        return name, None, f"no case {name} in main.cases"
    return name, cases[name], None


def dialogue_rows(floor, broken, size):
    """One typical dialogue per program (typical_case)."""
    empty = write("empty.in", b"")
    floor_instructions = instructions([floor], empty)
    _, floor_peak, _ = measure([floor], empty, size.memory_runs)
    shown = sessions()
    rows = []
    for program in programs():
        binary = os.path.join(BIN, program)
        name, case, skip = typical_case(program, shown)
        if program in broken:
            skip = "does not build yet"
        elif skip is None and not os.access(binary, os.X_OK):
            skip = "not built"
        if skip:
            rows.append((program, name, f"skipped: {skip}"))
            continue
        note(f"measuring {program} {name}")
        input_path = write(program + ".in", case.text("in"))
        ran = run([binary], RUN_SECONDS, input=case.text("in"), capture=True,
                  env=environment())
        same = (ran.stdout == case.text("out") and ran.stderr == case.text("err")
                and ran.returncode == case.exit_status())
        count = instructions([binary], input_path)
        _, peak, _ = measure([binary], input_path, size.memory_runs)
        rows.append((program, name, (count, peak, same)))
    return floor_instructions, floor_peak, rows


def preload_cost(floor):
    """What one more preloaded library costs the floor: about what valgrind's
    own preloaded library adds to every count."""
    source = write("nothing.c", b"int bench_nothing;\n")
    library = os.path.join(WORK, "nothing.so")
    done = run(["cc", "-O2", "-shared", "-fPIC", "-o", library, source],
               COMPILE_SECONDS, capture=True)
    if done.returncode != 0:
        fail(f"cc could not build {library}:\n{done.stderr.decode(errors='replace')}")
    empty = os.path.join(WORK, "empty.in")
    return (instructions([floor], empty, {"LD_PRELOAD": library})
            - instructions([floor], empty))


def dialogue_table(floor_instructions, floor_peak, preload, rows, size):
    lines = [
        "Dialogues: one case of each program's main.cases, against an empty C program",
        "(instructions counted by callgrind; peak resident memory the largest of "
        + (f"{size.memory_runs} runs)" if size.memory_runs > 1 else "1 run)"),
        "",
        f"{'program':<12}{'case':<30}{'instructions':>12}{'+ floor':>9}{'x floor':>9}"
        f"  {'target':<15}{'peak KiB':>9}{'+ floor':>8}  target",
        f"{'(floor)':<12}{'empty C program':<30}{floor_instructions:>12,}{0:>+9,}"
        f"{1:>9.3f}  {'':<15}{floor_peak:>9,}{0:>+8,}",
    ]
    missed = []
    worst = None
    for program, name, result in rows:
        if isinstance(result, str):
            lines.append(f"{program:<12}{name:<30}{result}")
            continue
        count, peak, same = result
        ratio = count / floor_instructions
        extra = peak - floor_peak
        ok_count = ratio <= MAX_INSTRUCTIONS_RATIO
        ok_peak = extra <= MAX_EXTRA_PEAK_KIB
        missed += [f"{program} instructions"] * (not ok_count)
        missed += [f"{program} peak memory"] * (not ok_peak)
        bare = (count - preload) / (floor_instructions - preload)
        if worst is None or bare > worst[0]:
            worst = (bare, program)
        line = (f"{program:<12}{name:<30}{count:>12,}{count - floor_instructions:>+9,}"
                f"{ratio:>9.3f}  {'<= %.2f ' % MAX_INSTRUCTIONS_RATIO + mark(ok_count):<15}"
                f"{peak:>9,}{extra:>+8,}  {'<= +%d ' % MAX_EXTRA_PEAK_KIB + mark(ok_peak)}")
        if not same:
            line += "  (its output differs from the case)"
        lines.append(line)
    if worst is not None:
        lines += [
            "",
            "Every count includes valgrind's own preloaded library, in the floor as in the",
            f"programs; one more empty library preloaded into the floor costs {preload:,}"
            " instructions.",
            f"Less that much, the largest ratio would be {worst[0]:.3f} ({worst[1]}).",
        ]
    return lines, missed


# Streams

STREAMABLE = re.compile(rb"[0-9 +*/=\n-]*q\n?")


class Stream:
    """rpncalc's typical dialogue (typical_case) made a stream: its typed
    lines over and over, each time but the last with its q (which ends the
    program) typed as = (which prints the value and asks again), so that
    rpncalc prints the case's output over and over; and the same expressions
    for dc, each = and q typed as p, which prints the value dc computed."""

    def __init__(self, name, case):
        typed = case.text("in")
        out = case.text("out")
        self.name = name
        if (case.exit_status() != 0 or case.text("err") or not STREAMABLE.fullmatch(typed)
                or re.search(rb"[0-9][0-9]", typed)):
            # dc reads 12 as twelve, rpncalc as 1 and 2, and anything but
            # digits, blanks and operators differently.
            fail(f"rpncalc's case {name} makes no stream: its input must be single digits,"
                 " blanks and operators, each expression ended by =, the last by q,"
                 " and it must end with status 0 and nothing on standard error")
        self.typed = typed[:typed.rindex(b"q")] + b"=" + typed[typed.rindex(b"q") + 1:]
        self.per_pass = self.typed.count(b"=")
        # The values rpncalc prints, each the last word of one of its lines,
        # are what dc prints for the same expressions.
        self.values = [line.split()[-1] for line in out.split(b"\n")[:-1] if line.split()]
        if not out.endswith(b"\n") or len(self.values) != self.per_pass or \
                not all(re.fullmatch(rb"-?[0-9]+", value) for value in self.values):
            fail(f"rpncalc's case {name} makes no stream: its output must be a line for"
                 " each expression, ended by the value")
        self.out = out

    def passes(self, count):
        """How many times the case is typed for a stream of about COUNT expressions."""
        return max(1, count // self.per_pass)

    def inputs(self, count):
        """rpncalc's input, dc's input, and what each must print."""
        passes = self.passes(count)
        rpn = self.typed * passes
        end = rpn.rindex(b"=")
        rpn = rpn[:end] + b"q" + rpn[end + 1:]
        dc = self.typed.replace(b"=", b"p") * passes
        return rpn, dc, self.out * passes, b"".join(v + b"\n" for v in self.values) * passes


def stream_figures(size):
    """The stream made of rpncalc's typical dialogue, and rows of (expressions,
    output, rpncalc ns, dc ns, rpncalc instructions or None, whether both
    printed every value right); no rows when rpncalc is not built."""
    rpncalc = os.path.join(BIN, "rpncalc")
    dc = shutil.which("dc")
    name, case, skip = typical_case("rpncalc", sessions())
    if skip:
        fail(f"rpncalc's streams: {skip}")
    stream = Stream(name, case)
    if not os.access(rpncalc, os.X_OK):
        return stream, None
    rows = []
    for index, wanted in enumerate(size.lengths):
        length = stream.passes(wanted) * stream.per_pass
        rpn_in, dc_in, rpn_out, dc_out = stream.inputs(wanted)
        rpn_path = write(f"rpncalc-{length}.in", rpn_in)
        dc_path = write(f"dc-{length}.in", dc_in)
        outputs = ["/dev/null"]
        right = True
        if index == 0:
            outputs.append(PIPE)
            # Both must compute every value, or the times mean nothing.
            got_rpn = run([rpncalc], RUN_SECONDS, input=rpn_in, capture=True,
                          env=environment())
            got_dc = run([dc], RUN_SECONDS, input=dc_in, capture=True, env=environment())
            right = (got_rpn.stdout == rpn_out and got_rpn.returncode == 0
                     and got_dc.stdout == dc_out and got_dc.returncode == 0)
        note(f"counting rpncalc's instructions on {length:,} expressions")
        count = instructions([rpncalc], rpn_path)
        for output in outputs:
            note(f"timing rpncalc and dc on {length:,} expressions, "
                 f"output {'into a pipe' if output == PIPE else 'to ' + output}")
            rpn_ns, _, rpn_status = measure([rpncalc], rpn_path,
                                            size.time_runs["rpncalc"][index], output)
            dc_ns, _, dc_status = measure([dc], dc_path, size.time_runs["dc"][index], output)
            rows.append((length, output, rpn_ns, dc_ns, count if output != PIPE else None,
                         right and rpn_status == 0 and dc_status == 0))
    return stream, rows


def stream_table(stream, rows, size):
    runs = ", ".join(f"{size.time_runs['rpncalc'][i]} and {size.time_runs['dc'][i]} at {n:,}"
                     for i, n in enumerate(r[0] for r in rows if r[1] != PIPE))
    lines = [
        f"Streams: rpncalc typing the lines of its case {stream.name} over and over",
        "(its q typed as = but at the end, prompts included) against dc typing the same",
        "expressions (p for = and q); wall time of whole runs, input read from a file;",
        f"the best of several runs of rpncalc and of dc: {runs}",
        "",
        f"{'expressions':>11}  {'output':<10}{'rpncalc us/expr':>16}{'dc us/expr':>12}"
        f"{'dc/rpncalc':>12}  {'target':<11}{'rpncalc instr/expr':>20}",
    ]
    missed = []
    for length, output, rpn_ns, dc_ns, count, right in rows:
        speedup = dc_ns / rpn_ns
        ok = speedup >= MIN_SPEEDUP and right
        missed += [f"rpncalc against dc at {length:,}, "
                   f"{'pipe' if output == PIPE else output}"] * (not ok)
        shown = f"{count / length:,.0f}" if count is not None else "(as above)"
        line = (f"{length:>11,}  {'pipe' if output == PIPE else output:<10}"
                f"{rpn_ns / length / 1000:>16.3f}{dc_ns / length / 1000:>12.2f}"
                f"{speedup:>11.1f}x  {'>= %d ' % MIN_SPEEDUP + mark(ok):<11}{shown:>20}")
        if not right:
            line += "  (a value or an exit status is wrong)"
        lines.append(line)
    short, full = [r for r in rows if r[1] != PIPE]
    time_growth = (full[2] / full[0]) / (short[2] / short[0])
    count_growth = (full[4] / full[0]) / (short[4] / short[0])
    ok_count = count_growth <= MAX_GROWTH
    missed += ["rpncalc's growth in instructions"] * (not ok_count)
    lines += [
        "",
        f"rpncalc's cost per expression at {full[0]:,} over that at {short[0]:,}:",
        f"  instructions {count_growth:.3f} (target <= {MAX_GROWTH:.2f} {mark(ok_count)})",
        f"  time         {time_growth:.3f} (to /dev/null; wall time is only as steady as the machine)",
    ]
    return lines, missed


# The first prompt of the site's pages

def first_prompt_figures(settings_path, size):
    """({page: the best of its times to the first prompt, in ms},
    {page: (worst, median) of its keys' echoes in the run whose worst is the
    least, in ms}, {page: (lookup, all) the worst time of the mark of a read
    in the run whose lookup is the least: its lookup in the source map's
    table, and the lookup, the mark and the words together, in ms}), from
    runs of the site's own test of them, which prints each on a line of its
    own; or the reason there are none."""
    if not os.path.exists(settings_path):
        return (f"the wasm32 site is not built (no {settings_path}:"
                " cmake --preset wasm32, then cmake --build --preset wasm32)")
    with open(settings_path, encoding="utf-8") as f:
        chromium = json.load(f).get("chromium")
    node = shutil.which("node") or shutil.which("nodejs")
    if node is None or not chromium:
        return f"no {'node' if node is None else 'chromium'}"
    best, echoes, marks = {}, {}, {}
    for _ in range(size.prompt_runs):
        note("loading the pages of the first prompt's test in chromium, and typing into one")
        done = run([node, "--test", "--test-reporter=tap", FIRST_PROMPT_TEST], PROMPT_SECONDS,
                   capture=True, cwd=ROOT, env=dict(os.environ, WEB_SETTINGS=settings_path))
        out = done.stdout.decode("utf-8", "replace")
        found = re.search(r"^# the first prompt, from the start of the navigation: (.*)$",
                          out, re.M)
        times = re.findall(r"(\S+) ([0-9.]+) ms", found.group(1)) if found else []
        found = re.search(r"^# the echo of a key, from its keydown to the frame that shows it:"
                          r" (.*)$", out, re.M)
        echoed = re.findall(r"(\S+) worst ([0-9.]+) ms, median ([0-9.]+) ms",
                            found.group(1)) if found else []
        marked = re.search(r"^# the mark of a read: (\S+) lookup ([0-9.]+) ms, marked and said"
                           r" ([0-9.]+) ms", out, re.M)
        if marked and (marked.group(1) not in marks
                       or float(marked.group(2)) < marks[marked.group(1)][0]):
            marks[marked.group(1)] = (float(marked.group(2)), float(marked.group(3)))
        if done.returncode != 0 or not times or not echoed or not marked:
            fail(f"{os.path.relpath(FIRST_PROMPT_TEST, ROOT)} gave no times (exit status"
                 f" {done.returncode}):\n{out}{done.stderr.decode('utf-8', 'replace')}")
        for page, ms in times:
            best[page] = min(best.get(page, float("inf")), float(ms))
        for page, worst, median in echoed:
            if page not in echoes or float(worst) < echoes[page][0]:
                echoes[page] = (float(worst), float(median))
    return best, echoes, marks


def first_prompt_table(figures, size):
    runs = f"{size.prompt_runs} runs" if size.prompt_runs > 1 else "1 run"
    lines = ["First prompt: rpncalc's page and the largest, loaded in headless chromium as for",
             "the first time, from the start of the navigation until the program waits;",
             "then keys typed one at a time into rpncalc's page, each from its keydown",
             "until the frame that shows it (the worst and the median of its keys);",
             "and the mark of the read of each prompt in its source pane, the worst of a",
             "run (its lookup in the source map's table, and the lookup, mark and words)",
             f"(the best of {runs} of {os.path.relpath(FIRST_PROMPT_TEST, ROOT)})"]
    if isinstance(figures, str):
        return lines + ["", f"skipped: {figures}"], []
    prompts, echoes, marks = figures
    lines += ["", f"{'page':<20}{'ms':>6}  target"]
    missed = []
    for page, ms in prompts.items():
        ok = ms < MAX_FIRST_PROMPT_MS
        missed += [f"{page}'s first prompt"] * (not ok)
        lines.append(f"{page:<20}{ms:>6.0f}  < {MAX_FIRST_PROMPT_MS} {mark(ok)}")
    lines += ["", f"{'echo':<20}{'worst ms':>9}{'median ms':>11}  target"]
    for page, (worst, median) in echoes.items():
        ok = worst < MAX_ECHO_MS
        missed += [f"{page}'s echo"] * (not ok)
        lines.append(f"{page:<20}{worst:>9.1f}{median:>11.1f}  < {MAX_ECHO_MS:.1f} {mark(ok)}")
    lines += ["", f"{'mark of a read':<20}{'lookup ms':>9}{'all ms':>11}  target"]
    for page, (lookup, whole) in marks.items():
        ok = lookup < MAX_LOOKUP_MS
        missed += [f"{page}'s lookup"] * (not ok)
        lines.append(f"{page:<20}{lookup:>9.2f}{whole:>11.2f}  < {MAX_LOOKUP_MS} {mark(ok)}")
    return lines, missed


def arguments(argv):
    parser = argparse.ArgumentParser(prog="bench.py", description=__doc__.split("\n")[0])
    parser.add_argument("--small", action="store_true",
                        help="the least that shows every figure: short streams, one run each")
    parser.add_argument("--bin", metavar="DIR",
                        help="the programs already built there: no build, no installs")
    parser.add_argument("--web", metavar="SETTINGS",
                        help="the wasm32 build's settings file (default"
                             f" {os.path.relpath(WEB_SETTINGS, ROOT)}; given, a first"
                             " prompt it cannot measure is an error)")
    parser.add_argument("parts", nargs="*", metavar="PART",
                        help=f"{', '.join(PARTS)} (default: all)")
    args = parser.parse_args(argv)
    unknown = [part for part in args.parts if part not in PARTS]
    if unknown:
        parser.error(f"no part named {', '.join(unknown)}; the parts: {', '.join(PARTS)}")
    args.parts = [part for part in PARTS if part in args.parts] or list(PARTS)
    return args


def main(argv):
    global BIN, WORK
    args = arguments(argv)
    size = SMALL if args.small else FULL
    native = [part for part in args.parts if part != "first-prompt"]
    broken = []
    scratch = None
    if native:
        if args.bin:
            BIN = os.path.abspath(args.bin)
            require_tools(["cc", "valgrind"] + ["dc"] * ("streams" in native))
            absent = [program for program in programs()
                      if not os.access(os.path.join(BIN, program), os.X_OK)]
            if absent:
                fail(f"{args.bin} holds no {', '.join(absent)}: build them first")
            WORK = scratch = tempfile.mkdtemp(prefix="bench-")
        else:
            install_missing_tools()
            broken = build()
    try:
        out, missed = [], []
        if native:
            floor = compile_helpers()
        if "dialogues" in args.parts:
            floor_instructions, floor_peak, rows = dialogue_rows(floor, broken, size)
            lines, found = dialogue_table(floor_instructions, floor_peak, preload_cost(floor),
                                          rows, size)
            out += [""] + lines
            missed += found
        if "streams" in args.parts:
            stream, figures = stream_figures(size)
            if figures is None:
                out += ["", "Streams: skipped, rpncalc is not built"]
            else:
                lines, found = stream_table(stream, figures, size)
                out += [""] + lines
                missed += found
        if "first-prompt" in args.parts:
            figures = first_prompt_figures(args.web or WEB_SETTINGS, size)
            if args.web and isinstance(figures, str):
                fail(f"cannot measure the first prompt: {figures}")
            lines, found = first_prompt_table(figures, size)
            out += [""] + lines
            missed += found
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    out += ["", "Targets missed: " + "; ".join(missed) + "." if missed
            else "Every target holds."]
    print("\n".join(out[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
