#!/usr/bin/env python3
"""fuzz/campaign.py must report what a campaign did, all of it and no more.

Whatever became of afl-fuzz, every crash and hang it saved is copied to the
findings and named with its file; a finding never overwrites another, of this
run or an earlier one; a figure AFL++ left no record of is unknown, never 0,
and the total says how many targets it leaves out; how little was explored
(no new path, afl-cmin's one trace) is said per target and at the end; a
target named twice is refused. Small shell scripts stand in for afl-fuzz and
afl-cmin, and copy a fixture directory as afl-fuzz's output; a Python one
stands in for the replay.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
CAMPAIGN = os.path.join(HERE, "..", "fuzz", "campaign.py")
STATS_FIXTURE = os.path.join(HERE, "fixtures", "campaign", "fuzzer_stats")   # AFL++ 4.04c's
sys.path.insert(0, os.path.dirname(CAMPAIGN))
import campaign  # noqa: E402

# afl-fuzz: its output directory (-o DIR) becomes a copy of $FAKE_OUTPUT, and
# it ends with status $FAKE_STATUS.
AFL_FUZZ = """#!/bin/sh
while [ "$1" != -o ]; do shift; done
mkdir -p "$2/default" && cp -R "$FAKE_OUTPUT/." "$2/default/" && exit "$FAKE_STATUS"
"""
# afl-cmin: keeps every input of its queue and says $FAKE_CMIN.
AFL_CMIN = """#!/bin/sh
while [ "$1" != -i ]; do shift; done
mkdir -p "$4" && cp "$2"/* "$4/" && echo "$FAKE_CMIN"
"""
# The replay (campaign.py runs it as the dialogue driver): refuses the inputs
# named in $FAKE_REFUSED as the driver does, one per line, or passes them all.
REPLAY = """import os, sys
refused = os.environ["FAKE_REFUSED"].split()
for name in refused:
    print(os.listdir(sys.argv[-1])[0] + "/" + name + ": exit status 86")
sys.exit(1 if refused else 0)
"""
SAME_TRACES = "[!] WARNING: All test cases had the same traces, check syntax!"

# afl-fuzz for a whole campaign, each target as $FAKE_RUNS/TARGET/ says: it
# writes that fuzzer_stats as it starts, then saves the inputs of saved/,
# then is killed (SIGKILL) where there is a file "killed", or ends with
# status 0, its statistics rewritten as it stops (final_stats).
AFL_FUZZ_RUNS = """#!/bin/sh
while [ "$1" != -o ]; do shift; done
out=$2/default
while [ "$1" != -- ]; do shift; done
run=$FAKE_RUNS/$(basename "$2" | sed 's/-routine$//')${3:+.$3}
mkdir -p "$out" && cp "$run/fuzzer_stats" "$out/" && cp -R "$run/saved/." "$out/" || exit 1
echo "afl-fuzz stand-in: saved $(ls "$out/queue" | wc -l) queue entries"
[ -e "$run/killed" ] && kill -9 $$
cp "$run/final_stats" "$out/fuzzer_stats"
"""
# cmake, for "cmake --preset fuzz" and "cmake --build --preset fuzz": the
# build makes each program of $FAKE_PROGRAMS, a stand-in that reads its
# input and ends with status 0.
CMAKE = """#!/bin/sh
[ "$1" = --build ] || exit 0
mkdir -p build/fuzz/bin || exit 1
for program in $FAKE_PROGRAMS; do
    printf '#!/bin/sh\\ncat >/dev/null\\n' >build/fuzz/bin/$program && chmod +x build/fuzz/bin/$program
done
"""


def stats_text(execs=120, crashes=0, hangs=0, found=0):
    return (f"execs_done        : {execs}\ncorpus_found      : {found}\n"
            f"saved_crashes     : {crashes}\nsaved_hangs       : {hangs}\n")


def named(kind, data):
    return f"{kind}-{hashlib.sha256(data).hexdigest()[:16]}"


def result(name, execs=None, crashes=None, hangs=None, found=None):
    r = campaign.Result(name)
    r.figures = dict(execs=execs, crashes=crashes, hangs=hangs, found=found)
    return r



def files_in(directory):
    """{name: bytes} of every file in directory."""
    found = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = f.read()
    return found


class Stats(unittest.TestCase):
    def test_figures_are_read_or_unknown(self):
        with open(STATS_FIXTURE) as f:
            afl4 = f.read()
        for what, text, figures in [
            ("AFL++ 4", afl4, dict(execs=2013, crashes=0, hangs=0, found=5)),
            ("before AFL++ 4", "execs_done : 77\nunique_crashes : 2\nunique_hangs : 1\n"
             "paths_found : 4\n", dict(execs=77, crashes=2, hangs=1, found=4)),
            ("missing or no count", "execs_done : 1.5e3\nsaved_crashes : 3\nsaved_hangs :\n",
             dict(execs=None, crashes=3, hangs=None, found=None)),
        ]:
            with self.subTest(what):
                self.assertEqual(campaign.parse_stats(text), figures)

    def test_statistics_older_than_the_run_are_told(self):
        final = dict(execs=2000, crashes=1, hangs=0, found=3)
        counted = dict(execs=None, crashes=1, hangs=0, found=3)
        for what, status, figures, saved, latest, behind in [
            ("the last ones", 0, final, counted, 2000, None),
            ("killed", -9, final, counted, 2000, "afl-fuzz did not stop by itself"),
            ("an input saved later", 0, final, counted, 2001,
             "an input saved at 2001 executions, past its 2000"),
            ("a crash saved later", 0, final, dict(counted, crashes=2), 1900,
             "2 crashes saved, past its 1"),
            ("no count to compare", 0, dict(final, found=None), dict(counted, found=9), 0, None),
        ]:
            with self.subTest(what):
                self.assertEqual(campaign.stats_behind(figures, saved, latest, status), behind)

    def test_read_stats_names_what_is_missing(self):
        with tempfile.TemporaryDirectory() as tmp, \
                mock.patch.object(campaign, "ROOT", tmp):
            path = os.path.join(tmp, "fuzzer_stats")
            self.assertEqual(campaign.read_stats(path), (
                dict(execs=None, crashes=None, hangs=None, found=None),
                "afl-fuzz left no statistics: fuzzer_stats: No such file or directory"))
            with open(path, "w") as f:
                f.write("execs_done : 9\nsaved_hangs : 0\n")
            self.assertEqual(campaign.read_stats(path)[1],
                             "fuzzer_stats: no saved_crashes, corpus_found in AFL++'s statistics")


class Report(unittest.TestCase):
    def test_unknown_figures_are_said_and_left_out_of_the_total(self):
        results = [result("rpncalc", 2013, 1, 0, 5), result("arith.pr_01"),
                   result("monthname", 500, 0, 2, None)]
        self.assertEqual(results[1].line(), "arith.pr_01              unknown executions"
                         "   unknown crashes   unknown hangs   unknown new paths   ")
        self.assertEqual(
            campaign.total_line(results),
            "total                       2513 executions         1 crashes         2 hangs"
            "         5 new paths   3 targets, 0 failed; figures unknown for 2 targets"
            " (arith.pr_01 monthname), left out of these sums")
        self.assertEqual(campaign.total_line(results[:1]),
                         "total                       2013 executions         1 crashes"
                         "         0 hangs         5 new paths   1 target, 0 failed")

    def test_how_little_was_explored_is_said(self):
        quiet = result("arith.pr_01", 400000, 0, 0, 0)
        quiet.same_traces = True
        busy = result("rpncalc", 400000, 0, 0, 3)
        busy.same_traces = False
        results = [busy, quiet, result("monthname")]       # afl-cmin not run on the last
        self.assertEqual(campaign.closing_lines(results)[1:], [
            "explored: afl-fuzz found new paths in 1 of 3 targets, none in 1, unknown in 1;"
            " afl-cmin found every input on the same trace in 1 of the 2 it ran on",
            "no findings; in 1 target afl-fuzz reached no path beyond its starting inputs';"
            " in 1 what it reached is unknown: there it says little"])
        self.assertEqual(campaign.closing_lines(results[:1])[1:], [
            "explored: afl-fuzz found new paths in 1 of 1 target, none in 0;"
            " afl-cmin found every input on the same trace in 0 of the 1 it ran on",
            "no findings"])


class FindingNames(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def contents(self):
        return files_in(self.dir)

    def test_no_finding_is_overwritten(self):
        path, new = campaign.keep_finding(b"boom", "crashes", self.dir)
        self.assertEqual((os.path.basename(path), new), (named("crashes", b"boom"), True))
        # Found again, by this run or a later one: kept once.
        self.assertEqual(campaign.keep_finding(b"boom", "crashes", self.dir), (path, False))
        # Another input under the same name (a hash collision): both are kept.
        collision = os.path.join(self.dir, named("crashes", b"bang"))
        with open(collision, "wb") as f:
            f.write(b"other")
        self.assertEqual(campaign.keep_finding(b"bang", "crashes", self.dir),
                         (collision + "-2", True))
        self.assertEqual(self.contents(), {named("crashes", b"boom"): b"boom",
                                           named("crashes", b"bang"): b"other",
                                           named("crashes", b"bang") + "-2": b"bang"})

    def test_a_later_run_with_the_same_ids_adds_beside(self):
        for run, data in enumerate([b"first", b"second"]):
            afl = os.path.join(self.dir, f"run{run}")
            os.makedirs(os.path.join(afl, "crashes"))
            with open(os.path.join(afl, "crashes", "id:000000,sig:06"), "wb") as f:
                f.write(data)
            kept = campaign.collect_findings(afl, os.path.join(self.dir, "findings"))
            self.assertEqual(kept, [campaign.Finding(
                "afl-fuzz's crashes/id:000000,sig:06",
                os.path.join(self.dir, "findings", named("crashes", data)), True, None)])
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "findings"))),
                         sorted([named("crashes", b"first"), named("crashes", b"second")]))


class Fuzz(unittest.TestCase):
    """campaign.fuzz() on one target, with the fakes in a workspace of its own."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        bin = os.path.join(self.root, "bin")
        os.makedirs(bin)
        for name, text in (("afl-fuzz", AFL_FUZZ), ("afl-cmin", AFL_CMIN), ("replay", REPLAY)):
            with open(os.path.join(bin, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(bin, name), 0o755)
        self.output = os.path.join(self.root, "afl-output")
        os.makedirs(os.path.join(self.output, "queue"))
        with open(os.path.join(self.output, "queue", "id:000000,time:0,execs:0,orig:case000"),
                  "wb") as f:
            f.write(b"1 2 +\n")
        self.corpus = os.path.join(self.root, "fuzz", "corpus", "rpncalc")
        os.makedirs(self.corpus)
        with open(os.path.join(self.corpus, "0000"), "wb") as f:
            f.write(b"old\n")
        for name, value in (("ROOT", self.root), ("DRIVER", os.path.join(bin, "replay")),
                            ("CORPUS", os.path.join(self.root, "fuzz", "corpus")),
                            ("FINDINGS", os.path.join(self.root, "fuzz", "findings")),
                            ("STATS", os.path.join(self.root, "stats")),
                            ("WORK", os.path.join(self.root, "work"))):
            patch = mock.patch.object(campaign, name, value)
            patch.start()
            self.addCleanup(patch.stop)
        patch = mock.patch.dict(os.environ, PATH=bin + os.pathsep + os.environ["PATH"],
                                FAKE_OUTPUT=self.output, FAKE_STATUS="0", FAKE_CMIN="",
                                FAKE_REFUSED="")
        patch.start()
        self.addCleanup(patch.stop)

    def afl_saves(self, kind, name, data):
        os.makedirs(os.path.join(self.output, kind), exist_ok=True)
        with open(os.path.join(self.output, kind, name), "wb") as f:
            f.write(data)

    def afl_stats(self, text):
        with open(os.path.join(self.output, "fuzzer_stats"), "w") as f:
            f.write(text)

    def fuzz(self, limits=(None, 2000)):
        return campaign.fuzz("rpncalc", ["rpncalc"], [b"1 2 +\n"], limits)

    def corpus_now(self):
        return files_in(self.corpus)

    def test_findings_are_copied_whatever_afl_fuzz_did(self):
        crash = "id:000000,sig:06,src:000000,time:12,execs:40,op:havoc,rep:2"
        hang = "id:000000,src:000000,time:90,execs:100,op:havoc,rep:8"
        crash_input, hang_input = b"9 0 /\n", b"1 dup\n"
        self.afl_saves("crashes", crash, crash_input)
        self.afl_saves("crashes", "README.txt", b"AFL++'s notes, no finding\n")
        self.afl_saves("hangs", hang, hang_input)
        findings = os.path.join("fuzz", "findings", "rpncalc")
        copied = [f"  copied afl-fuzz's crashes/{crash} to"
                  f" {findings}/{named('crashes', crash_input)}",
                  f"  copied afl-fuzz's hangs/{hang} to {findings}/{named('hangs', hang_input)}"]
        # Where afl-fuzz failed, its statistics may be of any moment of its
        # run: the figures are counted from what it saved.
        counted = ("  unknown executions         1 crashes         1 hangs         0 new paths"
                   "   corpus unchanged, 1 input; statistics older than the run's end (afl-fuzz"
                   " did not stop by itself): crashes, hangs and new paths counted from"
                   " afl-fuzz's crashes/, hangs/ and queue/, executions unknown")
        for what, status, stats, limits, failure, line in [
            ("afl-fuzz fails", "1", stats_text(crashes=1, hangs=1), (None, 2000),
             "afl-fuzz failed with exit status 1 (log stats/rpncalc/afl.log):", counted),
            ("afl-fuzz fails with no statistics", "1", None, (None, 2000),
             "afl-fuzz failed with exit status 1 (log stats/rpncalc/afl.log):", counted),
            ("afl-fuzz stops short", "0", stats_text(crashes=1, hangs=1), (None, 2000),
             "afl-fuzz stopped after 120 of 2000 executions (log stats/rpncalc/afl.log)",
             "      120 executions         1 crashes         1 hangs         0 new paths"
             "   corpus unchanged, 1 input"),
            ("statistics incomplete", "0", "execs_done : 2000\n", (None, 2000),
             "stats/rpncalc/fuzzer_stats: no saved_crashes, saved_hangs, corpus_found"
             " in AFL++'s statistics",
             "     2000 executions   unknown crashes   unknown hangs   unknown new paths"
             "   corpus unchanged, 1 input"),
        ]:
            with self.subTest(what):
                if stats is None:
                    os.remove(os.path.join(self.output, "fuzzer_stats"))
                else:
                    self.afl_stats(stats)
                os.environ["FAKE_STATUS"] = status
                shutil.rmtree(os.path.join(self.root, "fuzz", "findings"), ignore_errors=True)
                r = self.fuzz(limits)
                self.assertEqual(r.lines()[:3], [f"rpncalc                {line}"] + copied)
                self.assertEqual(r.failure.splitlines()[0], failure)
                self.assertEqual(sorted(os.listdir(os.path.join(self.root, findings))),
                                 sorted(line.rsplit("/", 1)[1] for line in copied))
                self.assertEqual(self.corpus_now(), {"0000": b"old\n"})
                closing = campaign.closing_lines([r])
                self.assertEqual(closing[1:3], [
                    "2 findings in fuzz/findings/ (2 new), each named above: fix each,"
                    " add it as a dialogue case",
                    "failed: rpncalc; their corpus is as it was"])
                self.assertTrue(closing[3].endswith("; afl-cmin ran on none"), closing[3])
                self.assertEqual(len(closing), 4)

    def test_a_run_that_explored_nothing_says_so(self):
        self.afl_stats(stats_text(execs=2000, found=0))
        os.environ["FAKE_CMIN"] = SAME_TRACES
        r = self.fuzz()
        self.assertIsNone(r.failure)
        self.assertEqual(r.lines(), [
            "rpncalc                     2000 executions         0 crashes         0 hangs"
            "         0 new paths   corpus kept, 1 input (had 1);"
            ' afl-cmin: "All test cases had the same traces"'])
        self.assertEqual(self.corpus_now(), {"0000": b"1 2 +\n"})

    def test_inputs_the_replay_refused_are_findings_kept_once(self):
        self.afl_stats(stats_text(execs=2000, found=1))
        os.environ["FAKE_REFUSED"] = "0000"
        finding = os.path.join("fuzz", "findings", "rpncalc", named("replay", b"1 2 +\n"))
        for run, said in enumerate(["copied new corpus input 0000, refused by the replay to",
                                    "new corpus input 0000, refused by the replay is"]):
            r = self.fuzz()
            self.assertEqual(r.lines()[1], f"  {said} {finding}"
                             + (", kept by an earlier run" if run else ""))
            self.assertIsNone(r.failure)
            self.assertIn("1 of the 1 new inputs failed the replay", r.line())
            self.assertEqual(self.corpus_now(), {"0000": b"old\n"})
        self.assertEqual(os.listdir(os.path.dirname(os.path.join(self.root, finding))),
                         [os.path.basename(finding)])


class Campaign(unittest.TestCase):
    """The command line tests/README.md shows, run in a copy of the tree with
    stand-ins for AFL++ and the build: its report, findings and corpora."""

    def test_the_documented_command_line_and_a_killed_afl_fuzz(self):
        with open(os.path.join(HERE, "README.md"), encoding="utf-8") as f:
            shown = [line.split("#")[0].split() for line in f
                     if line.strip().startswith("python3 fuzz/campaign.py --")]
        self.assertTrue(shown, "tests/README.md shows no command line of the campaign")
        command = shown[0]
        self.assertEqual(command[2:], ["--seconds", "60", "rpncalc", "branching.pr_08"])
        top = os.path.dirname(HERE)
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        shutil.copytree(os.path.join(top, "tools"), os.path.join(root, "tools"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copytree(os.path.join(top, "fuzz"), os.path.join(root, "fuzz"),
                        ignore=shutil.ignore_patterns("corpus", "findings", "__pycache__"))
        shutil.copy(os.path.join(top, "programs.txt"), root)
        for program in campaign.PROGRAMS:
            shutil.copytree(os.path.join(top, program, "tests"),
                            os.path.join(root, program, "tests"),
                            ignore=lambda _, names: [n for n in names
                                                     if not n.endswith(".cases")])
        bin = os.path.join(root, "stand-ins")
        os.makedirs(bin)
        for name, text in (("afl-fuzz", AFL_FUZZ_RUNS), ("afl-cmin", AFL_CMIN),
                           ("afl-clang-fast++", "#!/bin/sh\nexit 1\n"), ("cmake", CMAKE)):
            with open(os.path.join(bin, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(bin, name), 0o755)

        # rpncalc's afl-fuzz wrote its statistics as it started, then found
        # a crash at 57,579 executions and two new paths, and was killed;
        # branching.pr_08's ran to its end.
        runs = os.path.join(root, "runs")
        crash = "id:000000,sig:06,src:000002,time:31200,execs:57579,op:havoc,rep:4"
        saved = {
            "rpncalc": {"crashes/" + crash: b"9 0 / q\n",
                        "queue/id:000000,time:0,execs:0,orig:case000": b"1 2 + q\n",
                        "queue/id:000001,src:000000,time:900,execs:1200,op:havoc,rep:2,+cov":
                            b"1 2 - q\n",
                        "queue/id:000002,src:000001,time:25000,execs:30000,op:flip1,pos:0":
                            b"1 2 * q\n",
                        "killed": b""},
            "branching.pr_08": {"queue/id:000000,time:0,execs:0,orig:case000": b"13 15\n",
                                "queue/id:000001,src:000000,time:700,execs:900,op:havoc,rep:2":
                                    b"23 59\n",
                                "crashes/README.txt": b"AFL++'s notes, no finding\n"},
        }
        for target, files in saved.items():
            for name, data in files.items():
                path = os.path.join(runs, target, "saved" if "/" in name else "", name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            os.makedirs(os.path.join(runs, target, "saved", "hangs"))
            with open(os.path.join(runs, target, "fuzzer_stats"), "w") as f:
                f.write(stats_text(execs=456))
        with open(os.path.join(runs, "branching.pr_08", "final_stats"), "w") as f:
            f.write(stats_text(execs=88000, found=1))

        run = subprocess.run(
            [sys.executable, os.path.join(root, "fuzz", "campaign.py")] + command[2:],
            cwd=root, capture_output=True,
            env=dict(os.environ, PATH=bin + os.pathsep + os.environ["PATH"], FAKE_RUNS=runs,
                     FAKE_CMIN="", FAKE_PROGRAMS="rpncalc branching-routine"))
        out = run.stdout.decode()
        scratch = re.search(r"build/fuzz/work/rpncalc-[^/\s]+$", out, re.M)
        self.assertTrue(scratch, out)
        crash_kept = "fuzz/findings/rpncalc/" + named("crashes", b"9 0 / q\n")
        self.maxDiff = None
        self.assertEqual((out, run.stderr, run.returncode), ("\n".join([
            "2 targets, 60 s each, 2 at a time; statistics in build/fuzz/stats/TARGET/",
            "rpncalc                  unknown executions         1 crashes         0 hangs"
            "         2 new paths   corpus unchanged, 0 inputs; statistics older than the"
            " run's end (afl-fuzz did not stop by itself): crashes, hangs and new paths"
            " counted from afl-fuzz's crashes/, hangs/ and queue/, executions unknown",
            f"  copied afl-fuzz's crashes/{crash} to {crash_kept}",
            "  afl-fuzz was ended by signal 9 (SIGKILL) (log build/fuzz/stats/rpncalc/afl.log):",
            "  afl-fuzz stand-in: saved 3 queue entries",
            f"  scratch files kept in {scratch.group(0)}",
            "branching.pr_08            88000 executions         0 crashes         0 hangs"
            "         1 new paths   corpus kept, 2 inputs (had 0)",
            "total                      88000 executions         1 crashes         0 hangs"
            "         3 new paths   2 targets, 1 failed; figures unknown for 1 target"
            " (rpncalc), left out of these sums",
            "1 finding in fuzz/findings/ (1 new), each named above: fix each, add it as a"
            " dialogue case",
            "failed: rpncalc; their corpus is as it was",
            "explored: afl-fuzz found new paths in 2 of 2 targets, none in 0;"
            " afl-cmin found every input on the same trace in 0 of the 1 it ran on", ""]),
            b"", 3))
        with open(os.path.join(root, crash_kept), "rb") as f:
            self.assertEqual(f.read(), b"9 0 / q\n")
        self.assertEqual(files_in(os.path.join(root, "fuzz", "corpus", "branching.pr_08")),
                         {"0000": b"13 15\n", "0001": b"23 59\n"})
        self.assertFalse(os.path.exists(os.path.join(root, "fuzz", "corpus", "rpncalc")))
        with open(os.path.join(root, "build", "fuzz", "stats", "summary.txt")) as f:
            self.assertEqual(f.read(), out)


class Names(unittest.TestCase):
    def test_a_target_named_twice_is_refused(self):
        # Refused before anything is installed or built: a campaign that went
        # on would find AFL++'s tools here, and a cmake that fails at once.
        with tempfile.TemporaryDirectory() as bin:
            for tool in ("afl-fuzz", "afl-cmin", "afl-clang-fast++", "cmake"):
                with open(os.path.join(bin, tool), "w") as f:
                    f.write("#!/bin/sh\nexit 1\n")
                os.chmod(os.path.join(bin, tool), 0o755)
            run = subprocess.run([sys.executable, CAMPAIGN, "rpncalc", "monthname", "rpncalc",
                                  "monthname", "rpncalc"], capture_output=True,
                                 env=dict(os.environ, PATH=bin + os.pathsep + os.environ["PATH"]))
        self.assertEqual((run.stdout, run.stderr, run.returncode), (b"", (
            b"usage: campaign.py [-h] [--seconds SECONDS] [--executions EXECUTIONS]\n"
            b"                   [--jobs JOBS]\n"
            b"                   [TARGET ...]\n"
            b"campaign.py: error: named more than once: rpncalc, monthname"
            b" (each target is fuzzed once, on its own corpus)\n"), 2))

    def test_check_names(self):
        every = {"rpncalc": None, "monthname": None}
        for names, problem in [([], None), (["monthname", "rpncalc"], None),
                               (["nosuch", "rpncalc", "nosuch"],
                                "no such target: nosuch\ntargets: monthname rpncalc")]:
            with self.subTest(names):
                self.assertEqual(campaign.check_names(names, every), problem)


if __name__ == "__main__":
    unittest.main()
