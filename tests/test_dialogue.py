#!/usr/bin/env python3
"""The dialogue driver's own checks: it must never pass without checking.

A malformed cases file is refused with its file and line, a mode name it does
not know is refused, and every mode fails a case whose stdout, stderr or exit
status differ; the listing checks fail a runner that leaves out a routine or
its words, and a README whose program table or routine lists drifted. The
programs here are small shell scripts.
"""
import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import dialogue  # noqa: E402

# Each malformed fixture, the line the driver must name and what it must say.
MALFORMED = [
    ("unknown-keyword.cases", 5, "unknown keyword 'ot'"),
    ("indented-case.cases", 6, "'case' must start in column 1"),
    ("duplicate-case.cases", 5, "case greets given twice (first at line 2)"),
    ("chunk-outside-case.cases", 2, "'out' outside a case"),
    ("field-in-column-1.cases", 3, "'out' must be indented under its case"),
    ("bad-status.cases", 3, "status must be a number from 0 to 255"),
    ("windows-field-after-transcript.cases", 6,
     "'stdout' goes before 'windows': it holds for both"),
]

GREETS = os.path.join(FIXTURES, "greets.cases")
RIGHT = 'printf "Name? "; read n; printf "Hello, %s\\n" "$n"; echo done >&2; exit 3'
# Each fault the driver must catch in every mode.
WRONG = {
    "stdout": RIGHT.replace("Hello,", "Hello"),
    "stderr": RIGHT.replace("echo done", "echo Done"),
    "status": RIGHT.replace("exit 3", "exit 0"),
    "order of the two streams": 'printf "Name? "; read n; echo done >&2;'
                                ' printf "Hello, %s\\n" "$n"; exit 3',
}


def driver(*argv, **settings):
    """Run the driver in this process: its status and what it printed."""
    out, err = io.StringIO(), io.StringIO()
    saved = dict(os.environ)
    os.environ.update(settings)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = dialogue.main(list(argv))
    finally:
        os.environ.clear()
        os.environ.update(saved)
    return status, out.getvalue() + err.getvalue()


def shell(script):
    return ["sh", "-c", script]


class MalformedFiles(unittest.TestCase):
    def test_each_is_refused_with_file_and_line(self):
        for name, line, message in MALFORMED:
            path = os.path.join(FIXTURES, name)
            with self.subTest(name):
                status, said = driver("list", path)
                self.assertEqual(status, 2)
                self.assertEqual(said, f"dialogue.py: {path}:{line}: {message}\n")
                status, said = driver("run", path, "--", "true")
                self.assertEqual(status, 2)

    def test_a_file_of_no_case_is_refused(self):
        path = os.path.join(FIXTURES, "no-case.cases")
        self.assertEqual(driver("list", path), (2, f"dialogue.py: {path}: holds no case\n"))


class Modes(unittest.TestCase):
    def test_unknown_or_empty_mode_names_are_refused(self):
        for modes in ("pipe", "", " ", "pipes,", "pipes,prompt"):
            with self.subTest(modes=modes):
                status, said = driver("run", GREETS, "--", *shell(RIGHT),
                                      DIALOGUE_MODES=modes)
                self.assertEqual(status, 2)
                self.assertIn("DIALOGUE_MODES", said)

    def test_every_mode_passes_the_right_program(self):
        for mode in dialogue.MODES:
            with self.subTest(mode=mode):
                self.assertEqual(driver("run", GREETS, "--", *shell(RIGHT),
                                        DIALOGUE_MODES=mode), (0, ""))

    def test_every_mode_fails_each_wrong_program(self):
        for mode in dialogue.MODES:
            for what, script in WRONG.items():
                if what == "order of the two streams" and mode != "one-file":
                    continue        # only one file sees the two streams' order
                with self.subTest(mode=mode, fault=what):
                    status, said = driver("run", GREETS, "--", *shell(script),
                                          DIALOGUE_MODES=mode)
                    self.assertEqual(status, 1, said)
                    self.assertIn(f"greets.cases:3: case greets failed:\n  {mode}: ", said)

    def test_prompted_fails_a_prompt_that_comes_after_its_read(self):
        late = 'read n; printf "Name? "; printf "Hello, %s\\n" "$n"; echo done >&2; exit 3'
        self.assertEqual(driver("run", GREETS, "--", *shell(late), DIALOGUE_MODES="pipes"),
                         (0, ""))
        status, said = driver("run", GREETS, "--", *shell(late),
                              DIALOGUE_MODES="prompted", DIALOGUE_SECONDS="0.3")
        self.assertEqual(status, 1)
        self.assertIn('prompted: waited 0.3 s for this output before typing "Ada\\n"', said)

    def test_a_hung_program_is_stopped_within_its_steps(self):
        status, said = driver("run", GREETS, "--", *shell("exec sleep 30"),
                              DIALOGUE_MODES="pipes", DIALOGUE_SECONDS="0.2")
        self.assertEqual(status, 1)
        self.assertIn("pipes: still running after 0.4 s; stopped", said)


