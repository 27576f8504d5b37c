"""The replay of the fuzzing corpora: every input a campaign kept, run again.

The inputs of a target are in CORPORA/TARGET/, a target being a program
(rpncalc) or one routine of a drill program (branching.pr_08). Each input is
written to its target on a pipe, and the run must:
  - end by itself within a step;
  - not crash: no signal ends it;
  - leave no sanitizer report on standard error (in a sanitizer build; leak
    detection is on for the replay, whatever ASAN_OPTIONS says besides);
  - end with an exit status its dialogue cases show on ordinary streams, the
    statuses the program documents (rpncalc and monthname 0 and 1, others 0);
  - write at most OUTPUT_BASE bytes, and OUTPUT_PER_BYTE more for each byte
    of the input: no program prints more than a few dozen bytes for a byte it
    reads, so output beyond that is a runaway.
"""

import concurrent.futures
import glob
import os
import re
import time

from driver import settings
from driver.cases import parse
from driver.process import Running

WORKSPACE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT_BASE = 65536
OUTPUT_PER_BYTE = 64
REPORT = re.compile(rb"runtime error|Sanitizer|==\d+==")


def documented_statuses(workspace, program, routine):
    """The exit statuses the cases of a target end with on ordinary streams."""
    statuses = set()
    for path in glob.glob(os.path.join(workspace, program, "tests", "*.cases")):
        found = parse(path)
        if found.program or found.routine != (routine or None):
            continue
        for case in found.cases.values():
            ported = settings.as_run_here(case)
            if ported is not None and not ported.streams():
                statuses.add(ported.exit_status())
    return statuses


def environment():
    """The programs' environment, with the sanitizers' leak check on."""
    env = settings.environment()
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=1"]))
    return env


def replay(root, bindir, workspace=WORKSPACE):
    """Run every input kept under root on its target from bindir: the
    report of what failed."""
    step = settings.step_seconds()
    env = environment()
    jobs = []
    failures = []
    for target in sorted(os.listdir(root)):
        program, _, routine = target.partition(".")
        command = [settings.executable(bindir, program + ("-routine" if routine else ""))]
        command = settings.wrapped(command + ([routine] if routine else []))
        statuses = documented_statuses(workspace, program, routine)
        if not statuses:
            failures.append(f"{target}: no dialogue case of {program}"
                            f"{' routine ' + routine if routine else ''} shows an exit status")
            continue
        directory = os.path.join(root, target)
        jobs += [(f"{target}/{name}", os.path.join(directory, name), command, statuses)
                 for name in sorted(os.listdir(directory))]

    def job(where, path, command, statuses):
        with open(path, "rb") as f:
            data = f.read()
        limit = step
        running = Running(command, env, cap=OUTPUT_BASE + OUTPUT_PER_BYTE * len(data))
        running.type(data)
        status = running.finish(time.monotonic() + limit)
        err = running.got["err"]
        if running.over:
            found = [f"{where}: wrote more than {running.cap} bytes; stopped"]
        elif status is None:
            found = [f"{where}: still running after {settings.shown(limit)} s; stopped"]
        elif status < 0:
            found = [f"{where}: ended by signal {-status}"]
        elif REPORT.search(err):
            found = [f"{where}: a sanitizer report, exit status {status}"]
        elif status not in statuses:
            found = [f"{where}: exit status {status}, expected "
                     + " or ".join(str(s) for s in sorted(statuses))]
        else:
            return []
        return found + ["  " + line for line in err.decode("utf-8", "replace").splitlines()[:20]]

    with concurrent.futures.ThreadPoolExecutor(settings.workers()) as pool:
        results = list(pool.map(lambda j: job(*j), jobs))
    failures += [line for found in results for line in found]
    return failures
