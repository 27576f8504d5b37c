#!/usr/bin/env python3
"""compare_platforms.py must never pass a build that differs.

A target whose stdout, stderr or exit status differs by a byte fails the
comparison with its input and the difference shown; one that hangs is
stopped within a step and reported; a runner whose listing names a routine
that no cases file gives inputs for, or that hangs, and a malformed setting
are usage errors. The inputs come from the cases of a small workspace of
its own (--workspace); its programs are small shell scripts in a reference
and a target directory of their own; the rpncalc of each, whose ELF header
the tool reads for the processor, is this machine's Python interpreter. A
platform's difference is allowed only where it applies: the fifth of
wasm32's, a word of inf or nan left unfinished, fails the comparison of a
pair of programs that read so, once its statement is taken out.
"""
import os
import random
import re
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

NUMBER = "printf 'Enter a number: '\ncat\n"
# starter's runner lists the routine its main runs, and one that reads
# nothing; given a routine's name, it runs it as the main does: a prompt,
# then what it was typed.
RUNNER = """\
if [ $# -eq 0 ]; then
  echo "pr_03  a fake routine (run by starter)"
  echo "ex_01  one that reads nothing"{more}
  exit 0
fi
""" + NUMBER
DATES = "printf 'Enter a date: '\ncat\n"
WORKSPACE = {
    "programs.txt": "# The fixture's programs.\n"
                    "starter    drill   A drill program\n"
                    "monthname  single  A program of its own\n",
    "starter/tests/pr_03.cases": 'routine pr_03\nprompt "Enter a number: "\n'
                                 'row seven "7\\n" "7\\n"\n',
    "starter/tests/main.cases": 'case main\n  out "Enter a number: "\n  in "-12\\n"\n',
    "starter/tests/ex_01.cases": 'routine ex_01\ncase prints\n  out "1\\n"\n',
    # Left out: a test build's cases, and cases on other streams or with an
    # environment of their own.
    "starter/tests/build.cases": 'program starter-nomem\ncase a\n  in "99\\n"\n',
    "monthname/tests/main.cases": 'prompt "Enter a date: "\n'
                                  'row new-year "1/1/2000\\n" "1/1/2000\\n"\n'
                                  'case lost\n  in "5/5/5\\n"\n  stdout full\n'
                                  'case in-french\n  env LANG=fr\n  in "6/6/6\\n"\n',
}

# Seconds a target or runner that hangs here sleeps: stopped at its limit,
# the comparison ends well before that however busy the machine is, and one
# not stopped would take at least that long.
HANGS = 30
# What seed 1 draws for each target as its first input.
MONTHNAME_INPUT = '"nan(123)/1/2000\\n"'
PR_03_INPUT = '"-5746168123"'


