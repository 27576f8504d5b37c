#!/usr/bin/env python3
"""A bounded fuzzing campaign over every program and routine that reads input.

    fuzz/campaign.py [--seconds N] [--jobs J] [TARGET...]

A target is a program (rpncalc) or one routine of a drill program
(branching.pr_08); without names, every target whose dialogue cases type
something is fuzzed. Each target is built with AFL++'s instrumentation and the
address and undefined-behaviour sanitizers, and fuzzed on standard input for
N seconds (default 120), starting from the inputs of its dialogue cases and
the corpus kept so far. Afterwards:

  fuzz/corpus/TARGET/    the minimised corpus, replayed by the test suite
                         (tests fuzz.TARGET), so a finding once fixed stays fixed;
  fuzz/findings/TARGET/  inputs that crashed or hung the target, to be fixed
                         and turned into dialogue cases.

AFL++ (Debian package afl++) is installed with apt-get when it is missing.
"""

import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import dialogue  # noqa: E402

BUILD = os.path.join(ROOT, "build", "fuzz")
PROGRAMS = ["starter", "printscan", "arith", "branching", "monthname", "macrodemo",
            "rpncalc", "datecompare", "reminders"]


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


def ensure_afl():
    if shutil.which("afl-fuzz") and shutil.which("afl-clang-fast++"):
        return
    print("installing afl++ ...", flush=True)
    subprocess.run(["apt-get", "update", "-q"], check=True)
    subprocess.run(["apt-get", "install", "-y", "-q", "afl++"], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def build():
    """The fuzz preset: AFL++'s compiler with the sanitizers, in build/fuzz."""
    for step in (["cmake", "--preset", "fuzz"], ["cmake", "--build", "--preset", "fuzz"]):
        subprocess.run(step, check=True, cwd=ROOT, stdout=subprocess.DEVNULL)


def afl_environment():
    return dict(os.environ, AFL_NO_UI="1", AFL_SKIP_CPUFREQ="1", AFL_NO_AFFINITY="1",
                AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES="1", AFL_QUIET="1", LC_ALL="C")


def fuzz(name, command, inputs, seconds):
    corpus = os.path.join(ROOT, "fuzz", "corpus", name)
    findings = os.path.join(ROOT, "fuzz", "findings", name)
    # afl-cmin refuses to work under /tmp, so the scratch space is in the build.
    os.makedirs(os.path.join(BUILD, "work"), exist_ok=True)
    work = tempfile.mkdtemp(prefix=f"{name}-", dir=os.path.join(BUILD, "work"))
    seeds = os.path.join(work, "seeds")
    os.makedirs(seeds)
    for i, data in enumerate(inputs):
        with open(os.path.join(seeds, f"case{i:03d}"), "wb") as f:
            f.write(data)
    for path in glob.glob(os.path.join(corpus, "*")):
        shutil.copy(path, seeds)
    out = os.path.join(work, "out")
    with open(os.path.join(work, "afl.log"), "w") as log:
        subprocess.run(["afl-fuzz", "-i", seeds, "-o", out, "-m", "none", "-t", "1000",
                        "-V", str(seconds), "--"] + command,
                       env=afl_environment(), stdout=log, stderr=subprocess.STDOUT)
    result = os.path.join(out, "default")
    bad = [p for kind in ("crashes", "hangs")
           for p in glob.glob(os.path.join(result, kind, "id:*"))]
    if bad:
        os.makedirs(findings, exist_ok=True)
        for path in bad:
            kind = os.path.basename(os.path.dirname(path))
            shutil.copy(path, os.path.join(findings, kind + "-" + os.path.basename(path)
                                           .split(",")[0].replace(":", "")))
    queue = os.path.join(result, "queue")
    if os.path.isdir(queue):
        minimised = os.path.join(work, "cmin")
        subprocess.run(["afl-cmin", "-i", queue, "-o", minimised, "-m", "none", "-t", "1000",
                        "--"] + command, env=afl_environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.isdir(minimised) and os.listdir(minimised):
            shutil.rmtree(corpus, ignore_errors=True)
            os.makedirs(corpus)
            for i, path in enumerate(sorted(glob.glob(os.path.join(minimised, "*")))):
                shutil.copy(path, os.path.join(corpus, f"{i:04d}"))
    stats = {}
    try:
        with open(os.path.join(result, "fuzzer_stats")) as f:
            for line in f:
                key, _, value = line.partition(":")
                stats[key.strip()] = value.strip()
    except OSError:
        pass
    shutil.rmtree(work, ignore_errors=True)
    return name, stats.get("execs_done", "?"), len(os.listdir(corpus)) if os.path.isdir(corpus) else 0, len(bad)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=int, default=120, help="fuzzing time per target")
    parser.add_argument("--jobs", type=int, default=2, help="targets fuzzed at once")
    parser.add_argument("names", nargs="*", help="targets (default: all)")
    args = parser.parse_args()

    ensure_afl()
    build()
    every = targets()
    names = args.names or sorted(every)
    unknown = [n for n in names if n not in every]
    if unknown:
        print("no such target: " + ", ".join(unknown), file=sys.stderr)
        print("targets: " + " ".join(sorted(every)), file=sys.stderr)
        return 2
    print(f"{len(names)} targets, {args.seconds} s each, {args.jobs} at a time", flush=True)
    total_bad = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(fuzz, n, every[n][0], every[n][1], args.seconds) for n in names]
        for job in concurrent.futures.as_completed(jobs):
            name, execs, kept, bad = job.result()
            total_bad += bad
            print(f"{name:24} {execs:>9} runs {kept:>5} inputs kept "
                  f"{bad:>3} findings", flush=True)
    if total_bad:
        print(f"{total_bad} findings in fuzz/findings/: fix each, add it as a dialogue case")
        return 1
    print("no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
