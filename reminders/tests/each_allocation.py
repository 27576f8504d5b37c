#!/usr/bin/env python3
"""Fails each allocation of reminders in turn, the first, then the second, ...

    each_allocation.py REMINDERS REMINDERS_NOMEM

With allocation k failing, reminders must have stored the k - 1 reminders
typed before it, say "-- No space left --" and list exactly those: the same
bytes as the ordinary program given only those k - 1 lines, with the message
in front of the listing. The fixture types 50 reminders, so the last run
fails none and fills the table.
"""
import os
import shlex
import subprocess
import sys

# Days out of order, repeated, one- and two-digit, some with empty messages.
DAYS = [24, 5, 12, 5, 7, 31, 1, 7, 10, 9] * 5
LINES = [f"{day} note {i}\n" if i % 7 else f"{day}\n" for i, day in enumerate(DAYS)]
MESSAGE = b"-- No space left --\n"
LISTING = b"\nDay Reminder\n"


def run(command, lines, fail=None):
    env = dict(os.environ, LC_ALL="C")
    if fail is not None:
        env["REMINDERS_FAIL_ALLOCATION"] = str(fail)
    wrapper = shlex.split(os.environ.get("DIALOGUE_WRAPPER", ""))
    done = subprocess.run(wrapper + command, input="".join(lines).encode(),
                          capture_output=True, timeout=60, env=env)
    return done.stdout, done.stderr, done.returncode


def main(normal, nomem):
    failures = 0
    for k in range(1, len(LINES) + 2):
        out, err, status = run([nomem], LINES, fail=k)
        if k <= len(LINES):
            want, _, _ = run([normal], LINES[:k - 1])
            want = want.replace(LISTING, MESSAGE + LISTING, 1)
        else:
            want, _, _ = run([normal], LINES)
        if (out, err, status) != (want, b"", 0):
            failures += 1
            print(f"allocation {k} failing: status {status}, stderr {err[:200]!r}")
            print(f"  expected {want[-300:]!r}")
            print(f"  actual   {out[-300:]!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