def script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def files(top, contents):
    for name, text in contents.items():
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class Comparison(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="compare-")
        self.addCleanup(shutil.rmtree, self.top)
        self.workspace = os.path.join(self.top, "workspace")
        files(self.workspace, WORKSPACE)
        self.reference = self.bindir("reference")
        self.target = self.bindir("target")

    def bindir(self, name, listed=""):
        path = os.path.join(self.top, name)
        os.makedirs(path, exist_ok=True)
        os.symlink(os.path.realpath(sys.executable), os.path.join(path, "rpncalc"))
        script(os.path.join(path, "starter-routine"), RUNNER.format(more=listed))
        script(os.path.join(path, "starter"), NUMBER)
        script(os.path.join(path, "monthname"), DATES)
        return path

    def compare(self, *targets, count=1, without=(), **settings):
        """The tool's status, stdout and stderr on the two directories, with
        the differences named in WITHOUT taken out of its statement."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("DIALOGUE_")}
        env.update(settings)
        run = ("import sys; sys.path.insert(0, sys.argv[1]); import compare_platforms as c\n"
               f"for rules in c.DIFFERENCES.values(): rules -= {set(without)!r}\n"
               "sys.argv[0] = sys.argv.pop(1) + '/compare_platforms.py'\n"
               "sys.exit(c.main(sys.argv[1:]))")
        done = subprocess.run(
            [sys.executable, "-S", "-c", run, os.path.dirname(TOOL),
             "--reference", self.reference, "--bin", self.target, "--count", str(count),
             "--workspace", self.workspace, *targets], capture_output=True, env=env)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def summary(self, dialogues, targets, under="", kind="x86-64"):
        return (f"{self.target} ({kind}{under}) against {self.reference} (x86-64),"
                f" seed 1: {dialogues} dialogues of {targets} targets\n")


class Differences(Comparison):
    def test_the_same_bytes_pass(self):
        # All four targets: a routine that reads nothing runs twice.
        self.assertEqual(self.compare(count=3), (
            0, self.summary(11, 4) + "  every other byte the same: 11 passed, 0 failed\n", ""))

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
        self.assertIn(f'    +"Enter a number; {PR_03_INPUT[1:]}\n', out)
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
        listed = '\n  echo "zz_99   a routine with no cases"'
        refused = [
            ("a routine with no cases", {"listed": listed}, {},
             "no cases to draw inputs from for starter.zz_99:"
             " a cases file in the program's tests/ gives them"),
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


class Inputs(Comparison):
    """Each target's inputs are drawn from what its own cases type, and a
    new program's cases serve at once."""

    def test_a_target_draws_from_the_cases_that_run_it(self):
        starter = compare_platforms.typed_texts(self.workspace, "starter")
        self.assertEqual(starter, {"pr_03": [b"7\n"], "": [b"-12\n"], "ex_01": [b""]})
        self.assertEqual(compare_platforms.typed_texts(self.workspace, "monthname"),
                         {"": [b"1/1/2000\n"]})
        # A program added to the list with a cases file is a target.
        with open(os.path.join(self.workspace, "programs.txt"), "a") as f:
            f.write("tenth  single  A new program\n")
        files(self.workspace, {"tenth/tests/main.cases": 'case a\n  in "3\\n"\n'})
        found = compare_platforms.targets(self.reference, self.workspace)
        self.assertEqual([(name, command) for name, command, _ in found], [
            ("starter.pr_03", ["starter-routine", "pr_03"]),
            ("starter.ex_01", ["starter-routine", "ex_01"]),
            ("starter", ["starter"]), ("monthname", ["monthname"]), ("tenth", ["tenth"])])
        # The main and the routine it runs share their cases.
        self.assertEqual(found[0][2], [b"-12\n", b"7\n"])
        self.assertEqual(found[2][2], found[0][2])

    def test_the_same_seed_draws_the_same_inputs(self):
        def inputs(seed):
            rng = random.Random(seed)
            return [compare_platforms.draw(rng, [b"1207\n7.25\n3/9/2012\n"], [])[0]
                    for _ in range(50)]
        self.assertEqual(inputs("1:x"), inputs("1:x"))
        self.assertNotEqual(inputs("1:x"), inputs("2:x"))

    def test_what_finds_each_difference_is_drawn(self):
        rng = random.Random(1)
        drawn = b"".join(compare_platforms.draw(rng, [b"1207\n7.25\n3/9/2012\n"], [])[0]
                         + b"|" for _ in range(400))
        kinds = [
            ("the same shape", rb"(?<![0-9])[1-9][0-9]{3}\n[0-9]\.[0-9]{2}\n"),
            ("a number beyond the int range", rb"(?<![0-9])[1-9][0-9]{9}(?![0-9])"),
            ("one beyond the range of long", rb"(?<![0-9])[1-9][0-9]{19}"),
            ("a leading zero", rb"(?<![0-9.])0[0-9]"),
            ("a sign put in", rb"[-+]1207\n"),
            ("a letter where a digit goes", rb"(?<![A-Za-z])[0-9]+[a-fxlOoz][0-9]"),
            ("a float at the edge of the range", rb"e3[89]"),
            ("a NaN typed", rb"(?i:nan)(?![(])"),
            ("nan(CHARS)", rb"(?i:nan)\([0-9A-Za-z_]*\)"),
            ("an infinity", rb"(?i:inf)"),
            ("a word cut off by a digit", rb"(?i)(?<![a-z])(n|na|i|in|infin)[0-9]"),
            ("a word cut off by a blank", rb"(?i)(?<![a-z])(n|na|i|in|infin)\n"),
            ("input cut off", rb"\|[^|]*[^\n|]\|"),
            ("garbage", rb"[\x00\xe9\x1a?%]"),
            ("leading blanks", rb"(^|\n)[ \t]+[0-9]"),
        ]
        for what, pattern in kinds:
            with self.subTest(what=what):
                self.assertRegex(drawn, re.compile(pattern))


