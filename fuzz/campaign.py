#!/usr/bin/env python3
"""A bounded fuzzing campaign over every program and routine that reads input.

    fuzz/campaign.py [--seconds N] [--executions N] [--jobs J] [TARGET...]

A target is a program (rpncalc) or one routine of a drill program
(branching.pr_08); without names, every target whose dialogue cases type
something is fuzzed. A target named twice is a usage error (status 2): each
target is fuzzed once, on its own corpus. Each target is built with AFL++'s
instrumentation and the address and undefined-behaviour sanitizers, and fuzzed
on standard input, starting from the inputs of its dialogue cases and the
corpus kept so far, for N seconds (--seconds, 120 when neither limit is given)
or N executions (--executions); given both, a target stops at whichever it
reaches first. Leaks are not looked for while fuzzing (it would be about seven
times slower); instead the minimised corpus is replayed by the dialogue
driver, as the test suite replays it, with leak detection on, and kept only
when every input passes. Afterwards:

  fuzz/corpus/TARGET/       the minimised corpus, replayed by the test suite
                            (fuzz.corpus), so a finding once fixed stays fixed;
  fuzz/findings/TARGET/     inputs that crashed or hung the target while
                            fuzzing (crashes-HASH, hangs-HASH), or that failed
                            the replay of the corpus (replay-HASH), to be fixed
                            and turned into dialogue cases; HASH is the start
                            of the input's SHA-256, so an input found again is
                            kept once and no finding is ever overwritten;
  build/fuzz/stats/TARGET/  the last run's AFL++ statistics (fuzzer_stats,
                            plot_data) and the output of each step.

Per target it prints the executions, crashes and hangs AFL++ counted, the new
paths it found (the inputs it added beyond its starting ones, corpus_found in
fuzzer_stats), what became of the corpus, and afl-cmin's warning when every
input had the same trace: a target that found no new path was fuzzed little
beyond its starting inputs, and its "no findings" means no more than that. A
figure AFL++ left no record of is printed as unknown, and the total says how
many targets' figures it leaves out. AFL++ writes fuzzer_stats a last time as
it stops by itself; where it was killed or failed, or its file counts fewer
than what it saved (stats_behind()), the figures are older than the run's end,
and the crashes, hangs and new paths are counted from its crashes/, hangs/
and queue/ instead, the executions unknown, and the line says so. Every input afl-fuzz saved as a crash or
a hang is copied to fuzz/findings/ whatever became of the step, and each is
named with the file it was copied to. A step that fails (the build, afl-fuzz,
afl-cmin, the replay) has its output shown and leaves that target's corpus as
it was. Exit status: 0 when every step worked and nothing was found, 1 when
something was found (and every step worked), 2 for a usage error, 3 when a
step failed.

AFL++ (Debian package afl++) is installed with apt-get when it is missing.
"""

import argparse
import collections
import concurrent.futures
import glob
import hashlib
import itertools
import os
import re
import shutil
import signal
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
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
FINDINGS = os.path.join(ROOT, "fuzz", "findings")
PROGRAMS = [program.name for program in workspace.programs()]

# The sanitize preset's settings for its test run: leaks are reported, and
# any report stops the program with status 86.
REPLAY_SANITIZERS = {
    "ASAN_OPTIONS": "halt_on_error=1:abort_on_error=0:detect_leaks=1:exitcode=86",
    "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=86",
}
SHOWN_LINES = 40        # of a failed step's output; the whole is in its log

# The figures of a target, each with the fuzzer_stats keys it is read from:
# AFL++ 4's names first, then those of the versions before.
FIGURES = (("execs", "executions", ("execs_done",)),
           ("crashes", "crashes", ("saved_crashes", "unique_crashes")),
           ("hangs", "hangs", ("saved_hangs", "unique_hangs")),
           ("found", "new paths", ("corpus_found", "paths_found")))
SAME_TRACES = "All test cases had the same traces"      # afl-cmin's warning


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


def check_names(names, every):
    """Why the targets NAMES cannot be fuzzed, of EVERY target there is, or
    None: a name that is no target, or one given more than once."""
    unknown = [n for n in dict.fromkeys(names) if n not in every]
    if unknown:
        return "no such target: " + ", ".join(unknown) + "\ntargets: " + " ".join(sorted(every))
    twice = [n for n, count in collections.Counter(names).items() if count > 1]
    if twice:
        return (f"named more than once: {', '.join(twice)} (each target is fuzzed once,"
                " on its own corpus)")
    return None


class StepFailed(Exception):
    """A step that did not do its work; the text says which and shows its output,
    and status is its exit status (negative: the signal that ended it)."""

    def __init__(self, text, status=None):
        super().__init__(text)
        self.status = status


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
        ended = (f"was ended by signal {-status} ({signal.Signals(-status).name})"
                 if status < 0 else f"failed with exit status {status}")
        raise StepFailed(f"{what} {ended} (log {rel(log)}):\n" + shown(output), status)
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


