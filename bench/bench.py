#!/usr/bin/env python3
"""What each program costs, against the floor and against a peer.

Builds the workspace with the default preset, then prints two tables:

  dialogues  for each program, one dialogue from its main.cases run on the
             case's input: the instructions it executes (valgrind's callgrind,
             which counts the same on a busy machine as on an idle one) and its
             peak resident memory, beside those of an empty C program built
             here with cc (the floor);
  streams    rpncalc on generated streams of expressions of three digits and
             two operators, beside dc on the same expressions: wall time per
             expression at two stream lengths with output to /dev/null, at the
             shorter one with output into a pipe, and rpncalc's instructions
             per expression at both lengths, whose ratio shows that its cost
             grows linearly with the stream.

Every program, the floor and dc run with an environment of LC_ALL=C alone, so
that the figures do not depend on the caller's variables (the C library's
start-up reads each of them).

Each figure stands beside its target, marked "ok" or "MISSED". This is a
benchmark, not a test: it exits 0 whatever the figures are, and fails (status
2) only when it cannot measure: no build, no valgrind, no dc, or a run that
has not ended within its limit (the *_SECONDS below), which is stopped, with
whatever it started, and named.

Usage (from anywhere in the tree; about a minute, build included):

  python3 bench/bench.py

valgrind and dc (and cmake, g++ and cc) are installed with apt-get when missing.
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import dialogue  # noqa: E402  (the cases-file parser of the dialogue tests)
from driver import workspace  # noqa: E402  (programs.txt, the list of the programs)

BUILD = os.path.join(ROOT, "build", "default")
BIN = os.path.join(BUILD, "bin")
WORK = os.path.join(BUILD, "bench")


MAX_INSTRUCTIONS_RATIO = 1.25   # a dialogue against the floor's instructions
MAX_EXTRA_PEAK_KIB = 1024       # a dialogue's peak resident memory above the floor's
MIN_SPEEDUP = 10.0              # dc's time per expression over rpncalc's
MAX_GROWTH = 1.05               # instructions per expression, long stream over short one

STREAM_LENGTHS = (30_000, 300_000)
MEMORY_RUNS = 5                 # peak memory: the largest of these runs
TIME_RUNS = {"rpncalc": (15, 11), "dc": (7, 3)}  # best of, per stream length
PIPE = "-"                      # measure's name for a pipe it reads itself
SEED = 20240229                 # the streams are the same on every run

# Seconds each kind of run may take before it is stopped and the benchmark
# ends with an error that names it: far above what it takes here (in
# brackets), so that only a run that hangs reaches its limit.
INSTALL_SECONDS = 900           # apt-get update, or its install (half a minute)
BUILD_SECONDS = 1800            # configure, or build (20 s from scratch)
COMPILE_SECONDS = 120           # cc, one helper (0.1 s)
RUN_SECONDS = 120               # a dialogue, or a stream run once (0.3 s)
COUNT_SECONDS = 900             # callgrind, one run (5 s on the longer stream)
TIME_SECONDS = 900              # measure, all its runs of one command (8 s)

OPERATORS = "+-*/"
TOOLS = [("cmake", "cmake"), ("g++", "g++"), ("cc", "gcc"), ("valgrind", "valgrind"),
         ("dc", "dc")]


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

def programs():
    """The programs of programs.txt, in its order."""
    return [program.name for program in workspace.programs()]


def sessions():
    """The case of each program's README sample session, {program: case}:
    the first session of its main.cases."""
    shown = {}
    for path, name, _ in dialogue.readme.sessions(os.path.join(ROOT, "README.md")):
        program = path.split("/")[0]
        if path == f"{program}/tests/main.cases":
            shown.setdefault(program, name)
    return shown


def dialogue_rows(floor, broken):
    """One typical dialogue per program: its README sample session where
    there is one, otherwise the first case of its main.cases."""
    empty = write("empty.in", b"")
    floor_instructions = instructions([floor], empty)
    _, floor_peak, _ = measure([floor], empty, MEMORY_RUNS)
    shown = sessions()
    rows = []
    for program in programs():
        cases_path = os.path.join(ROOT, program, "tests", "main.cases")
        binary = os.path.join(BIN, program)
        name = shown.get(program, "")
        skip = None
        if program in broken:
            skip = "skipped: does not build yet"
        elif not os.path.exists(cases_path):
            skip = "skipped: no tests/main.cases yet"
        elif not os.access(binary, os.X_OK):
            skip = "skipped: not built"
        else:
            try:
                cases = dialogue.parse(cases_path).cases
            except dialogue.CaseError as e:
                cases, skip = {}, f"skipped: {e}"
            name = name or next(iter(cases), "")
            case = cases.get(name)
            if case is None and skip is None:
                skip = (f"skipped: no case {name} in main.cases" if name
                        else "skipped: no case in main.cases yet")
        if skip:
            rows.append((program, name, skip))
            continue
        note(f"measuring {program} {name}")
        input_path = write(program + ".in", case.text("in"))
        ran = run([binary], RUN_SECONDS, input=case.text("in"), capture=True,
                  env=environment())
        same = (ran.stdout == case.text("out") and ran.stderr == case.text("err")
                and ran.returncode == case.exit_status())
        count = instructions([binary], input_path)
        _, peak, _ = measure([binary], input_path, MEMORY_RUNS)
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


def dialogue_table(floor_instructions, floor_peak, preload, rows):
    lines = [
        "Dialogues: one case of each program's main.cases, against an empty C program",
        f"(instructions counted by callgrind; peak resident memory the largest of "
        f"{MEMORY_RUNS} runs)",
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
            lines.append(f"{program:<12}{result}")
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

def expressions(count):
    """Triples of digits and pairs of operators, a b c op1 op2 = a op2 (b op1 c),
    with no division by zero (rpncalc stops there) and their values as C
    computes them (quotients truncated toward zero)."""
    rng = random.Random(SEED)
    result = []
    while len(result) < count:
        a, b, c = rng.randrange(10), rng.randrange(10), rng.randrange(10)
        op1, op2 = rng.choice(OPERATORS), rng.choice(OPERATORS)
        if op1 == "/" and c == 0:
            continue
        inner = apply(op1, b, c)
        if op2 == "/" and inner == 0:
            continue
        result.append((a, b, c, op1, op2, apply(op2, a, inner)))
    return result


def apply(op, x, y):
    if op == "+":
        return x + y
    if op == "-":
        return x - y
    if op == "*":
        return x * y
    quotient = abs(x) // abs(y)
    return quotient if (x < 0) == (y < 0) else -quotient


def streams(exprs):
    """rpncalc's input (each expression ended by =, the last by q), dc's
    input (each ended by p), and what each must print."""
    rpn = "".join(f"{a} {b} {c} {o1} {o2} =\n" for a, b, c, o1, o2, _ in exprs[:-1])
    a, b, c, o1, o2, _ = exprs[-1]
    rpn += f"{a} {b} {c} {o1} {o2} q\n"
    dc = "".join(f"{a} {b} {c} {o1} {o2} p\n" for a, b, c, o1, o2, _ in exprs)
    rpn_out = "".join(f"Enter an RPN expression: Value of expression: {v}\n"
                      for *_, v in exprs)
    dc_out = "".join(f"{v}\n" for *_, v in exprs)
    return rpn.encode(), dc.encode(), rpn_out.encode(), dc_out.encode()


def stream_figures():
    """Rows of (length, output, rpncalc ns, dc ns, rpncalc instructions or
    None, whether both printed every value right)."""
    rpncalc = os.path.join(BIN, "rpncalc")
    dc = shutil.which("dc")
    if not os.access(rpncalc, os.X_OK):
        return None
    every = expressions(max(STREAM_LENGTHS))
    rows = []
    for index, length in enumerate(STREAM_LENGTHS):
        rpn_in, dc_in, rpn_out, dc_out = streams(every[:length])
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
                                            TIME_RUNS["rpncalc"][index], output)
            dc_ns, _, dc_status = measure([dc], dc_path, TIME_RUNS["dc"][index], output)
            rows.append((length, output, rpn_ns, dc_ns, count if output != PIPE else None,
                         right and rpn_status == 0 and dc_status == 0))
    return rows


def stream_table(rows):
    runs = ", ".join(f"{TIME_RUNS['rpncalc'][i]} and {TIME_RUNS['dc'][i]} at {n:,}"
                     for i, n in enumerate(STREAM_LENGTHS))
    lines = [
        "Streams: rpncalc (a b c op op =, prompts included) against dc (a b c op op p)",
        "(wall time of whole runs, input read from a file; the best of several runs of",
        f"rpncalc and of dc: {runs})",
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


def main():
    install_missing_tools()
    broken = build()
    floor = compile_helpers()
    floor_instructions, floor_peak, rows = dialogue_rows(floor, broken)
    preload = preload_cost(floor)
    figures = stream_figures()
    out, missed = dialogue_table(floor_instructions, floor_peak, preload, rows)
    if figures is None:
        out += ["", "Streams: skipped, rpncalc is not built"]
    else:
        lines, stream_missed = stream_table(figures)
        out += [""] + lines
        missed += stream_missed
    out += ["", "Targets missed: " + "; ".join(missed) + "." if missed
            else "Every target holds."]
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