class Platforms(unittest.TestCase):
    WINDOWS = os.path.join(FIXTURES, "windows.cases")

    def test_windows_takes_its_transcript_with_every_newline_as_cr_lf(self):
        runs = [("linux", "Hello\\n", 0), ("linux", "Hi\\n", 1),
                ("windows", "Hi\\r\\n", 0), ("windows", "Hi\\n", 1),
                ("windows", "Hello\\r\\n", 1)]
        for platform, text, status in runs:
            with self.subTest(platform=platform, text=text):
                said = driver("run", self.WINDOWS, "greets", "--", *shell(f"printf '{text}'"),
                              DIALOGUE_PLATFORM=platform)
                self.assertEqual(said[0], status, said[1])

    def test_a_case_windows_cannot_run_is_named_not_passed(self):
        status, said = driver("run", self.WINDOWS, "greets-without-waiting", "--", "true",
                              DIALOGUE_PLATFORM="windows")
        self.assertEqual((status, said), (0, f"{self.WINDOWS}:7: case greets-without-waiting"
                                             " is not run here: no such input there\n"))

    def test_unknown_platform_is_refused(self):
        self.assertEqual(driver("run", self.WINDOWS, "--", "true",
                                DIALOGUE_PLATFORM="win")[0], 2)


class Listings(unittest.TestCase):
    """The checks that a runner lists its routines with their words, and that
    the README's program table and routine lists are those listings."""

    SOURCE = "void\nfirst()\n{\n}\n\nvoid\nsecond()\n{\n}\n"
    LISTING = "first   the first one\nsecond  the second one\n"
    README = ("| Program | What it does |\n|---|---|\n| `demo` | A demo |\n"
              "| `demo-routine` | One routine of demo |\n\n"
              "<!-- routines: demo -->\n```console\n$ ./run demo-routine\n"
              + LISTING + "```\n")
    RUN = "#!/bin/sh\necho usage\necho '  demo          A demo'\n" \
          "echo '  demo-routine  One routine of demo'\n"

    def workspace(self):
        """A README and its ./run in a directory, a runner in its bin."""
        top = tempfile.mkdtemp(prefix="listings-")
        self.addCleanup(shutil.rmtree, top)
        os.mkdir(os.path.join(top, "bin"))
        for path, text in (("README.md", self.README), ("run", self.RUN),
                           ("bin/demo-routine", f"#!/bin/sh\nprintf '{self.LISTING}'\n"),
                           ("main.cpp", self.SOURCE)):
            with open(os.path.join(top, path), "w") as f:
                f.write(text)
            os.chmod(os.path.join(top, path), 0o755)
        return top

    def test_routines_fails_a_missing_routine_or_missing_words(self):
        top = self.workspace()
        runner = os.path.join(top, "bin", "demo-routine")
        self.assertEqual(driver("routines", f"{top}/main.cpp", "--", runner), (0, ""))
        for listing, report in (("first  the first one\\n", "the runner lists ['first']"),
                                ("first  the first one\\nsecond\\n",
                                 "the runner lists second without saying what it does")):
            with self.subTest(listing=listing):
                status, said = driver("routines", f"{top}/main.cpp", "--", "sh", "-c",
                                      f"printf '{listing}'")
                self.assertEqual(status, 1, said)
                self.assertIn(report, said)

    def test_listings_fail_a_readme_that_drifted(self):
        top = self.workspace()
        readme = os.path.join(top, "README.md")
        self.assertEqual(driver("listings", readme, f"{top}/bin"), (0, ""))
        drifts = [
            (self.README.replace("A demo |", "A demonstration |"),
             "program table against the listing of ./run differs"),
            (self.README.replace("the second one", "the 2nd one"),
             "routines of demo against demo-routine's listing differs"),
            (self.README.split("<!--")[0], "no routine list of demo"),
        ]
        for text, report in drifts:
            with self.subTest(report=report):
                with open(readme, "w") as f:
                    f.write(text)
                status, said = driver("listings", readme, f"{top}/bin")
                self.assertEqual(status, 1, said)
                self.assertIn(report, said)


if __name__ == "__main__":
    unittest.main()
