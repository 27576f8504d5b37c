#!/usr/bin/env python3
"""The manual pages' checks must never pass without checking.

A page whose example session, routine list or sections drifted from the
real bytes fails manpage_check.py's "examples"; a page that mandoc finds
fault with fails its "lint" (where mandoc is installed). The page and the
runner here are small stand-ins made for each case; the session is a real
case of the workspace, rpncalc's three-expressions. The checks run in this
process, as manpage_check.py's main would run them.

  test_manpage_check.py [MANDOC]
"""
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import manpage_check  # noqa: E402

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
# A runner page that holds: its sections, its session, and the list of the
# routines of the stand-in runner below, each entry the routine's name and
# words, then what describes it (a nested list in one of them).
SYSTEM = "demo-package 2.3.4"     # what the build passes: the package, the version
PAGE = """\
.Dd December 25, 2026
.Dt DEMO-ROUTINE 1
.Os demo-package 2.3.4
.Sh NAME
.Nm demo-routine
.Nd run one routine of demo by name
.Sh SYNOPSIS
.Nm
.Op Ar routine
.Sh DESCRIPTION
The routines:
.\\" routines: demo
.Bl -tag -width pr_01
.It Cm ex_01
a fixed text:
.Ql Hello .
.It Cm pr_01
a typed number
.Bl -bullet
.It
Read with its sign.
.El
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
.Sh DIAGNOSTICS
.Bl -diag
.It demo-routine: write error: \\fIreason\\fP
Standard output could not be written.
.El
.Sh SEE ALSO
.Xr demo 1
"""
# The page its SEE ALSO names, beside it for mandoc to find.
PROGRAM_PAGE = """\
.Dd December 25, 2026
.Dt DEMO 1
.Os demo-package 2.3.4
.Sh NAME
.Nm demo
.Nd a program with routines
.Sh DESCRIPTION
.Nm
runs one routine.
.Sh SEE ALSO
.Xr demo-routine 1
"""
RUNNER = "#!/bin/sh\nprintf 'ex_01  a fixed text\\npr_01  a typed number\\n'\n"

DIFFERS = "the routines of demo against demo-routine's listing differs"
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
    ("a routine left out", ".It Cm ex_01\na fixed text:\n.Ql Hello .\n", "", DIFFERS),
    ("the routines out of order",
     ".It Cm ex_01\na fixed text:\n.Ql Hello .\n.It Cm pr_01\na typed number\n",
     ".It Cm pr_01\na typed number\n.It Cm ex_01\na fixed text:\n.Ql Hello .\n", DIFFERS),
    ("a routine's words changed", "a typed number\n", "a number\n", DIFFERS),
    ("other words after a routine's", "a fixed text:\n", "a fixed text, in full:\n", DIFFERS),
    ("an entry without the routine's words", "a typed number\n", "",
     "the entry of pr_01 does not go on with a line of its words: .Bl -bullet"),
    ("two routines in one entry", ".It Cm ex_01\n", ".It Cm ex_01 , pr_01\n",
     ".It Cm ex_01 , pr_01: each routine is .It Cm NAME, then a line of its words"),
    ("no session mark", '.\\" session: rpncalc/tests/main.cases three-expressions\n', "",
     "no example marked with its session"),
    ("no routine list", '.\\" routines: demo\n', "", "no routine list"),
    ("no EXIT STATUS", ".Sh EXIT STATUS\n", ".Sh RETURN VALUES\n", "no section EXIT STATUS"),
    ("no SEE ALSO", ".Sh SEE ALSO\n.Xr demo 1\n", "", "no section SEE ALSO"),
    ("a version that drifted", ".Os demo-package 2.3.4\n", ".Os demo-package 2.3.5\n",
     ".Os demo-package 2.3.4 expected, the project's version; found .Os demo-package 2.3.5"),
    ("no version", ".Os demo-package 2.3.4\n", ".Os\n", ".Os demo-package 2.3.4 expected"),
    ("a case that does not exist", "three-expressions\n", "four-expressions\n",
     "rpncalc/tests/main.cases has no case named four-expressions"),
]


class Pages(unittest.TestCase):
    """A directory with the page as demo-routine.1 and the stand-in runner
    beside it, the runners' BINDIR."""

    def setUp(self):
        # The stand-ins are shell scripts: no wrapper of the build's programs
        # (valgrind, say).
        patch = mock.patch.dict(os.environ)
        patch.start()
        self.addCleanup(patch.stop)
        os.environ.pop("DIALOGUE_WRAPPER", None)
        work = tempfile.TemporaryDirectory(prefix="manpage-check-test-")
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.runner(RUNNER)

    def runner(self, script):
        path = os.path.join(self.work, "demo-routine")
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)

    def page(self, text):
        path = os.path.join(self.work, "demo-routine.1")
        with open(path, "w") as f:
            f.write(text)
        return path


class Examples(Pages):
    def examples(self, text):
        return manpage_check.examples(self.work, SYSTEM, self.page(text))

    def test_a_page_that_holds_passes(self):
        self.assertEqual(self.examples(PAGE), [])

    def test_each_fault_fails(self):
        for what, old, new, message in FAULTS:
            with self.subTest(what):
                self.assertIn(old, PAGE)
                said = "\n".join(self.examples(PAGE.replace(old, new, 1)))
                self.assertIn(message, said)

    def test_a_runner_that_does_not_end_is_stopped(self):
        self.runner("#!/bin/sh\nexec sleep 10\n")
        os.environ.update(DIALOGUE_SECONDS="0.2", DIALOGUE_SLOWDOWN="1")
        said = self.examples(PAGE)
        self.assertEqual(len(said), 1, said)
        self.assertRegex(said[0], r"demo-routine: still running after 0\.2 s; stopped$")

    def test_the_command_line(self):
        path = self.page(PAGE.replace("a typed number\n", "a number\n"))
        with mock.patch("sys.stdout"), mock.patch("sys.stderr"):
            self.assertEqual(manpage_check.main(["examples", self.work, SYSTEM, path]), 1)
            self.assertEqual(manpage_check.main(["examples", self.work, path]), 2)


class Lint(Pages):
    def setUp(self):
        if not MANDOC:
            self.skipTest("mandoc is not installed")
        super().setUp()

    def lint(self, text):
        other = os.path.join(self.work, "demo.1")
        with open(other, "w") as f:
            f.write(PROGRAM_PAGE)
        return manpage_check.lint(MANDOC, self.page(text), other)

    def test_clean_pages_that_name_each_other_pass(self):
        self.assertEqual(self.lint(PAGE), [])

    def test_a_message_fails(self):
        # A style message, the least mandoc says, fails the page too.
        for what, old, new, message in [
                ("a period ending .Nd", "by name\n", "by name.\n", "demo-routine.1:6"),
                ("a page not there", ".Xr demo 1", ".Xr demo 8", "Xr demo 8")]:
            with self.subTest(what):
                said = self.lint(PAGE.replace(old, new))
                self.assertEqual(len(said), 1, said)
                self.assertIn(message, said[0])


if __name__ == "__main__":
    if len(sys.argv) > 2:
        sys.exit(__doc__)
    MANDOC = sys.argv[1] if len(sys.argv) == 2 else None
    unittest.main(argv=sys.argv[:1])
