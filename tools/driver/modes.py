"""Running a case in each mode, and the cases of many files at once.

Each case runs three ways, and each must give the case's stdout, stderr and
exit status (cases run as many at once as there are processors to run them):
  pipes     all input written at once, stdout and stderr on their own pipes;
  one-file  stdout and stderr sent to one file (as with >file 2>&1), which
            pins the order of the two streams;
  prompted  input typed through a pipe chunk by chunk, each chunk only after
            everything the transcript shows before it has appeared, so a
            prompt that is not flushed before its read fails the case.
A case with unusual streams (lost output or error output, unreadable or
endless input) runs once, with the streams it names, whatever the modes.

Every wait has a limit of a step: a prompt a step to appear, a program a step
to end once all its input is written. A program stopped at a limit hangs, and
the rest of its file's cases are not run but counted in the report.
"""

import os
import threading
import time

from driver import settings
from driver.cases import compare, show
from driver.process import STARTING, Running, start, wait


def run_one_file(command, case, limit):
    """All input at once from a file, both outputs into one file: what the
    file holds and the status (None: stopped)."""
    import tempfile     # this mode's alone: a leg that types its cases never needs it
    with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as both:
        stdin.write(case.text("in"))
        stdin.seek(0)
        proc = start(command, stdin=stdin, stdout=both, stderr=both,
                     env=settings.environment(case))
        status = wait(proc, time.monotonic() + limit)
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
        if not running.wait_for(seen, time.monotonic() + step):
            problems.append("waited %s s for this output before typing %s:"
                            % (settings.shown(step), show(data)[0]))
            problems += ["  " + line for line in show(want["out"][len(got["out"]):])]
            break
        running.type(data)
    status = running.finish(time.monotonic() + step)
    return got["out"], got["err"], status, problems


def run_streams(command, case, limit):
    """Run a case once with all its input at once, on its streams: standard
    output a pipe read here, or full (/dev/full), closed, or a pipe whose
    reader is gone (SIGPIPE ignored, so writes fail with EPIPE), from the
    start or once what the case shows before its last input chunk has
    appeared, that chunk typed only then (broken-after-prompts); standard
    error a pipe read here, or full; standard input a pipe given the case's
    input, or a directory, a non-blocking pipe kept open with nothing in it
    (reads fail with EAGAIN), or endless (its text written again and again
    until the program ends). Returns what stdout (where it is kept) and
    stderr (likewise) held, and the status (None: stopped)."""
    shell = ""                  # what a shell does before it runs the program
    redirected = ""             # and the redirections it runs it with
    stdout = None
    if case.stdout == "full":
        stdout = os.open("/dev/full", os.O_WRONLY)
    elif case.stdout == "closed":
        redirected += " >&-"
    elif case.stdout in ("broken", "broken-after-prompts"):
        if case.stdout == "broken":
            with STARTING:      # no program started meanwhile holds the reader
                reader, stdout = os.pipe()
                os.close(reader)
        shell = 'trap "" PIPE; '
    if case.stderr == "full":
        redirected += " 2>/dev/full"
    prefix = ["sh", "-c", shell + 'exec "$@"' + redirected, "sh"] if shell or redirected else []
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
        elif case.stdout == "broken-after-prompts":
            leave_before_the_last_chunk(running, case, limit)
        elif case.stdin is None:
            running.type(case.text("in"))
        status = running.finish(time.monotonic() + limit)
    finally:
        if held is not None:
            os.close(held)
    return running.got["out"], running.got["err"], status


def leave_before_the_last_chunk(running, case, limit):
    """Type the input but its last chunk, read standard output until what the
    case shows before that chunk has appeared (a step at most), then close
    the reading end and type the last chunk: what the program writes after
    reading it is lost."""
    last = max(i for i, (kind, _) in enumerate(case.chunks) if kind == "in")
    before = case.chunks[:last]
    running.type(b"".join(data for kind, data in before if kind == "in"))
    shown = b"".join(data for kind, data in before if kind == "out")
    running.wait_for(lambda: len(running.got["out"]) >= len(shown)
                     or not shown.startswith(running.got["out"]), time.monotonic() + limit)
    running.stop_reading_output()
    running.type(case.chunks[last][1])


