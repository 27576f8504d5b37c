#!/usr/bin/env python3
"""A bounded fuzzing campaign over every program and routine that reads input.

    fuzz/campaign.py [--seconds N] [--executions N] [--jobs J] [TARGET...]

A target is a program (rpncalc) or one routine of a drill program
(branching.pr_08); without names, every target whose dialogue cases type
something is fuzzed. Each target is built with AFL++'s instrumentation and the
address and undefined-behaviour sanitizers, and fuzzed on standard input,
starting from the inputs of its dialogue cases and the corpus kept so far, for
N seconds (--seconds, 120 when neither limit is given) or N executions
(--executions); given both, a target stops at whichever it reaches first.
Leaks are not looked for while fuzzing (it would be about seven times
slower); instead the minimised corpus is replayed by the dialogue driver, as
the test suite replays it, with leak detection on, and kept only when every
input passes. Afterwards:

  fuzz/corpus/TARGET/       the minimised corpus, replayed by the test suite
                            (fuzz.corpus), so a finding once fixed stays fixed;
  fuzz/findings/TARGET/     inputs that crashed or hung the target while
                            fuzzing (crashes-*, hangs-*), or that failed the
                            replay of the corpus (replay-*), to be fixed and
                            turned into dialogue cases;
  build/fuzz/stats/TARGET/  the last run's AFL++ statistics (fuzzer_stats,
                            plot_data) and the output of each step.

Per target it prints the executions, crashes and hangs AFL++ counted and what
became of the corpus, then a total. A step that fails (the build, afl-fuzz,
afl-cmin, the replay) has its output shown and leaves that target's corpus as
it was. Exit status: 0 when every step worked and nothing was found, 1 when
something was found (and every step worked), 3 when a step failed.

AFL++ (Debian package afl++) is installed with apt-get when it is missing.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What the campaign takes from the dialogue driver, all of it here and in
# targets(): the reader of cases files (parse, and the command a cases file
# runs) and, as a command, the replay of a corpus the test suite runs.
sys.path.insert(0, os.path.join(ROOT, "tools"))
import dialogue  # noqa: E402
from driver import workspace  # noqa: E402  (programs.txt, the list of the programs)
DRIVER = os.path.join(ROOT, "tools", "dialogue.py")

BUILD = os.path.join(ROOT, "build", "fuzz")
STATS = os.path.join(BUILD, "stats")
WORK = os.path.join(BUILD, "work")
PROGRAMS = [program.name for program in workspace.programs()]

# The sanitize preset's settings for its test run: leaks are reported, and
# any report stops the program with status 86.
REPLAY_SANITIZERS = {
    "ASAN_OPTIONS": "halt_on_error=1:abort_on_error=0:detect_leaks=1:exitcode=86",
    "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=86",
}
SHOWN_LINES = 40        # of a failed step's output; the whole is in its log


def targets():
    """Every target with the inputs of its cases: {name: (command, [inputs])}.
    What a cases file runs comes from the dialogue driver, the one reader of
    the format; the cases of test builds are not fuzzed."""
    found = {}
    for program in PROGRAMS:
        for path in sorted(glob.glob(os.path.join(ROOT, program, "tests", "*.cases"))):
            cases_file = dialogue.parse(path)
            if cases_file.program:
                continue
            inputs = [case.text("in") for case in cases_file.cases.values() if case.text("in")]
            if not inputs:
                continue
            target, *args = cases_file.executable()
            name = ".".join([program] + args)
            entry = found.setdefault(name, (dialogue.bin_command(cases_file,
                                                                os.path.join(BUILD, "bin")), []))
            entry[1].extend(inputs)
    return found


class StepFailed(Exception):
    """A step that did not do its work; the text says which and shows its output."""


def shown(text):
    """The end of a step's output, indented, without AFL++'s colours."""
    lines = re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Za-z])", "", text).rstrip("\n").splitlines()
    cut = lines[-SHOWN_LINES:]
    head = [f"  ... {len(lines) - len(cut)} lines before these"] if len(cut) < len(lines) else []
    return "\n".join(head + ["  " + line for line in cut])


def run_step(what, command, log, **kwargs):
    """Run COMMAND with its output in LOG; a non-zero status raises StepFailed."""
    with open(log, "w+b") as f:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=f,
                                stderr=subprocess.STDOUT, **kwargs).returncode
        f.seek(0)
        output = f.read().decode("utf-8", "replace")
    if status != 0:
        raise StepFailed(f"{what} failed with exit status {status} (log {rel(log)}):\n"
                         + shown(output))
    return output


def plural(n, word):
    return f"{n} {word}" + ("" if n == 1 else "s")


def rel(path):
    return os.path.relpath(path, ROOT)


def ensure_afl():
    """AFL++ from apt-get when a tool of it is missing; its output is shown."""
    if shutil.which("afl-fuzz") and shutil.which("afl-cmin") and shutil.which("afl-clang-fast++"):
        return
    print("installing afl++ ...", flush=True)
    for step in (["apt-get", "update", "-q"], ["apt-get", "install", "-y", "-q", "afl++"]):
        status = subprocess.run(step, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                                stdin=subprocess.DEVNULL).returncode
        if status != 0:
            raise StepFailed(f"{' '.join(step)} failed with exit status {status}")


def build():
    """The fuzz preset: AFL++'s compiler with the sanitizers, in build/fuzz."""
    os.makedirs(STATS, exist_ok=True)
    run_step("cmake --preset fuzz", ["cmake", "--preset", "fuzz"],
             os.path.join(STATS, "configure.log"), cwd=ROOT)
    run_step("cmake --build --preset fuzz", ["cmake", "--build", "--preset", "fuzz"],
             os.path.join(STATS, "build.log"), cwd=ROOT)


