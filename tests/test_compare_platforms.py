#!/usr/bin/env python3
"""compare_platforms.py must never pass a build that differs.

A target whose stdout, stderr or exit status differs by a byte fails the
comparison with its input and the difference shown; one that hangs is
stopped within a step and reported; a runner whose listing names a routine
the tool has no inputs for, or that hangs, and a malformed setting are
usage errors. The programs are small shell scripts in a reference and a
target directory of their own; the rpncalc of each, whose ELF header the
tool reads for the processor, is this machine's Python interpreter.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "compare_platforms.py")
sys.path.insert(0, os.path.dirname(TOOL))

import compare_platforms  # noqa: E402

# Each drill program's runner lists one routine, the one its main runs; given
# that routine's name, it runs it as the main does: a prompt, then what it
# was typed.
ROUTINES = {"starter": "pr_03", "printscan": "pr_01", "arith": "pr_03", "branching": "pr_01"}
NUMBER = "printf 'Enter a number: '\ncat\n"
RUNNER = """\
if [ $# -eq 0 ]; then
  echo "{routine}  a fake routine (run by {program})"{more}
  exit 0
fi
""" + NUMBER
DATES = "printf 'Enter a date: '\ncat\n"

# The input seed 1 gives each target of one input.
# Seconds a target or runner that hangs here sleeps: stopped at its limit,
# the comparison ends well before that however busy the machine is, and one
# not stopped would take at least that long.
HANGS = 30
MONTHNAME_INPUT = '"3/107/  -21873996"'
PR_03_INPUT = '"-541"'


def script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


class Comparison(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="compare-")
        self.addCleanup(shutil.rmtree, self.top)
        self.reference = self.bindir("reference")
        self.target = self.bindir("target")

    def bindir(self, name, listed=""):
        path = os.path.join(self.top, name)
        os.makedirs(path, exist_ok=True)
        os.symlink(os.path.realpath(sys.executable), os.path.join(path, "rpncalc"))
        for program, routine in ROUTINES.items():
            script(os.path.join(path, program + "-routine"),
                   RUNNER.format(routine=routine, program=program, more=listed))
            script(os.path.join(path, program), NUMBER)
        script(os.path.join(path, "monthname"), DATES)
        return path

    def compare(self, *targets, **settings):
        """The tool's status, stdout and stderr on the two directories."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("DIALOGUE_")}
        env.update(settings)
        done = subprocess.run(
            [sys.executable, "-S", TOOL, "--reference", self.reference, "--bin", self.target,
             "--count", "1", *targets], capture_output=True, env=env)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def summary(self, dialogues, targets, under=""):
        return (f"{self.target} (x86-64{under}) against {self.reference} (x86-64),"
                f" seed 1: {dialogues} dialogues of {targets} targets\n")


class Differences(Comparison):
    def test_the_same_bytes_pass(self):
        self.assertEqual(self.compare("monthname", "starter", "starter.pr_03"), (
            0, self.summary(3, 3) + "  every other byte the same: 3 passed, 0 failed\n", ""))

    def test_a_byte_of_a_stream_or_the_status_fails_with_the_difference_shown(self):
        wrong = [
            ("stdout", DATES.replace("date:", "date;"), [
                "  the target's stdout differs:",
                "    --- expected",
                "    +++ actual",
                "    @@ -1 +1 @@",
                f'    -"Enter a date: {MONTHNAME_INPUT[1:]}',
                f'    +"Enter a date; {MONTHNAME_INPUT[1:]}']),
            ("stderr", DATES + "echo oops >&2\n", [
                "  the target's stderr differs:",
                "    --- expected",
                "    +++ actual",
                "    @@ -1 +1 @@",
                '    -""  (nothing)',
                '    +"oops\\n"']),
            ("exit status", DATES + "exit 3\n", [
                "  exit status: reference 0, target 3"]),
        ]
        for what, body, shown in wrong:
            with self.subTest(what=what):
                script(os.path.join(self.target, "monthname"), body)
                report = "\n".join([f"monthname #0 (monthname): input {MONTHNAME_INPUT}"]
                                   + shown) + "\n"
                self.assertEqual(self.compare("monthname"), (
                    1, report + self.summary(1, 1) + "  1 dialogues differ: monthname 1\n"
                    "0 same, 1 differ\n", ""))

    def test_the_wrapper_runs_the_target_alone(self):
        # The same programs on both sides; the wrapper changes a byte of what
        # the target writes, so the comparison fails only where it runs the
        # target under it and the reference without it.
        self.target = self.reference
        wrapper = os.path.join(self.top, "wrapper")
        script(wrapper, '"$@" | tr : ";"\n')
        status, out, err = self.compare("starter.pr_03", DIALOGUE_WRAPPER=f"sh {wrapper}")
        self.assertEqual((status, err), (1, ""), out)
        self.assertEqual(out.splitlines()[0],
                         f"starter.pr_03 #0 (starter-routine pr_03): input {PR_03_INPUT}")
        self.assertIn('    +"Enter a number; -541"\n', out)
        self.assertIn(self.summary(1, 1, under=f" under sh {wrapper}"), out)

    def test_a_target_that_hangs_is_stopped_within_a_step(self):
        script(os.path.join(self.target, "monthname"), f"exec sleep {HANGS}\n")
        start = time.monotonic()
        status, out, err = self.compare("monthname", DIALOGUE_SECONDS="0.5")
        self.assertLess(time.monotonic() - start, HANGS)
        self.assertEqual((status, out, err), (
            1, f"monthname #0 (monthname): input {MONTHNAME_INPUT}\n"
            "  the target was still running after 0.5 s; stopped\n"
            + self.summary(1, 1) + "  1 dialogues differ: monthname 1\n0 same, 1 differ\n", ""))


class Refused(Comparison):
    def test_usage_errors(self):
        listed = '\n  echo "zz_99   a routine with no inputs known"'
        refused = [
            ("a routine with no inputs", {"listed": listed}, {},
             "no inputs known for starter.zz_99, printscan.zz_99, arith.zz_99, branching.zz_99:"
             " add them to MAKERS in compare_platforms.py"),
            ("a runner that hangs", {"listed": f"\n  exec sleep {HANGS}"},
             {"DIALOGUE_SECONDS": "0.5"},
             "{reference}/starter-routine: still listing after 0.5 s; stopped"),
            ("a setting that is no number", {}, {"DIALOGUE_SECONDS": "soon"},
             "DIALOGUE_SECONDS must be a positive number of seconds, not 'soon'"),
        ]
        for what, fixture, settings, said in refused:
            with self.subTest(what=what):
                shutil.rmtree(self.reference)
                self.reference = self.bindir("reference", **fixture)
                start = time.monotonic()
                self.assertEqual(self.compare("monthname", **settings), (
                    2, "", f"compare_platforms.py: {said.format(reference=self.reference)}\n"))
                self.assertLess(time.monotonic() - start, HANGS)


class Wasm32(unittest.TestCase):
    """What emscripten's scanf reads otherwise is allowed where it is typed
    and nowhere else: the reference is typed what the wasm32 program reads,
    input that no typing makes glibc read so is drawn again, and a NaN may
    change its sign only where one was typed. The ints are what the wasm32
    build read for them."""

    RULES = compare_platforms.DIFFERENCES["wasm32"]

    def given(self, *tokens):
        inp = compare_platforms.Input()
        for kind, text in tokens:
            (inp.int if kind == "int" else inp.text)(text)
        return compare_platforms.reference_input(inp, self.RULES)

    def test_an_int_beyond_the_range_of_long_is_given_as_the_target_reads_it(self):
        readings = [("9223372036854775807", "9223372036854775807"),
                    ("-9223372036854775808", "-9223372036854775808"),
                    ("9223372036854775810", "2"), (" -9223372036854775810", " -2"),
                    ("-18446744073709551615", "+1"), ("18446744073709551617", "-1"),
                    ("-99999999999999999999999", "-1"), ("12345678901234567890", "-350287150")]
        for typed, read in readings:
            with self.subTest(typed=typed):
                changed = [] if typed == read else ["long-range"]
                self.assertEqual(self.given(("int", typed)), (read.encode(), changed))
        # The sign stays, so that the number is not joined to the one before it.
        self.assertEqual(self.given(("text", "-773"), ("int", "+9223372036854775809")),
                         (b"-773+1", ["long-range"]))

    def test_nan_chars_typed_whole_are_given_as_nan_alone(self):
        self.assertEqual(self.given(("text", "NaN(1_x)\n7/1/2024")),
                         (b"NaN\n7/1/2024", ["nan-chars"]))
        self.assertEqual(self.given(("text", "nan(12 5")), (b"nan(12 5", []))

    def test_what_no_typing_makes_glibc_read_is_drawn_again(self):
        avoided = compare_platforms.AVOIDED
        drawn = [("bare-exponent", b"12345.69eee1", True), ("bare-exponent", b"-1.5e+\n", True),
                 ("bare-exponent", b"5.E", True), ("bare-exponent", b"0x1p x", True),
                 ("bare-exponent", b"1e-7 2E+3 5.e3 0x1.8p3", False),
                 ("bare-exponent", b"inf nan .e1", False),
                 ("nan-chars", b"nan(12", True), ("nan-chars", b"NAN( 5", True),
                 ("nan-chars", b"nan(123)", False)]
        for rule, data, found in drawn:
            with self.subTest(data=data):
                self.assertEqual(bool(avoided[rule].search(data)), found)

    def test_a_nan_may_change_its_sign_only_where_one_was_typed(self):
        judge = compare_platforms.judge
        want, got = (b"x = -nan\n", b"", 0), (b"x = nan\n", b"", 0)
        self.assertEqual(judge(self.RULES, want, got, b"-nan\n"), "typed-nan")
        self.assertEqual(judge(self.RULES, want, got, b"inf\n"), "differs")
        self.assertEqual(judge(self.RULES, want, (b"x = nan\n", b"", 1), b"NAN"), "differs")
        self.assertEqual(judge(self.RULES, want, (b"y = nan\n", b"", 0), b"nan"), "differs")

    def test_a_wasm32_program_is_told_by_the_module_beside_it(self):
        top = tempfile.mkdtemp(prefix="compare-")
        self.addCleanup(shutil.rmtree, top)
        program = os.path.join(top, "rpncalc.js")
        for header, said in ((b"\0asm\1\0\0\0", "wasm32"), (b"#!/bin/sh\n", None)):
            with open(program, "w"), open(program[:-3] + ".wasm", "wb") as f:
                f.write(header)
            with self.subTest(said=said):
                if said:
                    self.assertEqual(compare_platforms.machine(program), said)
                else:
                    with self.assertRaisesRegex(compare_platforms.UsageError,
                                                "not a WebAssembly module"):
                        compare_platforms.machine(program)


if __name__ == "__main__":
    unittest.main()
