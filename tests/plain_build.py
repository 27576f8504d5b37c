#!/usr/bin/env python3
"""Each program built as a user would build it by hand, without CMake.

  plain_build.py COMPILER SOURCE DRIVER

Compiles each of the nine programs with one plain command in a temporary
directory, "COMPILER -std=c++20 -o NAME FILES", from its own files alone
(rpncalc from rpn.cpp and stack.cpp, which include stack.h), then runs the
cases of each program's main.cases and the streams table (tests/streams.table)
on those builds with the dialogue driver: the same dialogues as the CMake
build, write and read errors included.

Exit status: 0 when every build and case passed, 1 when one failed.
"""

import os
import subprocess
import sys
import tempfile

PROGRAMS = {
    "starter": ["starter/main.cpp"],
    "printscan": ["printscan/main.cpp"],
    "arith": ["arith/main.cpp"],
    "branching": ["branching/main.cpp"],
    "monthname": ["monthname/Projects/monthname.cpp"],
    "macrodemo": ["macrodemo/main.cpp"],
    "rpncalc": ["rpncalc/Projects/pr_05/rpn.cpp", "rpncalc/Projects/pr_05/stack.cpp"],
    "datecompare": ["datecompare/Projects/pr_06/whichfirst.cpp"],
    "reminders": ["reminders/Projects/pr_07/remind2.cpp"],
}


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    compiler, source, driver = argv[1:]
    with tempfile.TemporaryDirectory() as bindir:
        for name, files in PROGRAMS.items():
            # From the top of the workspace, as the README shows it; nothing
            # but the program's own files is named, and no include path.
            command = [compiler, "-std=c++20", "-o", os.path.join(bindir, name)] + files
            built = subprocess.run(command, cwd=source, capture_output=True, text=True)
            if built.returncode != 0:
                print(f"{' '.join(command)}: exit status {built.returncode}\n"
                      f"{built.stdout}{built.stderr}", end="")
                return 1
        cases = [os.path.join(source, name, "tests", "main.cases") for name in PROGRAMS]
        cases.append(os.path.join(source, "tests", "streams.table"))
        cases += list(PROGRAMS)
        return subprocess.run([sys.executable, driver, "run", "--bin", bindir] + cases).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