def afl_environment():
    # afl-cmin refuses any path under /tmp or /var/tmp, for fear of another
    # user's files there; everything it writes here is in a directory of its
    # own made by mkdtemp (mode 0700), so a checkout under /tmp is allowed.
    return dict(os.environ, AFL_NO_UI="1", AFL_SKIP_CPUFREQ="1", AFL_NO_AFFINITY="1",
                AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES="1", AFL_QUIET="1", AFL_ALLOW_TMP="1",
                LC_ALL="C")


def read_stats(path):
    """AFL++'s fuzzer_stats as {key: value}: executions, crashes and hangs."""
    stats = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(":")
                stats[key.strip()] = value.strip()
    except OSError as e:
        raise StepFailed(f"afl-fuzz left no statistics: {e.filename}: {e.strerror}")
    counts = {}
    # AFL++ before 4.0 wrote unique_crashes and unique_hangs.
    for field, keys in (("execs", ["execs_done"]), ("crashes", ["saved_crashes", "unique_crashes"]),
                        ("hangs", ["saved_hangs", "unique_hangs"])):
        value = next((stats[k] for k in keys if k in stats), None)
        if value is None or not value.isdigit():
            raise StepFailed(f"{rel(path)}: no {keys[0]} in AFL++'s statistics")
        counts[field] = int(value)
    return counts


class Result:
    def __init__(self, name):
        self.name = name
        self.execs = self.crashes = self.hangs = None
        self.corpus = ""        # what became of the corpus
        self.replay_failed = 0  # inputs of the new corpus refused by the replay
        self.failure = None     # the failed step and its output
        self.report = None      # what the replay said of the inputs it refused
        self.note = ""

    def findings(self):
        return (self.crashes or 0) + (self.hangs or 0) + self.replay_failed

    def line(self):
        def count(n, what):
            return f"{'?' if n is None else n:>9} {what}"
        text = (f"{self.name:22} {count(self.execs, 'executions')} {count(self.crashes, 'crashes')}"
                f" {count(self.hangs, 'hangs')}   {self.corpus}")
        return text + (f"; {self.note}" if self.note else "")