def parse_stats(text):
    """The figures of a fuzzer_stats file: {field: count, None when the file
    has no count of it}."""
    stats = {}
    for line in text.splitlines():
        key, colon, value = line.partition(":")
        if colon:
            stats[key.strip()] = value.strip()
    figures = {}
    for field, _, keys in FIGURES:
        value = next((stats[k] for k in keys if k in stats), None)
        figures[field] = int(value) if value is not None and value.isdigit() else None
    return figures


def read_stats(path):
    """parse_stats() of the file PATH, and what is wrong with it (None when
    every figure is there)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            figures = parse_stats(f.read())
    except OSError as e:
        return ({field: None for field, _, _ in FIGURES},
                f"afl-fuzz left no statistics: {rel(path)}: {e.strerror}")
    missing = [keys[0] for field, _, keys in FIGURES if figures[field] is None]
    if missing:
        return figures, f"{rel(path)}: no {', '.join(missing)} in AFL++'s statistics"
    return figures, None


def saved_counts(afl_dir):
    """What afl-fuzz saved in AFL_DIR, counted from its directories: the
    figures ({field: count}, None where its directory is not there, and the
    executions always None: no file counts them), and the most executions
    that the name of a saved input gives (its execs:), 0 for none. The queue
    holds the starting inputs too (orig:), which are no new path."""
    counted = {field: None for field, _, _ in FIGURES}
    latest = 0
    for field, directory in (("crashes", "crashes"), ("hangs", "hangs"), ("found", "queue")):
        path = os.path.join(afl_dir, directory)
        if not os.path.isdir(path):
            continue
        names = [os.path.basename(p) for p in glob.glob(os.path.join(path, "id:*"))]
        counted[field] = sum(",orig:" not in name for name in names)
        for name in names:
            execs = re.search(r",execs:(\d+)", name)
            latest = max(latest, int(execs.group(1)) if execs else 0)
    return counted, latest


def stats_behind(figures, counted, latest, status):
    """Why the figures of a fuzzer_stats end before afl-fuzz's run did, or
    None when they are its last. AFL++ writes the file as it starts, from
    time to time while it fuzzes, and a last time as it stops by itself
    (status 0); killed, or failing, it never writes that last one. A file
    that counts fewer of an input afl-fuzz saved, or fewer executions than a
    saved input was found at, was written before that input, whatever the
    exit status said."""
    if status != 0:
        return "afl-fuzz did not stop by itself"
    if figures["execs"] is not None and latest > figures["execs"]:
        return f"an input saved at {latest} executions, past its {figures['execs']}"
    for field, word, _ in FIGURES:
        if None not in (counted[field], figures[field]) and counted[field] > figures[field]:
            return f"{counted[field]} {word} saved, past its {figures[field]}"
    return None


# An input kept in fuzz/findings/: where it came from (SOURCE), the file it is
# in now (PATH) and whether this run wrote it (NEW: not when an earlier run had
# already kept the same bytes), or why it could not be copied (ERROR, and no
# PATH).
Finding = collections.namedtuple("Finding", "source path new error")


def keep_finding(data, kind, directory):
    """Keep the input DATA in DIRECTORY as KIND-HASH, HASH the first 16 hex
    digits of its SHA-256, and return (path, whether it is new). The same bytes
    found again are kept once; a file of that name with other bytes is left as
    it is, and DATA goes to KIND-HASH-2 (-3, ...): no file is overwritten."""
    os.makedirs(directory, exist_ok=True)
    name = f"{kind}-{hashlib.sha256(data).hexdigest()[:16]}"
    for n in itertools.count(1):
        path = os.path.join(directory, name + (f"-{n}" if n > 1 else ""))
        try:
            with open(path, "xb") as f:
                f.write(data)
            return path, True
        except FileExistsError:
            with open(path, "rb") as f:
                if f.read() == data:
                    return path, False


def copy_findings(sources, kind, directory):
    """keep_finding() of each (what it is, file) of SOURCES: [Finding]. A copy
    that fails is a Finding with its error; the others are still made."""
    found = []
    for what, source in sources:
        try:
            with open(source, "rb") as f:
                path, new = keep_finding(f.read(), kind, directory)
            found.append(Finding(what, path, new, None))
        except OSError as e:
            found.append(Finding(what, None, False, f"{e.filename}: {e.strerror}"))
    return found


def collect_findings(afl_dir, directory):
    """Every input afl-fuzz saved in AFL_DIR (its crashes/ and hangs/), kept
    in DIRECTORY: [Finding]. Called whatever became of afl-fuzz."""
    found = []
    for kind in ("crashes", "hangs"):
        sources = sorted(glob.glob(os.path.join(afl_dir, kind, "id:*")))
        found += copy_findings([(f"afl-fuzz's {kind}/{os.path.basename(s)}", s) for s in sources],
                               kind, directory)
    return found


def finding_line(finding):
    if finding.error:
        return f"  not copied: {finding.source}: {finding.error}"
    if finding.new:
        return f"  copied {finding.source} to {rel(finding.path)}"
    return f"  {finding.source} is {rel(finding.path)}, kept by an earlier run"


class Result:
    def __init__(self, name):
        self.name = name
        self.figures = {field: None for field, _, _ in FIGURES}
        self.corpus = ""        # what became of the corpus
        self.findings = []      # Finding, each input kept in fuzz/findings/
        self.failure = None     # the failed step and its output
        self.report = None      # what the replay said of the inputs it refused
        self.notes = []         # the time limit reached first, afl-cmin's warning
        self.same_traces = None  # afl-cmin's warning given, None when it did not run

    def unknown(self):
        return any(value is None for value in self.figures.values())

    def line(self):
        text = f"{self.name:22} {figures_text(self.figures)}   {self.corpus}"
        return "; ".join([text] + self.notes)

    def lines(self):
        """All that is said of the target: its line, the findings kept, then the
        replay's report and the failed step."""
        return ([self.line()] + [finding_line(f) for f in self.findings]
                + ["  " + text for text in (self.report, self.failure) if text])


