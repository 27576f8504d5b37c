#!/usr/bin/env python3
"""Dialogue tests: run a program on a case's input and compare exact bytes.

The driver's parts, in tools/driver/, each do one job:
  cases.py      the cases format (tests/README.md describes it) and its parser
  streams.py    the streams table (tests/streams.table): the faults of the
                standard streams against every program and runner, as cases
  settings.py   the settings from the environment and the limits they give
  process.py    a program run on pipes, every wait of it bounded
  modes.py      running a case in each mode, and many cases at once
  terminal.py   a case run in a real terminal (tmux)
  readme.py     the checks of the README and of the runners' listings
  screens.py    the cases as a terminal's screen shows them, for the site's
                browser tests
  replay.py     the replay of the fuzzing corpora
  configure.py  what the build's configure reads of the cases files and
                the streams table, written as CMake
  workspace.py  the programs of the workspace (programs.txt) and what a
                runner lists

"dialogue.py --help" lists the commands, "dialogue.py COMMAND --help" says
what one takes. FILES are cases files, each followed by names of its cases,
and the streams table (a file ending in .table), followed by names of its
rows (ROW, or ROW:FAULT for one case of a row); no names means every case,
or every row.

Exit status: 0 when every check passed (cases this platform cannot run are
named, and are not a failure), 1 when one failed, 2 for a usage error or a
malformed file, 77 when no case named could be run on this platform.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import argparse  # noqa: E402

# Other tools that import this module (fuzz/campaign.py, bench/bench.py)
# take parse, CaseError and bin_command from here.
# The checks of the README, the replay and the running of cases (modes) are
# imported by the commands that use them: a test of one cases file starts
# only what it needs, and the configure's command (configure) no more than
# the parsers.
from driver import settings, streams  # noqa: E402
from driver.cases import CaseError, load, parse, terminal_view  # noqa: E402
from driver.settings import bin_command  # noqa: E402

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
            found = table[1].cases_of(row)
            rows_named = True
            if fault in table[1].faults and fault not in found.cases:
                continue        # a fault of the table that does not apply to this row
            chosen.append((found, [fault] if fault else [], [table[0], arg]))
        elif chosen:
            chosen[-1][1].append(arg)
            chosen[-1][2].append(arg)
        else:
            raise CaseError(f"usage: {arg!r} is not a cases file")
    every_row_unless_named()
    return chosen


def run(chosen):
    """Run what was chosen; the exit status, with the report printed and a
    line that sums it up."""
    from driver.modes import run_cases
    failures, not_run, ran = run_cases(chosen)
    for line in failures + not_run:
        print(line)
    failed = sum(1 for line in failures if line.endswith(" failed:"))
    print(f"dialogue.py: {ran - failed} passed, {failed} failed"
          + (f", {len(not_run)} not run here" if not_run else ""))
    if failures:
        return 1
    return NOT_RUN if not ran else 0


class Usage(argparse.ArgumentParser):
    """A usage error is status 2 with the usage, as argparse gives it, and
    goes through the one report of errors below."""

    def error(self, message):
        raise CaseError(f"{message}\n{self.format_usage().rstrip()}")


def parser():
    top = Usage(prog="dialogue.py", description=__doc__.split("\n")[0],
                epilog="dialogue.py COMMAND --help says what a command takes.")
    verbs = top.add_subparsers(dest="verb", required=True, metavar="COMMAND",
                               parser_class=Usage)

    def verb(name, what, *args, command=False):
        p = verbs.add_parser(name, help=what, description=what)
        for arg, kind in args:
            if arg.startswith("--"):
                p.add_argument(arg, metavar="DIR", required=True, help=kind)
            else:
                p.add_argument(arg, nargs=kind if kind in "+*" else None)
        if command:
            p.epilog = "-- COMMAND...: the program to run, and its arguments"
        return p

    verb("run", "run every case of FILES (or those named) on COMMAND, or with"
         " --bin each on its own program in DIR; prints a line for each failure"
         " and a summary", ("FILES", "+"))
    verbs.choices["run"].add_argument("--bin", metavar="DIR",
                                      help="the directory of the programs")
    verbs.choices["run"].epilog = ("-- COMMAND...: the program every case runs,"
                                   " where --bin is not given")
    verb("actual", "print what COMMAND writes for the case's input, as lines to"
         " paste into the case", ("FILE", "1"), ("NAME", "1"), command=True)
    verb("render", "print a case as a terminal shows it", ("FILE", "1"), ("NAME", "1"))
    verb("readme", "check the README's sessions against their cases", ("README", "1"))
    verb("listings", "check the README's program table against ./run and its routine"
         " lists against the runners in BINDIR", ("README", "1"), ("BINDIR", "1"))
    verb("terminal", "type the README's sessions into a terminal (tmux) and compare"
         " the screen", ("README", "1"), ("BINDIR", "1"))
    verb("routines", "check that RUNNER lists every routine of SOURCE with a few"
         " words", ("SOURCE", "1"), command=True)
    verb("screens", "print, as JSON, the screens a terminal shows before each chunk"
         " of the cases of FILES is typed and at their end, for the site's browser"
         " tests", ("FILES", "+"))
    verbs.choices["screens"].add_argument("--width", type=int, default=80,
                                          help="the terminal's columns (80)")
    verb("configure", "print, as CMake for the build to include, what it needs of FILES:"
         " each cases file's routine and test build, and the cases and faults this"
         " platform cannot run", ("FILES", "+"))
    verb("replay", "run each input kept in CORPORA/TARGET/ on TARGET from DIR",
         ("CORPORA", "1"), ("--bin", "the directory of the programs"))
    return top


def main(argv):
    """The command line; the exit status."""
    argv = list(argv)
    command = []
    if "--" in argv:
        split = argv.index("--")
        argv, command = argv[:split], argv[split + 1:]
    try:
        try:
            args = parser().parse_args(argv)
        except SystemExit as e:     # --help, printed: status 0
            return e.code
        one = vars(args)        # each argument by its name
        wants_command = args.verb in ("actual", "routines") or \
            (args.verb == "run" and not args.bin)
        if wants_command and not command:
            raise CaseError(f"dialogue.py {args.verb}: a command must follow --")
        if command and not wants_command:
            raise CaseError(f"dialogue.py {args.verb}: takes no command after --")
        if args.verb == "run":
            chosen = choose(args.FILES)
            return run([(found, names, bin_command(found, args.bin) if args.bin else command)
                        for found, names, _ in chosen])
        if args.verb == "actual":
            case = settings.as_run_here(load(one["FILE"], one["NAME"]))
            if case is None:
                print(f"case {one['NAME']} is not run here")
                return NOT_RUN
            from driver.modes import actual
            lines, status = actual(case, command)
            print("\n".join(lines))
            return status
        if args.verb == "screens":
            import json
            from driver.screens import screens
            json.dump([screens(parse(path), args.width) for path in args.FILES], sys.stdout)
            return 0
        if args.verb == "configure":
            from driver.configure import cmake
            sys.stdout.write(cmake(args.FILES))
            return 0
        if args.verb == "render":
            sys.stdout.write(terminal_view(load(one["FILE"], one["NAME"])))
            return 0
        from driver import readme, replay
        if args.verb == "readme":
            failures = readme.check_sessions(one["README"])
        elif args.verb == "listings":
            failures = readme.listings(one["README"], one["BINDIR"])
        elif args.verb == "terminal":
            failures = readme.check_terminal(one["README"], one["BINDIR"])
        elif args.verb == "replay":
            failures = replay.replay(one["CORPORA"], args.bin)
        else:
            failures = readme.routines(one["SOURCE"], command)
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
