#!/usr/bin/env python3
"""Fails each allocation of reminders in turn, the first, then the second, ...

    each_allocation.py REMINDERS REMINDERS_NOMEM

With allocation k failing, reminders must have stored the k - 1 reminders
typed before it, say "-- No space left --" and list exactly those: the same
bytes as the ordinary program given only those k - 1 lines, with the message
in front of the listing, and status 0. The fixture types 50 reminders, so the
last run fails none and fills the table. Failures are reported with the
dialogue driver's diff, and each run has the driver's limit of one step.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from driver import settings  # noqa: E402
from driver.cases import Case, compare  # noqa: E402
from driver.modes import run_streams  # noqa: E402

# Days out of order, repeated, one- and two-digit, some with empty messages.
DAYS = [24, 5, 12, 5, 7, 31, 1, 7, 10, 9] * 5
LINES = [f"{day} note {i}\n" if i % 7 else f"{day}\n" for i, day in enumerate(DAYS)]
MESSAGE = b"-- No space left --\n"
LISTING = b"\nDay Reminder\n"


def run(command, lines, fail=None):
    case = Case("each-allocation", 0)
    case.chunks.append(("in", "".join(lines).encode()))
    if fail is not None:
        case.env["REMINDERS_FAIL_ALLOCATION"] = str(fail)
    return run_streams(settings.wrapped(command), case, settings.step_seconds())


def check(normal, nomem, k):
    """What differs with allocation k failing: nothing, or the report."""
    out, err, status = run([nomem], LINES, fail=k)
    want, _, _ = run([normal], LINES[:k - 1] if k <= len(LINES) else LINES)
    if status is None or want is None:
        return [f"allocation {k} failing: still running after"
                f" {settings.step_seconds():g} s; stopped"]
    if k <= len(LINES):
        want = want.replace(LISTING, MESSAGE + LISTING, 1)
    found = compare("stdout", want, out) + compare("stderr", b"", err)
    if status != 0:
        found.append(f"exit status {status}, expected 0")
    return [f"allocation {k} failing:"] + ["  " + line for line in found] if found else []


def main(normal, nomem):
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(settings.workers()) as pool:
        reports = pool.map(lambda k: check(normal, nomem, k), range(1, len(LINES) + 2))
        failures = [line for report in reports for line in report]
    print("\n".join(failures), end="\n" if failures else "")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
