#!/usr/bin/env python3
"""Dialogue tests: run a program on a case's input and compare exact bytes.

The driver's parts, in tools/driver/, each do one job:
  cases.py     the cases format (described there) and its parser
  streams.py   the streams table (tests/streams.table): the faults of the
               standard streams against every program and runner, as cases
  settings.py  the settings from the environment and the limits they give
  process.py   a program run on pipes, every wait of it bounded
  modes.py     running a case in each mode, and many cases at once
  terminal.py  a case run in a real terminal (tmux)
  readme.py    the checks of the README and of the runners' listings
  replay.py    the replay of the fuzzing corpora

Usage:
  dialogue.py list FILES [NAME...]...          what the build registers (see below)
  dialogue.py list README                      the same for the README's sessions
                                               typed in a terminal
  dialogue.py run CASES [NAME...] -- COMMAND...
                                               run every case of CASES (or those
                                               named) on COMMAND
  dialogue.py run --bin DIR FILES [NAME...]... the same for each file (and the
                                               names after it), each running its
                                               program from DIR
  dialogue.py actual FILE NAME -- COMMAND...   print what COMMAND writes for the
                                               case's input, as case lines
  dialogue.py render CASES NAME                print the case as a terminal shows it
  dialogue.py readme README                    check README sessions against their cases
  dialogue.py listings README BINDIR           check the README's program table against
                                               the listing of ./run beside it, and its
                                               routine lists against the runners in BINDIR
  dialogue.py terminal README BINDIR           run README sessions in a terminal (tmux)
                                               and compare the screen with the README
  dialogue.py routines SOURCE -- RUNNER        check RUNNER lists every routine of SOURCE,
                                               each with a few words on what it does
  dialogue.py replay --bin DIR CORPORA         run each input kept in CORPORA/TARGET/
                                               on TARGET from DIR

FILES are cases files, each followed by names of its cases, and the streams
table (a file ending in .table), followed by names of its rows (ROW, or
ROW:FAULT for one case of a row); no names means every case, or every row.

"list" prints a line for the build per file or row it is given:
"cases|TARGET|RUNS|ARGS..." (the target the cases run, how many times they
start it in the modes set, and the arguments of "run --bin" that run them),
then "not-run|TEST|ARGS..." for each case this platform cannot run. For the
README it prints "terminal|SESSIONS".

Exit status: 0 when every check passed (cases this platform cannot run are
named, and are not a failure), 1 when one failed, 2 for a usage error or a
malformed file, 77 when no case named could be run on this platform.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Other tools that import this module (fuzz/campaign.py, bench/bench.py)
# take parse, CaseError, bin_command and executable from here.
from driver import readme, settings, streams  # noqa: E402
from driver.cases import CaseError, load, parse, terminal_view  # noqa: E402
from driver.modes import actual, run_cases, runs  # noqa: E402
from driver.replay import replay  # noqa: E402
from driver.settings import bin_command, executable  # noqa: E402,F401

NOT_RUN = 77


def choose(args):
    """FILES [NAME...]... as a list of (cases file, [case names], what
    selects it on the command line)."""
    chosen = []
    table = None                # the table the names now name rows of
    rows_named = False

    def every_row_unless_named():
        if table is not None and not rows_named:
            chosen.extend((table[1].cases_of(row), [], [table[0], row])
                          for row in table[1].rows)

    for arg in args:
        if arg.endswith((".cases", ".table")):
            every_row_unless_named()
            table, rows_named = None, False
            if arg.endswith(".table"):
                table = (arg, streams.parse(arg))
            else:
                chosen.append((parse(arg), [], [arg]))
        elif table is not None:
            row, _, fault = arg.partition(":")
            chosen.append((table[1].cases_of(row), [fault] if fault else [],
                           [table[0], arg]))
            rows_named = True
        elif chosen:
            chosen[-1][1].append(arg)
            chosen[-1][2].append(arg)
        else:
            raise CaseError(f"usage: {arg!r} is not a cases file")
    every_row_unless_named()
    return chosen


def list_for_build(args):
    """The lines of "list" (see the usage above)."""
    if len(args) == 1 and args[0].endswith(".md"):
        return [f"terminal|{len(readme.session_cases(args[0]))}"]
    which = settings.modes()
    lines = []
    not_run = []
    for found, names, selects in choose(args):
        cases = found.pick(names)
        target, *_ = found.executable()
        here = [settings.as_run_here(case) for case in cases]
        count = sum(runs(case, which) for case in here if case is not None)
        lines.append("|".join(["cases", target, str(count)] + selects))
        for case, ported in zip(cases, here):
            if ported is not None:
                continue
            if selects[0].endswith(".table"):
                test = f"{target}.streams.{case.name.partition(':')[2]}"
                how = [selects[0], case.name]
            else:
                stem = os.path.splitext(os.path.basename(found.path))[0]
                test = f"{found.program_name()}.{stem}.{case.name}"
                how = [found.path, case.name]
            not_run.append("|".join(["not-run", test] + how))
    return lines + not_run


def split_command(argv):
    """ARGS -- COMMAND... into (ARGS, COMMAND); no "--" is a usage error."""
    if "--" not in argv:
        raise CaseError("usage: a command must follow --")
    split = argv.index("--")
    if split + 1 == len(argv):
        raise CaseError("usage: a command must follow --")
    return argv[:split], argv[split + 1:]


def run(chosen):
    """Run what was chosen; the exit status, with the report printed."""
    failures, not_run = run_cases(chosen)
    for line in failures + not_run:
        print(line)
    if failures:
        return 1
    named = sum(len(found.pick(names)) for found, names, _ in chosen)
    return NOT_RUN if not_run and len(not_run) == named else 0


def main(argv):
    try:
        settings.begin()
        verb = argv[0] if argv else ""
        if verb == "list" and len(argv) >= 2:
            print("\n".join(list_for_build(argv[1:])))
            return 0
        if verb == "run" and len(argv) >= 4 and argv[1] == "--bin" and "--" not in argv:
            return run([(found, names, bin_command(found, argv[2]))
                        for found, names, _ in choose(argv[3:])])
        if verb == "run" and len(argv) >= 2:
            args, command = split_command(argv[1:])
            if not args:
                raise CaseError("usage: dialogue.py run CASES [NAME...] -- COMMAND...")
            return run([(found, names, command) for found, names, _ in choose(args)])
        if verb == "actual" and len(argv) >= 3:
            args, command = split_command(argv[1:])
            chosen = choose(args) if len(args) == 2 else []
            if len(chosen) != 1 or len(chosen[0][0].pick(chosen[0][1])) != 1:
                raise CaseError("usage: dialogue.py actual FILE NAME -- COMMAND...")
            case = settings.as_run_here(chosen[0][0].pick(chosen[0][1])[0])
            if case is None:
                print(f"case {args[1]} is not run here")
                return NOT_RUN
            lines, status = actual(case, command)
            print("\n".join(lines))
            return status
        if verb == "render" and len(argv) == 3:
            sys.stdout.write(terminal_view(load(argv[1], argv[2])))
            return 0
        if verb == "readme" and len(argv) == 2:
            failures = readme.check_sessions(argv[1])
        elif verb == "listings" and len(argv) == 3:
            failures = readme.listings(argv[1], argv[2])
        elif verb == "terminal" and len(argv) == 3:
            failures = readme.check_terminal(argv[1], argv[2])
        elif verb == "replay" and len(argv) == 4 and argv[1] == "--bin":
            failures = replay(argv[3], argv[2])
        elif verb == "routines" and len(argv) >= 4 and argv[2] == "--":
            failures = readme.routines(argv[1], argv[3:])
        else:
            sys.stderr.write(__doc__)
            return 2
    except CaseError as e:
        print(f"dialogue.py: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"dialogue.py: {e.filename or ''}: {e.strerror}", file=sys.stderr)
        return 2
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
