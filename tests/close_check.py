#!/usr/bin/env python3
"""A close of standard output that fails is reported, by every program and
routine runner.

  close_check.py CLOSE_FAILS BINDIR
  close_check.py --not-run REASON

Each program and runner of the streams table (tests/streams.table, its rows
of what each is typed) runs twice from BINDIR, under DIALOGUE_WRAPPER where
that is set: as it is, then under CLOSE_FAILS (tests/close_fails.cpp), where
every close of descriptor 1 fails with EIO. The first run must end well: no
message of a lost stream, what its row gives on standard error, a status
other than 3. The second must write the same standard output, the same
standard error followed by "NAME: write error: Input/output error\\n", and
end with status 3. With --not-run, the check says why it cannot run on this
platform and ends with status 77 (not run).

Exit status: 0 when every program passed, 1 when one failed, 77 when the
check cannot run here (--not-run, or a system that takes no filter).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tools"))
from driver import settings, streams, workspace  # noqa: E402

MESSAGE = b"%s: write error: Input/output error\n"
NOT_RUN = 77


def run(command, typed):
    done = subprocess.run(command, input=typed, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=2 * settings.step_seconds())
    return done.stdout, done.stderr, done.returncode


def check(close_fails, bindir, name, row):
    """What is wrong with NAME's two runs, or None."""
    command = settings.wrapped([settings.executable(bindir, name)])
    typed = row.get("in", b"")
    out, err, status = run(command, typed)
    own = row.get("err", b"")
    if status == 3 or err != own:
        return (f"without the fault: status {status}, standard error {err!r}"
                f" (expected {own!r} and a status other than 3)")
    fault_out, fault_err, fault_status = run([close_fails] + command, typed)
    if fault_status == NOT_RUN and fault_err.startswith(b"not run: "):
        print(fault_err.decode(errors="replace"), end="")
        sys.exit(NOT_RUN)
    expected_err = own + MESSAGE % name.encode()
    wrong = []
    if fault_out != out:
        wrong.append(f"standard output {fault_out!r}, expected {out!r}")
    if fault_err != expected_err:
        wrong.append(f"standard error {fault_err!r}, expected {expected_err!r}")
    if fault_status != 3:
        wrong.append(f"status {fault_status}, expected 3")
    return "; ".join(wrong) or None


def main(args):
    if len(args) == 2 and args[0] == "--not-run":
        print(f"not run: {args[1]}")
        return NOT_RUN
    if len(args) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    close_fails, bindir = args
    table = streams.parse(os.path.join(workspace.ROOT, "tests", "streams.table"))
    failed = 0
    for name, (path, line, row) in table.rows.items():
        try:
            wrong = check(close_fails, bindir, name, row)
        except subprocess.TimeoutExpired as stopped:
            wrong = f"did not end within {settings.shown(stopped.timeout)} s"
        if wrong:
            failed += 1
            print(f"{path}:{line}: {name}: the close that fails: {wrong}")
    print(f"{len(table.rows) - failed} of {len(table.rows)} report the close that fails")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
