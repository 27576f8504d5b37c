#!/usr/bin/env python3
"""The dialogue driver's own checks: it must never pass without checking.

A malformed cases file or streams table is refused with its file and line, a
mode name it does not know is refused, and every mode fails a case whose
stdout, stderr or exit status differ; a case of standard error full passes
only a program whose write there fails; the streams table gives each program
its faults with messages in its name, Windows' differences applied; a case
that cannot run here is named, never passed, and gets a test of its own from
the build; every wait ends within its limit, and the cases of a program that
hangs are not run on; the listing checks fail a runner that
leaves out a routine or its words, and a README whose program table or
routine lists drifted; the replay fails each run a replay must not pass;
the screens given to the site's browser tests wrap as a terminal does, and a
case no keyboard can type says why. The programs here are small shell
scripts.
"""
import contextlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import dialogue  # noqa: E402
from driver import replay, settings, streams  # noqa: E402

# Each malformed fixture, the line the driver must name and what it must say.
MALFORMED = [
    ("unknown-keyword.cases", 5, "unknown keyword 'ot'"),
    ("indented-case.cases", 6, "'case' must start in column 1"),
    ("duplicate-case.cases", 5, "case greets given twice (first at line 2)"),
    ("chunk-outside-case.cases", 2, "'out' outside a case"),
    ("field-in-column-1.cases", 3, "'out' must be indented under its case"),
    ("bad-status.cases", 3, "status must be a number from 0 to 255"),
    ("windows-field-after-transcript.cases", 6,
     "'stdout' goes before 'windows' and the other platforms: it holds for all"),
    ("field-outside-row.table", 3, "a field outside a row"),
    ("unknown-stream.table", 4, "stdout quota: a fault takes stdout full, closed, broken or"
     " broken-after-prompts and stdin directory, nonblocking or endless, each stream once"),
    ("windows-unknown-fault.table", 5, 'windows takes message KIND "TEXT", or reason or'
     ' not-run FAULT "TEXT", of a fault given above'),
    ("unknown-row-field.table", 6, "unknown field 'out': a row takes in, err, unread, endless,"
     " prompts, checks-prompts"),
    ("prompts-without-in.table", 5, "a row with prompts needs the in they ask for"),
    ("reasonless-message.table", 4, "fault both-lost gives its read message no reason, and the"
     " read message has no bracketed part to leave out, as [: REASON]"),
    ("row-without-prompt.cases", 2, "a row needs a prompt line above it"),
    ("row-unquoted.cases", 3, 'a row is: row NAME "TYPED" "PRINTED" [status N]'),
    ("field-under-row.cases", 3, "a row's own transcript is its line; under it come only"
     " the platforms whose transcript differs"),
    ("err-of-lost-error-output.cases", 1, "case lost: stderr full takes no err chunk: what"
     " the program writes there is lost"),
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


SUMMARY = re.compile(r"dialogue\.py: \d+ passed, \d+ failed(, \d+ not run here)?\n\Z")


def driver(*argv, **settings):
    """Run the driver in this process: its status and what it printed, less
    the summary line that ends a run (checked in Modes)."""
    out, err = io.StringIO(), io.StringIO()
    saved = dict(os.environ)
    os.environ.update(settings)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = dialogue.main(list(argv))
    finally:
        os.environ.clear()
        os.environ.update(saved)
    said = out.getvalue()
    if argv[:1] == ("run",) and status != 2:
        assert SUMMARY.search(said), said
        said = SUMMARY.sub("", said)
    return status, said + err.getvalue()


def shell(script):
    return ["sh", "-c", script]


def read_by_the_build(paths, platform, names):
    """What the build's configure reads of each of paths on platform, through
    dialogue.py configure and the CMake it writes (cmake -P): for each path,
    {name: [value, ...]} of the properties named."""
    status, written = driver("configure", *paths, DIALOGUE_PLATFORM=platform)
    if status != 0:
        raise AssertionError(written)
    work = tempfile.mkdtemp(prefix="configure-")
    try:
        with open(os.path.join(work, "files.cmake"), "w") as f:
            f.write(written)
        with open(os.path.join(work, "ask.cmake"), "w") as f:
            f.write("include(${CMAKE_CURRENT_LIST_DIR}/files.cmake)\n"
                    "foreach(file IN LISTS FILES)\n  foreach(name IN LISTS NAMES)\n"
                    '    get_property(value GLOBAL PROPERTY "dialogue ${name} ${file}")\n'
                    '    message("${name}=${value}")\n  endforeach()\nendforeach()\n')
        done = subprocess.run(["cmake", f"-DFILES={';'.join(paths)}", f"-DNAMES={';'.join(names)}",
                               "-P", os.path.join(work, "ask.cmake")],
                              capture_output=True, text=True, timeout=30)
    finally:
        shutil.rmtree(work)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    values = [line.partition("=") for line in done.stderr.splitlines()]
    return [{name: [v for v in value.split(";") if v] for name, _, value in values[i:i + len(names)]}
            for i in range(0, len(values), len(names))]


class MalformedFiles(unittest.TestCase):
    def test_each_is_refused_with_file_and_line(self):
        for name, line, message in MALFORMED:
            path = os.path.join(FIXTURES, name)
            with self.subTest(name):
                self.assertEqual(driver("run", path, "--", "true"),
                                 (2, f"dialogue.py: {path}:{line}: {message}\n"))

    def test_a_file_of_no_case_is_refused(self):
        path = os.path.join(FIXTURES, "no-case.cases")
        self.assertEqual(driver("run", path, "--", "true"),
                         (2, f"dialogue.py: {path}: holds no case\n"))

    def test_rows_are_cases_of_one_exchange(self):
        rows = dialogue.parse(os.path.join(FIXTURES, "rows.cases")).cases
        want = [("out", b"Name? "), ("in", b"Ada\n"), ("out", b"Hello, Ada\n")]
        self.assertEqual((rows["greets"].chunks, rows["greets"].status), (want, 3))
        self.assertEqual(rows["greets-bob"].elsewhere["windows"].chunks[-1],
                         ("out", b"Hi, Bob\n"))


    def test_a_program_line_may_give_arguments(self):
        top = tempfile.mkdtemp(prefix="arguments-")
        self.addCleanup(shutil.rmtree, top)
        path = os.path.join(top, "usage.cases")
        with open(path, "w") as f:
            f.write("program demo-routine first second\n\ncase two\n  status 2\n")
        self.assertEqual(dialogue.parse(path).executable(), ["demo-routine", "first", "second"])
        runner = os.path.join(top, "demo-routine")
        for script, status in (('[ "$*" = "first second" ] && exit 2', 0),
                               ('[ "$*" = "first" ] && exit 2', 1)):
            with open(runner, "w") as f:
                f.write(f"#!/bin/sh\n{script}\nexit 0\n")
            os.chmod(runner, 0o755)
            with self.subTest(script=script):
                self.assertEqual(driver("run", "--bin", top, path)[0], status)


class CommandLine(unittest.TestCase):
    def test_a_wrong_call_says_what_is_wrong(self):
        calls = [((), "the following arguments are required: COMMAND"),
                 (("rub",), "invalid choice: 'rub'"),
                 (("run", GREETS), "a command must follow --"),
                 (("render", GREETS), "the following arguments are required: NAME"),
                 (("render", GREETS, "greets", "--", "true"), "takes no command after --")]
        for argv, message in calls:
            with self.subTest(argv=argv):
                status, said = driver(*argv)
                self.assertEqual(status, 2, said)
                self.assertIn(message, said)
                self.assertTrue(said.startswith("dialogue.py: "), said)

    def test_help_lists_every_command(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(dialogue.main(["--help"]), 0)
        for verb in ("run", "actual", "render", "readme", "listings", "terminal",
                     "routines", "replay"):
            self.assertIn(f"    {verb} ", out.getvalue())

    def test_actual_prints_lines_to_paste_into_the_case(self):
        status, said = driver("actual", GREETS, "greets", "--", *shell(RIGHT))
        self.assertEqual((status, said), (0, '  out "Name? "\n  in  "Ada\\n"\n'
                                             '  out "Hello, Ada\\n"\n  err "done\\n"\n'
                                             '  status 3\n'))


class Modes(unittest.TestCase):
    def test_unknown_or_empty_mode_names_are_refused(self):
        for modes in ("pipe", "", " ", "pipes,", "pipes,prompt"):
            with self.subTest(modes=modes):
                status, said = driver("run", GREETS, "--", *shell(RIGHT),
                                      DIALOGUE_MODES=modes)
                self.assertEqual(status, 2)
                self.assertIn("DIALOGUE_MODES", said)

    def test_every_mode_passes_the_right_program(self):
        for mode in settings.MODES:
            with self.subTest(mode=mode):
                self.assertEqual(driver("run", GREETS, "--", *shell(RIGHT),
                                        DIALOGUE_MODES=mode), (0, ""))

    def test_a_run_ends_with_a_line_that_sums_it_up(self):
        for script, status, summary in ((RIGHT, 0, "1 passed, 0 failed"),
                                        (WRONG["stdout"], 1, "0 passed, 1 failed")):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.assertEqual(dialogue.main(["run", GREETS, "--", *shell(script)]), status)
            self.assertEqual(out.getvalue().splitlines()[-1], f"dialogue.py: {summary}")

    def test_every_mode_fails_each_wrong_program(self):
        for mode in settings.MODES:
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

    def test_a_lost_standard_error_is_full_and_only_it(self):
        lost = os.path.join(FIXTURES, "error-output-lost.cases")
        # Passed only where the write to standard error fails and standard
        # output arrives; a program that ignores the failure, or writes its
        # output to standard error, fails.
        runs = [("echo Hello; echo oops >&2 || exit 3", 0, ""),
                ("echo Hello; echo oops >&2; exit 0", 1, "stderr full: exit status 0, expected 3"),
                ("echo Hello >&2 || exit 3", 1, "stderr full: stdout differs")]
        for script, status, said in runs:
            with self.subTest(script=script):
                got, text = driver("run", lost, "--", *shell(script))
                self.assertEqual(got, status, text)
                self.assertIn(said, text)

    def test_a_hung_program_is_stopped_within_its_steps(self):
        status, said = driver("run", GREETS, "--", *shell("exec sleep 30"),
                              DIALOGUE_MODES="pipes", DIALOGUE_SECONDS="0.2")
        self.assertEqual(status, 1)
        self.assertIn("pipes: still running after 0.2 s; stopped", said)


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
        named = (f"{self.WINDOWS}:7: case greets-without-waiting"
                 " is not run here: no such input there\n")
        # Alone it makes a run that ran nothing: status 77, which CTest
        # reports as skipped.
        self.assertEqual(driver("run", self.WINDOWS, "greets-without-waiting", "--", "true",
                                DIALOGUE_PLATFORM="windows"), (77, named))
        self.assertEqual(driver("run", self.WINDOWS, "--", *shell("printf 'Hi\\r\\n'"),
                                DIALOGUE_PLATFORM="windows"), (0, named))

    def test_a_transcript_may_serve_several_platforms(self):
        cases = os.path.join(FIXTURES, "processors.cases")
        runs = [("linux", "Hello\\n", 0), ("i686", "Hi\\n", 0), ("s390x", "Hi\\n", 0),
                ("s390x", "Hello\\n", 1), ("s390x", "Hi\\r\\n", 1), ("aarch64", "Hello\\n", 77)]
        for platform, text, status in runs:
            with self.subTest(platform=platform, text=text):
                said = driver("run", cases, "--", *shell(f"printf '{text}'"),
                              DIALOGUE_PLATFORM=platform)
                self.assertEqual(said[0], status, said[1])

    def test_the_build_gets_a_test_for_each_case_a_platform_cannot_run(self):
        processors = os.path.join(FIXTURES, "processors.cases")
        runs = [(self.WINDOWS, "windows", ["greets-without-waiting"]),
                (self.WINDOWS, "", []),
                (processors, "aarch64", ["greets"]),
                (processors, "s390x", []),
                (Tables.TABLE, "windows", ["endless-reader-gone"]),
                (Tables.TABLE, "wasm32", ["output-closed"]),
                (Tables.TABLE, "", [])]
        for path, platform, names in runs:
            with self.subTest(path=path, platform=platform):
                self.assertEqual(read_by_the_build([path], platform, ["not-run"]),
                                 [{"not-run": names}])

    def test_the_build_reads_what_each_file_runs_and_no_file_that_is_malformed(self):
        # A path with a blank, a quote and a dollar, which CMake must be given
        # as they are.
        top = tempfile.mkdtemp(prefix='read by "the" $build-')
        self.addCleanup(shutil.rmtree, top)
        given = {"test-build.cases": "program demo-nomem first\n\ncase one\n  status 2\n",
                 "routine.cases": "routine pr_02\n\ncase one\n  status 2\n"
                                  "  aarch64 not-run \"no reason\"\n",
                 "malformed.cases": "routine pr_03\n\ncase one\n  stauts 2\n"
                                    "  aarch64 not-run \"no reason\"\n"}
        paths = []
        for name, text in given.items():
            paths.append(os.path.join(top, name))
            with open(paths[-1], "w") as f:
                f.write(text)
        self.assertEqual(read_by_the_build(paths, "aarch64", ["program", "routine", "not-run"]),
                         [{"program": ["demo-nomem"], "routine": [], "not-run": []},
                          {"program": [], "routine": ["pr_02"], "not-run": ["one"]},
                          {"program": [], "routine": [], "not-run": []}])

    def test_unknown_platform_is_refused(self):
        self.assertEqual(driver("run", self.WINDOWS, "--", "true",
                                DIALOGUE_PLATFORM="win")[0], 2)


class Registered(unittest.TestCase):
    """dialogue.registered: the cases files of the programs against those the
    build registered a test for, each list of names under its heading."""

    def test_each_heading_stands_over_the_names_it_gives(self):
        work = tempfile.mkdtemp(prefix="registered-")
        self.addCleanup(shutil.rmtree, work)
        os.makedirs(os.path.join(work, "demo", "tests"))
        new, gone = (os.path.join(work, "demo", "tests", f"{name}.cases")
                     for name in ("new", "gone"))
        open(new, "w").close()
        listed = os.path.join(work, "registered.txt")
        runs = [([new], []),
                ([], ["Without a test:", new]),
                ([new, gone], ["Registered, but gone:", gone]),
                ([gone], ["Without a test:", new, "Registered, but gone:", gone])]
        for registered, report in runs:
            with self.subTest(registered=registered):
                with open(listed, "w") as f:
                    f.write("".join(f"{path}\n" for path in registered))
                done = subprocess.run(["cmake", f"-DSOURCE_DIR={work}", "-DPROGRAMS=demo",
                                       f"-DREGISTERED={listed}",
                                       "-P", os.path.join(HERE, "registered.cmake")],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 1 if report else 0, done.stderr)
                said = [line.strip() for line in done.stderr.splitlines()[1:]]
                self.assertEqual([line for line in said if line.endswith(":")
                                  or line.startswith(work)], report, done.stderr)


class Screens(unittest.TestCase):
    """dialogue.py screens, for the site's browser tests: the screen a
    terminal of the width shows before each chunk is typed and at the end
    (lines wrapped at the width, no blanks at their ends) with where its
    cursor is, and the reason a
    case cannot be typed, never a case typed that the keyboard cannot."""

    def test_screens_and_reasons(self):
        import json
        status, said = driver("screens", "--width", "12", os.path.join(FIXTURES, "keyboard.cases"))
        self.assertEqual(status, 0, said)
        [found] = json.loads(said)
        cases = {case["name"]: case for case in found["cases"]}
        self.assertEqual(cases["typed"]["steps"], [
            {"screen": ["Key?"], "cursor": [0, 5], "type": "a\tb\n"},
            {"screen": ["Key? a  b", "wraps here", "next"], "cursor": [3, 0],
             "type": "one\ntwo\nend"}])
        self.assertEqual(cases["typed"]["screen"],
                         ["Key? a  b", "wraps here", "next", "one", "two", "enddone"])
        self.assertEqual(cases["typed"]["cursor"], [5, 7])
        self.assertEqual(cases["typed"]["status"], 4)
        self.assertEqual(cases["empty-input"]["steps"], [])
        self.assertEqual(cases["empty-input"]["screen"], ["Key? none"])
        self.assertEqual(cases["empty-input"]["cursor"], [0, 9])
        reasons = {name: case.get("not_run") for name, case in cases.items()}
        self.assertEqual(reasons, {
            "typed": None,
            "empty-input": None,
            "byte-above-127": "types the byte \\xc3, above 127, which no key of the terminal types",
            "nul": "types a NUL, which no key of the terminal types",
            "carriage-return": "types the control character \\x0d, which the terminal takes"
                               " as a key of its own or drops",
            "ctrl-d": "types the control character \\x04, which the terminal takes"
                      " as a key of its own or drops",
            "output-lost": "runs with stdout full, where a page has a terminal",
            "environment": "sets LANG in the environment, which a page does not",
        })


class Tables(unittest.TestCase):
    """The streams table: each row gets the faults that apply to it, the
    messages in its own name, and Windows' differences from the table."""

    TABLE = os.path.join(FIXTURES, "greets.table")

    def cases(self, row, windows=False):
        found = streams.parse(self.TABLE).cases_of(row)
        self.assertEqual(found.executable(), [row])
        return {name: case.for_platform("windows") if windows else case
                for name, case in found.cases.items()}

    def test_each_row_runs_the_faults_that_apply_to_it(self):
        output = ["output-closed", "output-full"]
        self.assertEqual(list(self.cases("greets")), output + ["input-a-directory", "both-lost"])
        self.assertEqual(list(self.cases("lister")), output + ["both-lost"])
        self.assertEqual(list(self.cases("looper")), output + ["input-a-directory",
                                                               "endless-reader-gone", "both-lost"])
        self.assertEqual(list(self.cases("asker")),
                         output + ["input-a-directory", "both-lost", "reader-leaves"])

    def test_each_case_expects_what_its_row_gives_then_the_message(self):
        closed, _, directory, _ = self.cases("greets").values()
        self.assertEqual((closed.name, closed.line, closed.stdout, closed.stdin),
                         ("greets:output-closed", 17, "closed", None))
        self.assertEqual(closed.chunks, [("in", b"Ada\n"), ("err", b"starting\n"),
                                         ("err", b"greets: write error: Bad file descriptor\n")])
        self.assertEqual(directory.stdin, "directory")
        self.assertEqual(directory.chunks, [("out", b"Name? Hello, \n"), ("err", b"starting\n"),
                                            ("err", b"greets: read error: Is a directory\n")])
        self.assertEqual((closed.exit_status(), directory.exit_status()), (3, 3))
        endless = self.cases("looper")["endless-reader-gone"]
        self.assertEqual((endless.stdin, endless.stdout, endless.chunks),
                         (b"Ada\n", "broken", [("err", b"looper: write error: Broken pipe\n")]))

    def test_a_fault_of_both_streams_gives_each_its_message_where_the_row_reads(self):
        both = self.cases("greets")["both-lost"]
        self.assertEqual((both.stdout, both.stdin, both.exit_status()), ("full", "directory", 3))
        self.assertEqual(both.chunks, [("err", b"starting\n"), ("err", b"greets: read error\n"),
                                       ("err", b"greets: write error: No space left on device\n")])
        # The Windows reason goes with the kind it names.
        self.assertEqual(self.cases("greets", windows=True)["both-lost"].chunks[1:],
                         [("err", b"greets: read error\r\n"), ("err", b"greets: write error\r\n")])
        # A row that reads nothing, or stops at its first lost prompt, has no
        # read to fail: it meets its output alone, as output-full, there too.
        for row in ("lister", "asker"):
            for windows, newline in ((False, b"\n"), (True, b"\r\n")):
                self.assertEqual(self.cases(row, windows)["both-lost"].chunks,
                                 [("err", row.encode() + b": write error: No space left on device"
                                   + newline)])

    def test_windows_differences_hold_for_every_row(self):
        closed, full, directory, _ = self.cases("greets", windows=True).values()
        self.assertEqual(closed.chunks, [("in", b"Ada\n"), ("err", b"starting\r\n"),
                                         ("err", b"greets: write error: Invalid argument\r\n")])
        self.assertEqual(full.chunks[-1],
                         ("err", b"greets: write error: No space left on device\r\n"))
        self.assertEqual(directory.chunks[-1], ("err", b"greets: read error\r\n"))
        self.assertIsNone(self.cases("looper", windows=True)["endless-reader-gone"])
        self.assertEqual(self.cases("lister", windows=True)["output-closed"].chunks,
                         [("err", b"lister: write error: Invalid argument\r\n")])

    def test_each_platform_gets_its_own_lines_alone(self):
        found = streams.parse(self.TABLE).cases_of("greets").cases
        closed, directory = found["output-closed"], found["input-a-directory"]
        self.assertEqual([closed.for_platform("wasm32"), closed.for_platform("s390x").chunks],
                         [None, closed.chunks])
        self.assertEqual(directory.for_platform("wasm32").chunks[-1],
                         ("err", b"greets: read error: Not a stream\n"))
        self.assertEqual(directory.for_platform("windows").chunks[-1],
                         ("err", b"greets: read error\r\n"))

    def test_a_row_passes_the_right_program_and_fails_a_wrong_one(self):
        right = "cat >/dev/null; echo starting >&2; echo 'greets: write error: %s' >&2; exit 3"
        good = right % "Bad file descriptor"
        self.assertEqual(driver("run", self.TABLE, "greets:output-closed", "--", *shell(good)),
                         (0, ""))
        for wrong in (right % "Broken pipe", good.replace("greets:", "greet:"),
                      good.replace("exit 3", "exit 0")):
            with self.subTest(wrong=wrong):
                status, said = driver("run", self.TABLE, "greets:output-closed", "--",
                                      *shell(wrong))
                self.assertEqual(status, 1, said)
                self.assertIn(f"{self.TABLE}:17: case greets:output-closed failed:", said)

    def test_a_fault_of_both_streams_fails_a_message_of_the_wrong_stream(self):
        said = ("echo starting >&2; echo 'greets: read error' >&2;"
                " echo 'greets: write error: No space left on device' >&2; exit 3")
        self.assertEqual(driver("run", self.TABLE, "greets:both-lost", "--", *shell(said)),
                         (0, ""))
        swapped = said.replace("read error'", "read error: No space left on device'") \
                      .replace("error: No space left on device' >&2; exit", "error' >&2; exit")
        read_last = ("echo starting >&2; echo 'greets: write error: No space left on device' >&2;"
                     " echo 'greets: read error' >&2; exit 3")
        for wrong in (swapped, read_last, said.replace("echo 'greets: read error' >&2;", "")):
            with self.subTest(wrong=wrong):
                status, report = driver("run", self.TABLE, "greets:both-lost", "--",
                                        *shell(wrong))
                self.assertEqual(status, 1, report)
                self.assertIn("case greets:both-lost failed:", report)

    def test_a_reader_that_leaves_takes_the_prompts_the_last_line_typed_after(self):
        leaves = self.cases("asker")["reader-leaves"]
        self.assertEqual((leaves.stdout, leaves.stdin, leaves.exit_status()),
                         ("broken-after-prompts", None, 3))
        self.assertEqual(leaves.chunks, [("in", b"Ada\n"), ("out", b"First? Last? "),
                                         ("in", b"Lovelace\n"),
                                         ("err", b"asker: write error: Broken pipe\n")])
        asks = "printf 'First? '; read a; printf 'Last? '; read b; "
        answers = "printf 'Hello, %s %s\\n' \"$a\" \"$b\" 2>/dev/null"
        said = " || { echo 'asker: write error: Broken pipe' >&2; exit 3; }"
        self.assertEqual(driver("run", self.TABLE, "asker:reader-leaves", "--",
                                *shell(asks + answers + said)), (0, ""))
        # The lost answer not reported; an answer written before the last read.
        for wrong in (asks + answers, asks.replace("'Last? '", "'Last? Hello'") + answers + said):
            with self.subTest(wrong=wrong):
                status, report = driver("run", self.TABLE, "asker:reader-leaves", "--",
                                        *shell(wrong))
                self.assertEqual(status, 1, report)
                self.assertIn("case asker:reader-leaves failed:", report)

    def test_the_workspace_table_has_a_row_for_every_program_and_runner(self):
        from driver import workspace
        table = streams.parse(os.path.join(HERE, "streams.table"))
        self.assertEqual(sorted(table.rows), sorted(workspace.executables()))
        path, _, row = table.rows["rpncalc"]
        self.assertEqual((os.path.relpath(path, os.path.join(HERE, "..")), row["endless"]),
                         (os.path.join("rpncalc", "tests", "streams.row"), b"1 =\n"))
        self.assertEqual(table.rows["arith-routine"][2], {})

    def test_rows_are_asked_for_by_name(self):
        status, said = driver("run", self.TABLE, "nobody", "--", "true")
        self.assertEqual((status, said), (2, f"dialogue.py: {self.TABLE}: no row named nobody\n"))
        self.assertEqual(driver("run", self.TABLE, "looper:endless-reader-gone", "--", "true",
                                DIALOGUE_PLATFORM="windows")[0], 77)
        # A fault that does not apply to the row runs nothing, and says so.
        self.assertEqual(driver("run", self.TABLE, "lister:input-a-directory", "--", "true"),
                         (77, ""))


class Limits(unittest.TestCase):
    """Every wait ends within its limit, and a program that hangs is not run
on: the file's later cases are counted as not run, with the driver's own
report. A program that hangs here sleeps HANGS seconds: stopped at its
limit, its run ends well before that however busy the machine is, and a run
not stopped would take at least that long."""

    HANGS = 30

    def case_file(self, text):
        top = tempfile.mkdtemp(prefix="limits-")
        self.addCleanup(shutil.rmtree, top)
        path = os.path.join(top, "big.cases")
        with open(path, "w") as f:
            f.write(text)
        return path

    def timed(self, *argv, **settings):
        start = time.monotonic()
        status, said = driver(*argv, **settings)
        return status, said, time.monotonic() - start

    def test_typing_to_a_program_that_reads_nothing_stops_at_the_limit(self):
        # A megabyte typed after the prompt, to a program that never reads it.
        big = self.case_file('case big\n  out "Name? "\n  in "xxxxxxxx" * 131072\n')
        for mode in settings.MODES:
            with self.subTest(mode=mode):
                status, said, took = self.timed("run", big, "--",
                                                *shell(f"printf 'Name? '; exec sleep {self.HANGS}"),
                                                DIALOGUE_MODES=mode, DIALOGUE_SECONDS="0.2")
                self.assertEqual(status, 1, said)
                self.assertIn(f"{mode}: still running after 0.2 s; stopped", said)
                self.assertLess(took, self.HANGS)

    def test_endless_input_to_a_program_that_never_ends_stops_at_the_limit(self):
        endless = self.case_file('case endless\n  stdin endless "1 =\\n"\n')
        status, said, took = self.timed("run", endless, "--", *shell(f"exec sleep {self.HANGS}"),
                                        DIALOGUE_SECONDS="0.2")
        self.assertEqual(status, 1, said)
        self.assertIn("stdin endless: still running after 0.2 s; stopped", said)
        self.assertLess(took, self.HANGS)

    def test_a_hung_program_fails_its_file_within_a_step_or_two(self):
        saved = settings.workers
        settings.workers = lambda: 2         # two at a time: later cases wait their turn
        self.addCleanup(setattr, settings, "workers", saved)
        many = self.case_file("".join(f'case hangs-{i}\n  in "x\\n"\n' for i in range(10)))
        status, said, took = self.timed("run", many, "--", *shell(f"exec sleep {self.HANGS}"),
                                        DIALOGUE_SECONDS="0.3")
        self.assertEqual(status, 1, said)
        self.assertIn("pipes: still running after 0.3 s; stopped", said)
        self.assertIn(f"{many}: 8 more cases not run: the program hangs", said)
        self.assertLess(took, self.HANGS)


class Replay(unittest.TestCase):
    """The replay fails each run a replay must not pass: one that does not
    end, is ended by a signal, leaves a sanitizer report, ends with a status
    its cases do not show, or writes without bound."""

    PROGRAM = """#!/bin/sh
input=$(cat)
case $input in
ok) exit 0 ;;
one) exit 1 ;;
two) exit 2 ;;
kill) kill -SEGV $$ ;;
report) echo "==12==ERROR: LeakSanitizer: detected memory leaks" >&2; exit 1 ;;
loop) exec sleep 30 ;;
flood) yes | head -c 200000; exit 0 ;;
leaks) case $ASAN_OPTIONS in *detect_leaks=1) exit 0 ;; *) exit 2 ;; esac ;;
esac
"""

    def workspace(self):
        top = tempfile.mkdtemp(prefix="replay-")
        self.addCleanup(shutil.rmtree, top)
        for path, text in (("prog/tests/main.cases",
                            'case ends\n  status 0\n\ncase stops\n  status 1\n\n'
                            'case lost\n  stdout full\n  status 3\n'),
                           ("bin/prog", self.PROGRAM), ("bin/other", self.PROGRAM)):
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.write(text)
            os.chmod(os.path.join(top, path), 0o755)
        for target, names in (("prog", ["ok", "one", "two", "kill", "report", "loop",
                                        "flood", "leaks"]), ("other", ["ok"])):
            os.makedirs(os.path.join(top, "corpus", target))
            for name in names:
                with open(os.path.join(top, "corpus", target, name), "w") as f:
                    f.write(name)
        return top

    def test_each_run_a_replay_must_not_pass_fails(self):
        top = self.workspace()
        saved = dict(os.environ)
        os.environ.update(DIALOGUE_SECONDS="0.5", ASAN_OPTIONS="detect_leaks=0:exitcode=86")
        self.addCleanup(os.environ.update, saved)
        try:
            said = replay.replay(os.path.join(top, "corpus"), os.path.join(top, "bin"), top)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        heads = [line for line in said if not line.startswith("  ")]
        self.assertEqual(heads, [
            "other: no dialogue case of other shows an exit status",
            "prog/flood: wrote more than 65856 bytes; stopped",
            "prog/kill: ended by signal 11",
            "prog/loop: still running after 0.5 s; stopped",
            "prog/report: a sanitizer report, exit status 1",
            "prog/two: exit status 2, expected 0 or 1",
        ])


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
            (self.README.split("<!--")[0], "holds no routine list"),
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
