"""Running a case in each mode, and the cases of many files at once.

Each case runs three ways, and each must give the case's stdout, stderr and
exit status (cases run as many at once as there are processors to run them):
  pipes     all input written at once, stdout and stderr on their own pipes;
  one-file  stdout and stderr sent to one file (as with >file 2>&1), which
            pins the order of the two streams;
  prompted  input typed through a pipe chunk by chunk, each chunk only after
            everything the transcript shows before it has appeared, so a
            prompt that is not flushed before its read fails the case.
A case with unusual streams (lost output, unreadable or endless input) runs
once, with the streams it names, whatever the modes.
"""

import concurrent.futures
import os
import subprocess
import tempfile
import threading
import time

from driver import settings
from driver.cases import compare, show
from driver.process import Running, wait


def run_pipes(command, case, limit):
    """All input at once; stdout, stderr and the status (None: stopped)."""
    running = Running(command, settings.environment(case))
    running.type(case.text("in"))
    status = running.finish(time.monotonic() + limit)
    return running.got["out"], running.got["err"], status


def run_one_file(command, case, limit):
    """All input at once from a file, both outputs into one file."""
    with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as both:
        stdin.write(case.text("in"))
        stdin.seek(0)
        proc = subprocess.Popen(command, stdin=stdin, stdout=both, stderr=both,
                                env=settings.environment(case))
        status = wait(proc, time.monotonic() + limit)
        if status is None:
            return None, None
        both.seek(0)
        return both.read(), status


def run_prompted(command, case, step):
    """Type each input chunk only once the output before it has appeared."""
    running = Running(command, settings.environment(case))
    got = running.got
    want = {"out": b"", "err": b""}

    def seen():
        # Everything wanted so far has appeared, or the output went another way.
        return all(len(got[k]) >= len(want[k]) or not want[k].startswith(got[k])
                   for k in got)

    problems = []
    for kind, data in case.chunks:
        if kind != "in":
            want[kind] += data
            continue
        if not running.wait_for(seen, time.monotonic() + settings.limit(step)):
            problems.append("waited %g s for this output before typing %s:"
                            % (step, show(data)[0]))
            problems += ["  " + line for line in show(want["out"][len(got["out"]):])]
            break
        running.type(data)
    status = running.finish(time.monotonic() + settings.limit(step))
    return got["out"], got["err"], status, problems


def run_streams(command, case, limit):
    """Run a case once with its unusual streams: standard output full
    (/dev/full), closed, or a pipe whose reader is gone (SIGPIPE ignored, so
    writes fail with EPIPE); standard input a directory, a non-blocking pipe
    kept open with nothing in it (reads fail with EAGAIN), endless (its text
    written again and again until the program ends), or the case's input.
    Returns what stdout (where it is kept) and stderr held, and the status."""
    prefix = []
    stdout = None
    if case.stdout == "full":
        stdout = os.open("/dev/full", os.O_WRONLY)
    elif case.stdout == "closed":
        prefix = ["sh", "-c", 'exec "$@" >&-', "sh"]
    elif case.stdout == "broken":
        reader, stdout = os.pipe()
        os.close(reader)
        prefix = ["sh", "-c", 'trap "" PIPE; exec "$@"', "sh"]
    held = None                 # the writing end of a non-blocking input
    stdin = None
    if case.stdin == "directory":
        stdin = os.open("/", os.O_RDONLY)
    elif case.stdin == "nonblocking":
        stdin, held = os.pipe()
        os.set_blocking(stdin, False)
    try:
        running = Running(prefix + command, settings.environment(case), stdin, stdout)
        if isinstance(case.stdin, bytes):
            running.type_endlessly(case.stdin)
        elif case.stdin is None:
            running.type(case.text("in"))
        status = running.finish(time.monotonic() + limit)
    finally:
        if held is not None:
            os.close(held)
    return running.got["out"], running.got["err"], status