def fuzz(name, command, inputs, limits):
    """Fuzz one target, minimise what it found, replay that with leak detection
    on and keep it when it passes. Never raises: what happened is the Result."""
    result = Result(name)
    corpus = os.path.join(ROOT, "fuzz", "corpus", name)
    old = sorted(glob.glob(os.path.join(corpus, "*")))
    result.corpus = f"corpus unchanged, {plural(len(old), 'input')}"
    stats = os.path.join(STATS, name)
    shutil.rmtree(stats, ignore_errors=True)
    os.makedirs(stats)
    os.makedirs(WORK, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f"{name}-", dir=WORK)
    try:
        fuzz_steps(result, command, inputs, limits, corpus, old, stats, work)
    except StepFailed as e:
        result.failure = str(e)
    except OSError as e:
        result.failure = f"{e.filename or ''}: {e.strerror}"
    if result.failure:
        result.failure += f"\n  scratch files kept in {rel(work)}"
    else:
        shutil.rmtree(work, ignore_errors=True)
    return result


def fuzz_steps(result, command, inputs, limits, corpus, old, stats, work):
    name = result.name
    seeds = os.path.join(work, "seeds")
    os.makedirs(seeds)
    for i, data in enumerate(inputs):
        with open(os.path.join(seeds, f"case{i:03d}"), "wb") as f:
            f.write(data)
    for path in old:
        shutil.copy(path, os.path.join(seeds, "corpus" + os.path.basename(path)))

    out = os.path.join(work, "out")
    seconds, executions = limits
    # With both, afl-fuzz stops at the first limit reached.
    bounds = ((["-V", str(seconds)] if seconds else [])
              + (["-E", str(executions)] if executions else []))
    try:
        run_step("afl-fuzz", ["afl-fuzz", "-i", seeds, "-o", out, "-m", "none", "-t", "1000"]
                 + bounds + ["--"] + command, os.path.join(stats, "afl.log"),
                 env=afl_environment(), cwd=work)
    finally:
        result_dir = os.path.join(out, "default")
        for kept in ("fuzzer_stats", "plot_data", "fuzzer_setup"):
            if os.path.exists(os.path.join(result_dir, kept)):
                shutil.copy(os.path.join(result_dir, kept), stats)
    counts = read_stats(os.path.join(stats, "fuzzer_stats"))
    result.execs, result.crashes, result.hangs = counts["execs"], counts["crashes"], counts["hangs"]
    if executions and result.execs < executions:
        if not seconds:
            raise StepFailed(f"afl-fuzz stopped after {result.execs} of {executions} executions"
                             f" (log {rel(os.path.join(stats, 'afl.log'))})")
        result.note = f"time limit reached before {executions} executions"

    findings = os.path.join(ROOT, "fuzz", "findings", name)
    for kind in ("crashes", "hangs"):
        for path in sorted(glob.glob(os.path.join(result_dir, kind, "id:*"))):
            os.makedirs(findings, exist_ok=True)
            shutil.copy(path, os.path.join(findings, kind + "-" + os.path.basename(path)
                                           .split(",")[0].replace(":", "")))

    minimised = os.path.join(work, "cmin")
    run_step("afl-cmin", ["afl-cmin", "-i", os.path.join(result_dir, "queue"), "-o", minimised,
                          "-m", "none", "-t", "1000", "--"] + command,
             os.path.join(stats, "cmin.log"), env=afl_environment(), cwd=work)
    kept = sorted(glob.glob(os.path.join(minimised, "*")))
    if not kept:
        raise StepFailed(f"afl-cmin kept no input (log {rel(os.path.join(stats, 'cmin.log'))})")

    # The new corpus as it would be kept, replayed as the test suite does it.
    candidate = os.path.join(work, "replay", name)
    os.makedirs(candidate)
    for i, path in enumerate(kept):
        shutil.copy(path, os.path.join(candidate, f"{i:04d}"))
    env = dict(os.environ, **REPLAY_SANITIZERS)
    env.pop("DIALOGUE_WRAPPER", None)
    try:
        run_step("the replay of the new corpus with leak detection on",
                 [sys.executable, DRIVER, "replay", "--bin", os.path.join(BUILD, "bin"),
                  os.path.dirname(candidate)], os.path.join(stats, "replay.log"), env=env)
    except StepFailed as e:
        # Each input the replay refused is named first on a line of its own;
        # a replay that names none did not do its work.
        with open(os.path.join(stats, "replay.log"), encoding="utf-8", errors="replace") as f:
            refused = re.findall(rf"^{re.escape(name)}/(\d{{4}}): ", f.read(), re.MULTILINE)
        if not refused:
            raise
        for input_name in refused:
            os.makedirs(findings, exist_ok=True)
            shutil.copy(os.path.join(candidate, input_name),
                        os.path.join(findings, "replay-" + input_name))
        result.replay_failed = len(refused)
        result.corpus += f"; {len(refused)} of the {len(kept)} new inputs failed the replay"
        result.report = str(e)
        return

    shutil.rmtree(corpus, ignore_errors=True)
    shutil.copytree(candidate, corpus)
    result.corpus = f"corpus kept, {plural(len(kept), 'input')} (had {len(old)})"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n")[0],
        epilog="Given both --seconds and --executions, a target stops at whichever it reaches "
               "first; given neither, each target runs 120 seconds.")
    parser.add_argument("--seconds", type=int, help="fuzzing time per target")
    parser.add_argument("--executions", type=int, help="executions per target")
    parser.add_argument("--jobs", type=int, default=2, help="targets fuzzed at once")
    parser.add_argument("names", nargs="*", help="targets (default: all)")
    args = parser.parse_args()
    for option in ("seconds", "executions", "jobs"):
        value = getattr(args, option)
        if value is not None and value < 1:
            parser.error(f"--{option} must be at least 1")
    if args.seconds is None and args.executions is None:
        args.seconds = 120

    try:
        ensure_afl()
        build()
    except StepFailed as e:
        print(e, file=sys.stderr)
        print("nothing fuzzed", file=sys.stderr)
        return 3
    every = targets()
    names = args.names or sorted(every)
    unknown = [n for n in names if n not in every]
    if unknown:
        print("no such target: " + ", ".join(unknown), file=sys.stderr)
        print("targets: " + " ".join(sorted(every)), file=sys.stderr)
        return 2
    limits = " or ".join(text for text in (args.seconds and f"{args.seconds} s",
                                           args.executions and f"{args.executions} executions")
                         if text)
    summary = []

    def say(text):
        summary.append(text)
        print(text, flush=True)

    say(f"{plural(len(names), 'target')}, {limits} each, {args.jobs} at a time;"
        f" statistics in {rel(STATS)}/TARGET/")

    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(fuzz, n, every[n][0], every[n][1], (args.seconds, args.executions))
                for n in names]
        for job in jobs:        # in the order asked, each as soon as it is done
            result = job.result()
            results.append(result)
            say(result.line())
            for text in (result.report, result.failure):
                if text:
                    say("  " + text)

    def total(field):
        values = [getattr(r, field) for r in results]
        return sum(v for v in values if v is not None)

    failed = [r.name for r in results if r.failure]
    found = sum(r.findings() for r in results)
    say(f"{'total':22} {total('execs'):>9} executions {total('crashes'):>9} crashes"
        f" {total('hangs'):>9} hangs   {plural(len(results), 'target')}, {len(failed)} failed")
    if found:
        say(f"{plural(found, 'finding')} in fuzz/findings/: fix each, add it as a dialogue case")
    if failed:
        say(f"failed: {' '.join(failed)}; their corpus is as it was")
    if not found and not failed:
        say("no findings")
    with open(os.path.join(STATS, "summary.txt"), "w") as f:
        f.write("\n".join(summary) + "\n")
    return 3 if failed else 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