def figures_text(figures):
    return " ".join(f"{'unknown' if figures[field] is None else figures[field]:>9} {word}"
                    for field, word, _ in FIGURES)


def total_line(results):
    """The sums of the figures known; the targets with one unknown are named."""
    sums = {field: sum(r.figures[field] for r in results if r.figures[field] is not None)
            for field, _, _ in FIGURES}
    failed = [r for r in results if r.failure]
    text = (f"{'total':22} {figures_text(sums)}   {plural(len(results), 'target')},"
            f" {len(failed)} failed")
    unknown = [r.name for r in results if r.unknown()]
    if unknown:
        text += (f"; figures unknown for {plural(len(unknown), 'target')} ({' '.join(unknown)}),"
                 " left out of these sums")
    return text


def closing_lines(results):
    """The total, then what was found, what failed and how much was explored."""
    lines = [total_line(results)]
    kept = [f for r in results for f in r.findings if not f.error]
    if kept:
        new = sum(f.new for f in kept)
        lines.append(f"{plural(len(kept), 'finding')} in {rel(FINDINGS)}/ ({new} new), each"
                     " named above: fix each, add it as a dialogue case")
    lost = sum(bool(f.error) for r in results for f in r.findings)
    if lost:
        lines.append(f"{plural(lost, 'finding')} not copied, each named above")
    failed = [r.name for r in results if r.failure]
    if failed:
        lines.append(f"failed: {' '.join(failed)}; their corpus is as it was")
    known = [r for r in results if r.figures["found"] is not None]
    explored = sum(r.figures["found"] > 0 for r in known)
    text = (f"explored: afl-fuzz found new paths in {explored} of"
            f" {plural(len(results), 'target')}, none in {len(known) - explored}")
    if len(known) < len(results):
        text += f", unknown in {len(results) - len(known)}"
    minimised = [r for r in results if r.same_traces is not None]
    if minimised:
        text += (f"; afl-cmin found every input on the same trace in"
                 f" {sum(r.same_traces for r in minimised)} of the {len(minimised)} it ran on")
    else:
        text += "; afl-cmin ran on none"
    lines.append(text)
    if not kept and not lost and not failed:
        # What "no findings" is worth where fuzzing found nothing new, or may not have.
        little = []
        if explored < len(known):
            little.append(f"in {plural(len(known) - explored, 'target')} afl-fuzz reached"
                          " no path beyond its starting inputs'")
        if len(known) < len(results):
            little.append(f"in {len(results) - len(known)} what it reached is unknown")
        lines.append("; ".join(["no findings"] + little) + (": there it says little"
                                                            if little else ""))
    return lines