def check(command, case, step, which):
    """Run a case in each mode named; the list of what differs, and whether a
    run had to be stopped."""
    failures = []
    hung = False
    exp_out, exp_err, exp_status = case.text("out"), case.text("err"), case.exit_status()

    def outcome(mode, limit, out, err, status):
        nonlocal hung
        if status is None:
            hung = True
            return [f"{mode}: still running after {settings.shown(limit)} s; stopped"]
        found = compare(f"{mode}: stdout", exp_out, out)
        found += compare(f"{mode}: stderr", exp_err, err)
        if status != exp_status:
            found.append(f"{mode}: exit status {status}, expected {exp_status}")
        return found

    if case.streams():
        limit = settings.limit(step * case.steps())
        return outcome(case.streams(), limit, *run_streams(command, case, limit)), hung
    for mode in which:
        limit = settings.limit(step * case.steps())
        if mode == "pipes":
            failures += outcome(mode, limit, *run_pipes(command, case, limit))
        elif mode == "one-file":
            both, status = run_one_file(command, case, limit)
            if status is None:
                failures += outcome(mode, limit, None, None, None)
            else:
                failures += compare("one-file: stdout and stderr together",
                                    case.text("out", "err"), both)
                if status != exp_status:
                    failures.append(f"one-file: exit status {status}, expected {exp_status}")
        else:
            out, err, status, problems = run_prompted(command, case, step)
            failures += ["prompted: " + p for p in problems]
            failures += outcome(mode, step * case.steps(), out, err, status)
        if hung:
            break
    return failures, hung


def runs(case, which):
    """How many times a case starts its program, in the modes named."""
    return 1 if case.streams() else len(which)


def run_cases(chosen):
    """Run cases, many at once: chosen is a list of (cases file, [case names]
    or [] for all, command). Returns the report of failures, file by file,
    and the lines naming the cases this platform cannot run."""
    step = settings.step_seconds()
    which = settings.modes()
    jobs = []
    not_run = []                # cases the case itself says this platform cannot run
    for found, names, command in chosen:
        for case in found.pick(names):
            ported = settings.as_run_here(case)
            if ported is None:
                not_run.append(f"{found.path}:{case.line}: case {case.name} is not run here: "
                               + case.not_run[settings.platform()].decode("utf-8", "replace"))
            else:
                jobs.append((found, ported, settings.wrapped(command)))
    hung = set()                # files whose program hung: their later cases are skipped
    lock = threading.Lock()

    def job(found, case, command):
        if settings.out_of_time():
            return "late"
        with lock:
            if found.path in hung:
                return "hung"
        failures, stopped = check(command, case, step, which)
        if stopped:
            with lock:
                hung.add(found.path)
        return failures

    with concurrent.futures.ThreadPoolExecutor(settings.workers()) as pool:
        results = list(pool.map(lambda j: job(*j), jobs))
    report = []
    skipped = {}
    late = 0
    for (found, case, _), failures in zip(jobs, results):
        if failures == "hung":
            skipped[found.path] = skipped.get(found.path, 0) + 1
        elif failures == "late":
            late += 1
        elif failures:
            report.append(f"{found.path}:{case.line}: case {case.name} failed:")
            report += ["  " + line for line in failures]
    for path, count in skipped.items():
        report.append(f"{path}: {count} more cases not run: the program hangs")
    if late:
        report.append(f"{late} cases not run: the budget of {settings.budget():g} s"
                      " (DIALOGUE_BUDGET) ran out")
    return report, not_run


def actual(case, command):
    """What COMMAND writes for a case's input, as lines to paste into the
    case, and the driver's exit status."""
    limit = settings.step_seconds() * case.steps()
    run = run_streams if case.streams() else run_pipes
    out, err, status = run(settings.wrapped(command), case, limit)
    if status is None:
        return [f"still running after {settings.shown(limit)} s; stopped"], 1
    lines = []
    for kind, data in (("out", out), ("err", err)):
        for i, line in enumerate(show(data) if data else []):
            lines.append(("  " + kind + " " if i == 0 else "      ") + line)
    lines.append(f"  status {status}")
    return lines, 0