def check(command, case, step, which):
    """Run a case in each mode named; the list of what differs, and whether a
    run had to be stopped."""
    failures = []
    for mode in [case.streams()] if case.streams() else which:
        problems = []
        if mode == "one-file":
            both, status = run_one_file(command, case, step)
            streams = [("stdout and stderr together", case.text("out", "err"), both)]
        else:
            if mode == "prompted":
                out, err, status, problems = run_prompted(command, case, step)
            else:
                out, err, status = run_streams(command, case, step)
            streams = [("stdout", case.text("out"), out), ("stderr", case.text("err"), err)]
        failures += [f"{mode}: {problem}" for problem in problems]
        if status is None:
            failures.append(f"{mode}: still running after {settings.shown(step)} s; stopped")
            return failures, True
        for what, expected, got in streams:
            failures += compare(f"{mode}: {what}", expected, got)
        if status != case.exit_status():
            failures.append(f"{mode}: exit status {status}, expected {case.exit_status()}")
    return failures, False


def at_once(work, items):
    """work(item) for every item, as many at once as there are processors,
    the results in the order of the items. (A few threads of its own: the
    thread pools of the standard library cost more to import than a small
    file of cases takes to run.)"""
    results = [None] * len(items)
    left = iter(range(len(items)))
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                i = next(left, None)
            if i is None:
                return
            results[i] = work(items[i])

    threads = [threading.Thread(target=worker)
               for _ in range(min(settings.workers(), len(items)))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def run_cases(chosen):
    """Run cases, many at once: chosen is a list of (cases file, [case names]
    or [] for all, command). Returns the report of failures, file by file,
    the lines naming the cases this platform cannot run, and how many cases
    ran."""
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
        with lock:
            if found.path in hung:
                return None
        failures, stopped = check(command, case, step, which)
        if stopped:
            with lock:
                hung.add(found.path)
        return failures

    results = at_once(lambda j: job(*j), jobs)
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
    return report, not_run, len(jobs) - sum(skipped.values())


QUIET = 0.1     # seconds without output that "actual" takes for a program waiting to read


def actual(case, command):
    """What COMMAND writes for a case's input, as case lines to paste into
    the case: each input chunk is typed once the program has written nothing
    more for a moment, so the lines show what appeared before it; and the
    driver's exit status."""
    step = settings.step_seconds()
    lines = []

    def add(kind, data):
        for i, line in enumerate(show(data) if data else []):
            lines.append(("  " + kind.ljust(3) + " " if i == 0 else "      ") + line)

    if case.streams():
        out, err, status = run_streams(settings.wrapped(command), case, step)
        add("out", out)
        add("err", err)
    else:
        running = Running(settings.wrapped(command), settings.environment(case))
        got = running.got
        shown = {"out": 0, "err": 0}

        def written():
            for kind in ("out", "err"):
                add(kind, got[kind][shown[kind]:])
                shown[kind] = len(got[kind])

        for data in [data for kind, data in case.chunks if kind == "in"]:
            until = time.monotonic() + step
            while time.monotonic() < until:
                before = len(got["out"]) + len(got["err"])
                running.wait_for(lambda: len(got["out"]) + len(got["err"]) > before,
                                 min(until, time.monotonic() + QUIET))
                if len(got["out"]) + len(got["err"]) == before:
                    break
            written()
            add("in", data)
            running.type(data)
        status = running.finish(time.monotonic() + step)
        written()
    if status is None:
        return [f"still running after {settings.shown(step)} s; stopped"], 1
    if status:
        lines.append(f"  status {status}")
    return lines, 0