def fuzz(name, command, inputs, limits):
    """Fuzz one target, minimise what it found, replay that with leak detection
    on and keep it when it passes. Never raises: what happened is the Result."""
    result = Result(name)
    corpus = os.path.join(CORPUS, name)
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
    findings = os.path.join(FINDINGS, name)
    seeds = os.path.join(work, "seeds")
    os.makedirs(seeds)
    for i, data in enumerate(inputs):
        with open(os.path.join(seeds, f"case{i:03d}"), "wb") as f:
            f.write(data)
    for path in old:
        shutil.copy(path, os.path.join(seeds, "corpus" + os.path.basename(path)))

    out = os.path.join(work, "out")
    afl_dir = os.path.join(out, "default")
    seconds, executions = limits
    # With both, afl-fuzz stops at the first limit reached.
    bounds = ((["-V", str(seconds)] if seconds else [])
              + (["-E", str(executions)] if executions else []))
    afl_log = os.path.join(stats, "afl.log")
    afl_failed = None
    try:
        run_step("afl-fuzz", ["afl-fuzz", "-i", seeds, "-o", out, "-m", "none", "-t", "1000"]
                 + bounds + ["--"] + command, afl_log, env=afl_environment(), cwd=work)
    except StepFailed as e:
        afl_failed = e
    # What afl-fuzz found is kept first, however it ended, then its statistics.
    result.findings += collect_findings(afl_dir, findings)
    for kept in ("fuzzer_stats", "plot_data", "fuzzer_setup"):
        if os.path.exists(os.path.join(afl_dir, kept)):
            shutil.copy(os.path.join(afl_dir, kept), stats)
    result.figures, problem = read_stats(os.path.join(stats, "fuzzer_stats"))
    counted, latest = saved_counts(afl_dir)
    behind = stats_behind(result.figures, counted, latest, afl_failed.status if afl_failed else 0)
    if behind:
        result.figures = counted
        result.notes.append(f"statistics older than the run's end ({behind}): crashes, hangs"
                            " and new paths counted from afl-fuzz's crashes/, hangs/ and"
                            " queue/, executions unknown")
    if afl_failed:
        raise afl_failed
    lost = sum(bool(f.error) for f in result.findings)
    if lost:
        raise StepFailed(f"{plural(lost, 'finding')} of afl-fuzz could not be copied"
                         f" to {rel(findings)}")
    if problem and not behind:
        raise StepFailed(problem)
    execs = result.figures["execs"]
    if executions and execs is not None and execs < executions:
        if not seconds:
            raise StepFailed(f"afl-fuzz stopped after {execs} of {executions} executions"
                             f" (log {rel(afl_log)})")
        result.notes.append(f"time limit reached before {executions} executions")

    minimised = os.path.join(work, "cmin")
    output = run_step("afl-cmin", ["afl-cmin", "-i", os.path.join(afl_dir, "queue"),
                                   "-o", minimised, "-m", "none", "-t", "1000", "--"] + command,
                      os.path.join(stats, "cmin.log"), env=afl_environment(), cwd=work)
    result.same_traces = SAME_TRACES in output
    if result.same_traces:
        result.notes.append(f'afl-cmin: "{SAME_TRACES}"')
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
        result.findings += copy_findings(
            [(f"new corpus input {n}, refused by the replay", os.path.join(candidate, n))
             for n in refused], "replay", findings)
        result.corpus += f"; {len(refused)} of the {len(kept)} new inputs failed the replay"
        result.report = str(e)
        lost = sum(bool(f.error) for f in result.findings)
        if lost:
            raise StepFailed(f"{plural(lost, 'finding')} could not be copied to {rel(findings)}")
        return

    shutil.rmtree(corpus, ignore_errors=True)
    shutil.copytree(candidate, corpus)
    result.corpus = f"corpus kept, {plural(len(kept), 'input')} (had {len(old)})"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n")[0],
        epilog="Given both --seconds and --executions, a target stops at whichever it reaches "
               "first; given neither, each target runs 120 seconds. A target named twice is "
               "refused (status 2): each is fuzzed once, on its own corpus.")
    parser.add_argument("--seconds", type=int, help="fuzzing time per target")
    parser.add_argument("--executions", type=int, help="executions per target")
    parser.add_argument("--jobs", type=int, default=2, help="targets fuzzed at once")
    parser.add_argument("names", nargs="*", metavar="TARGET",
                        help="targets, each named once (default: all)")
    args = parser.parse_args()
    for option in ("seconds", "executions", "jobs"):
        value = getattr(args, option)
        if value is not None and value < 1:
            parser.error(f"--{option} must be at least 1")
    if args.seconds is None and args.executions is None:
        args.seconds = 120
    every = targets()
    problem = check_names(args.names, every)
    if problem:
        parser.error(problem)
    names = args.names or sorted(every)

    try:
        ensure_afl()
        build()
    except StepFailed as e:
        print(e, file=sys.stderr)
        print("nothing fuzzed", file=sys.stderr)
        return 3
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
            for text in result.lines():
                say(text)

    for text in closing_lines(results):
        say(text)
    with open(os.path.join(STATS, "summary.txt"), "w") as f:
        f.write("\n".join(summary) + "\n")
    failed = any(r.failure for r in results)
    found = any(not f.error for r in results for f in r.findings)
    return 3 if failed else 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
