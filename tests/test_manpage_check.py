#!/usr/bin/env python3
"""The manual pages' checks must never pass without checking.

A page whose example session, routine list or sections drifted from the
real bytes fails manpage_check.py's "examples"; a page that mandoc finds
fault with fails its "lint" (where mandoc is installed). The page and the
runner here are small stand-ins made for each case; the session is a real
case of the workspace, rpncalc's three-expressions.

  test_manpage_check.py DRIVER [MANDOC]
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "manpage_check.py")
DRIVER = None
MANDOC = None

SESSION = """\
$ rpncalc
Enter an RPN expression: 1 2 3 * + =
Value of expression: 7
Enter an RPN expression: 5 8 * 4 9 \\- / =
Value of expression: \\-8
Enter an RPN expression: 1 2 + q
Value of expression: 3
"""
# A runner page that holds: its sections, its session, and the routine list
# of the stand-in runner below.
PAGE = """\
.Dd December 24, 2026
.Dt DEMO-ROUTINE 1
.Os
.Sh NAME
.Nm demo-routine
.Nd run one routine of demo by name
.Sh SYNOPSIS
.Nm
.Op Ar routine
.Sh DESCRIPTION
The routines:
.\\" routines: demo
.Bl -tag -width pr_01 -compact
.It Cm ex_01
a fixed text
.It Cm pr_01
a typed number
.El
.Sh EXIT STATUS
.Bl -tag -width Ds -compact
.It 0
Always.
.El
.Sh EXAMPLES
.\\" session: rpncalc/tests/main.cases three-expressions
.Bd -literal -offset indent
""" + SESSION + """\
.Ed
"""
RUNNER = "#!/bin/sh\nprintf 'ex_01  a fixed text\\npr_01  a typed number\\n'\n"

# Each fault, made by replacing text of the page, and what the check says.
FAULTS = [
    ("a session line differs", "Value of expression: 7\n", "Value of expression: 8\n",
     "the session rpncalc/tests/main.cases three-expressions differs"),
    ("a session misses its last line", "Value of expression: 3\n", "",
     "the session rpncalc/tests/main.cases three-expressions differs"),
    ("an escape the check does not know", "* + =", "* \\(pl =",
     "is not one of the escapes"),
    ("a request inside the display", "Value of expression: 3\n",
     "Value of expression: 3\n.Pp\n", "a request inside the display"),
    ("a routine left out", ".It Cm ex_01\na fixed text\n", "",
     "the routines of demo against demo-routine's listing differs"),
    ("a routine's words changed", "a typed number\n", "a number\n",
     "the routines of demo against demo-routine's listing differs"),
    ("no session mark", '.\\" session: rpncalc/tests/main.cases three-expressions\n', "",
     "no example marked with its session"),
    ("no routine list", '.\\" routines: demo\n', "", "no routine list"),
    ("no EXIT STATUS", ".Sh EXIT STATUS\n", ".Sh RETURN VALUES\n", "no section EXIT STATUS"),
    ("a case that does not exist", "three-expressions\n", "four-expressions\n",
     "exit status 2"),
]


def check(verb, page, *before):
    """manpage_check.py VERB BEFORE... PAGE on PAGE as demo-routine.1, with
    the stand-in runner beside it; for "examples", that directory is the
    runners' BINDIR."""
    with tempfile.TemporaryDirectory(prefix="manpage-check-test-") as work:
        path = os.path.join(work, "demo-routine.1")
        with open(path, "w") as f:
            f.write(page)
        runner = os.path.join(work, "demo-routine")
        with open(runner, "w") as f:
            f.write(RUNNER)
        os.chmod(runner, 0o755)
        if verb == "examples":
            before += (work,)
        done = subprocess.run([sys.executable, CHECK, verb, *before, path],
                              capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class Examples(unittest.TestCase):
    def test_a_page_that_holds_passes(self):
        self.assertEqual(check("examples", PAGE, DRIVER), (0, ""))

    def test_each_fault_fails(self):
        for what, old, new, message in FAULTS:
            with self.subTest(what):
                self.assertIn(old, PAGE)
                status, said = check("examples", PAGE.replace(old, new, 1), DRIVER)
                self.assertEqual(status, 1, said)
                self.assertIn(message, said)


class Lint(unittest.TestCase):
    def setUp(self):
        if not MANDOC:
            self.skipTest("mandoc is not installed")

    def test_a_clean_page_passes(self):
        self.assertEqual(check("lint", PAGE, MANDOC), (0, ""))

    def test_a_message_fails(self):
        # A style message, the least mandoc says, fails the page too.
        status, said = check("lint", PAGE.replace("by name\n", "by name.\n"), MANDOC)
        self.assertEqual(status, 1, said)
        self.assertIn("demo-routine.1:6", said)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    DRIVER = sys.argv[1]
    MANDOC = sys.argv[2] if len(sys.argv) == 3 else None
    unittest.main(argv=sys.argv[:1])