class Wasm32(Comparison):
    """What emscripten's scanf reads otherwise is allowed where it is typed
    and nowhere else: the reference is typed what the wasm32 program reads,
    input that no typing makes glibc read so is drawn again, and a NaN may
    change its sign only where one was typed. The ints are what the wasm32
    build read for them."""

    RULES = compare_platforms.DIFFERENCES["wasm32"]

    def given(self, data, rule):
        """DATA typed as the reference is where a platform reads it
        otherwise by RULE, each place at its likeliest reading."""
        found = compare_platforms.places(data, {rule})
        return compare_platforms.rewritten(data, next(iter(compare_platforms.choices(found)))) \
            if found else data

    def test_an_int_beyond_the_range_of_long_is_given_as_the_target_reads_it(self):
        readings = [("9223372036854775807", "9223372036854775807"),
                    ("-9223372036854775808", "-9223372036854775808"),
                    ("9223372036854775810", "2"), (" -9223372036854775810", " -2"),
                    ("-18446744073709551615", "+1"), ("18446744073709551617", "-1"),
                    ("-99999999999999999999999", "-1"), ("12345678901234567890", "-350287150"),
                    # The sign stays, so that the number is not joined to the one
                    # before it; where a digit comes before it, the format's own.
                    ("-773 +9223372036854775809", "-773 +1"),
                    ("978-9223372036854775809", "978-1")]
        for typed, read in readings:
            with self.subTest(typed=typed):
                self.assertEqual(self.given(typed.encode(), "long-range"), read.encode())

    def test_the_sign_before_a_number_is_tried_both_ways(self):
        found = compare_platforms.places(b"(-9999999999)1-2147483649", {"int-range"})
        tried = [compare_platforms.rewritten(b"(-9999999999)1-2147483649", chosen)
                 for chosen in compare_platforms.choices(found)]
        self.assertEqual(tried, [
            # Both, then each the other way.
            b"(-2147483648)1-2147483647", b"(-2147483647)1-2147483647",
            b"(-2147483648)1-2147483648",
            # Each alone, both ways.
            b"(-2147483648)1-2147483649", b"(-2147483647)1-2147483649",
            b"(-9999999999)1-2147483647", b"(-9999999999)1-2147483648"])

    def test_nan_chars_typed_whole_are_given_as_nan_alone(self):
        self.assertEqual(self.given(b"NaN(1_x)\n7/1/2024", "nan-chars"), b"NaN\n7/1/2024")
        self.assertEqual(self.given(b"nan(12 5", "nan-chars"), b"nan(12 5")

    def test_a_word_left_unfinished_is_given_with_its_breaking_character_twice(self):
        readings = [(b"1 n5 1/2/3", b"1 n55 1/2/3"), (b"-i5 2", b"-i55 2"),
                    (b"INFINI\n", b"INFINI\n\n"), (b"na.5", b"na..5"), (b"infin5", b"infin55"),
                    # Finished, cut off by the end of the input, or inside a word.
                    (b"inf5 infinity nan5 nan(1)", b"inf5 infinity nan5 nan(1)"),
                    (b"n", b"n"), (b"xin5", b"xin5"),
                    # What breaks a word may begin the next one.
                    (b"nin2", b"niin22"), (b"infn5", b"infn55")]
        for typed, read in readings:
            with self.subTest(typed=typed):
                self.assertEqual(self.given(typed, "unfinished-word"), read)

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
        program = os.path.join(self.top, "rpncalc.js")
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

    def test_a_word_left_unfinished_fails_the_comparison_once_its_statement_is_out(self):
        # A program that reads a %f and prints what is left: the reference
        # as glibc reads, taking the character that broke the word; the
        # target as emscripten's C library, which leaves it.
        reads = """#!{python} -S
import sys
data = sys.stdin.buffer.read()
at = len(data) - len(data.lstrip())
at += data[at:at + 1] in (b"+", b"-")
for word in (b"infinity", b"nan"):
    length = 0
    while data[at + length:at + length + 1].lower() == word[length:length + 1] != b"":
        length += 1
    finished = length == len(word) or (word == b"infinity" and length == 3)
    if length and not finished and at + length < len(data):
        data = data[at + length + {takes}:]
        break
sys.stdout.buffer.write(b"Enter a number: left " + data)
"""
        self.target = os.path.join(self.top, "wasm32")
        os.makedirs(self.target)
        with open(os.path.join(self.target, "rpncalc.js"), "w"), \
                open(os.path.join(self.target, "rpncalc.wasm"), "wb") as f:
            f.write(b"\0asm\1\0\0\0")
        for directory, takes in ((self.reference, 1), (self.target, 0)):
            path = os.path.join(directory, "floats" + (".js" if takes == 0 else ""))
            with open(path, "w") as f:
                f.write(reads.format(python=os.path.realpath(sys.executable), takes=takes))
            os.chmod(path, 0o755)
        with open(os.path.join(self.workspace, "programs.txt"), "a") as f:
            f.write("floats  single  Reads a float\n")
        files(self.workspace, {"floats/tests/main.cases":
                               'case a\n  in "in5 7\\n"\ncase b\n  in "n\\n"\n'})
        stated = compare_platforms.STATED["unfinished-word"]
        status, out, err = self.compare("floats", count=30, DIALOGUE_PLATFORM="wasm32")
        self.assertEqual((status, err), (0, ""), out)
        count = re.search(r"\n  ([0-9]+) dialogues differ only as stated, the reference typed"
                          r" the character that broke the word twice: " + re.escape(stated)
                          + "\n", out)
        self.assertTrue(count and int(count.group(1)) > 0, out)
        status, out, err = self.compare("floats", count=30, DIALOGUE_PLATFORM="wasm32",
                                        without={"unfinished-word"})
        self.assertEqual((status, err), (1, ""), out)
        self.assertRegex(out, r"\n  [0-9]+ dialogues differ: floats %s\n" % count.group(1))
        self.assertNotIn(stated, out)


if __name__ == "__main__":
    unittest.main()
