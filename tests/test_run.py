#!/usr/bin/env python3
"""What ./run does around a build, each in a copy of its tree:

  test_run.py Readers    programs.txt means the same to its three readers:
                         the build's (cmake/Programs.cmake), ./run's and the
                         tools' (tools/driver/workspace.py). Each is given
                         the same lines, and each skips or refuses the same
                         ones, with the same message.
  test_run.py Needs      ./run installs what a build lacks, with apt-get as
                         root or through sudo -n, saying the command it
                         runs; where it cannot, it prints it and ends with
                         status 2 before building. Fake tools stand in for
                         apt-get, sudo, id and the build's tools, on a PATH
                         of their own.
  test_run.py Recovers   after a configure that failed (a compiler that is
                         not there, one that fails, one that has gone), the
                         next ./run NAME and ./run test configure again and
                         work once the cause is gone: the real CMake on a
                         project of one program.

Exit status: 0 when everything holds, 1 when something does not.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "tools", "driver"))
import workspace  # noqa: E402

LIMIT = 120  # seconds any one command may take, a real configure included


def copy_tree(names):
    """A temporary directory holding NAMES copied from the workspace; its
    path, removed at the end of the test."""
    tree = tempfile.mkdtemp(prefix="run-")
    for name in names:
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(TOP, name), os.path.join(tree, name))
    return tree


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.chmod(path, mode)


def run(command, cwd, env=None):
    """COMMAND's standard output, standard error and status."""
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=LIMIT)
    return done.stdout, done.stderr, done.returncode


def environment(**settings):
    """This environment without what would change a build's directory or
    compiler, with SETTINGS."""
    env = dict(os.environ, **settings)
    for name in ["BUILD_SUBDIR", "CXX"]:
        if name not in settings:
            env.pop(name, None)
    return env


def plain(text):
    """TEXT with every run of blanks and newlines as one space: CMake wraps
    a long message."""
    return " ".join(text.split())


# Lines for the readers, and the verdict of each: the programs (NAME, KIND,
# WORDS) or the message of the line refused.
WORDS = "Words; with [brackets], a\ttab and two spaces  "
READER_CASES = [
    ("comments, blank lines, any words",
     f"# the list\n\nalpha  drill   {WORDS}\n \t \n#beta single x\nbeta single B\n",
     [("alpha", "drill", WORDS), ("beta", "single", "B")]),
    ("no final newline", "alpha single A",
     [("alpha", "single", "A")]),
    ("a field missing", "alpha single A\nbeta drill\n",
     'programs.txt:2: expected NAME, drill or single, and a few words: "beta drill"'),
    ("no words, blanks after the kind", "alpha single  \n",
     'programs.txt:1: expected NAME, drill or single, and a few words: "alpha single  "'),
    ("an unknown kind", "alpha single A\n\nbeta double B\n",
     'programs.txt:3: expected NAME, drill or single, and a few words: "beta double B"'),
    ("a tab between the fields", "alpha\tsingle A\n",
     'programs.txt:1: expected NAME, drill or single, and a few words: "alpha\tsingle A"'),
    ("a name not in lowercase", "Alpha single A\n",
     'programs.txt:1: expected NAME, drill or single, and a few words: "Alpha single A"'),
    ("a name with a dash", "al-pha single A\n",
     'programs.txt:1: expected NAME, drill or single, and a few words: "al-pha single A"'),
    ("a comment after a blank", "alpha single A\n  # note\n",
     'programs.txt:2: expected NAME, drill or single, and a few words: "  # note"'),
    ("a name listed twice", "alpha single A\n# x\nbeta single B\nalpha drill C\n",
     "programs.txt:4: alpha is listed twice, first on line 1"),
    ("a name of ./run's own", "alpha single A\nweb drill W\n",
     "programs.txt:2: web is a command of ./run, not a name for a program"),
    ("the other one", "test single T\n",
     "programs.txt:1: test is a command of ./run, not a name for a program"),
]


class Readers(unittest.TestCase):
    def setUp(self):
        self.tree = copy_tree(["run", "tools/needs.sh"])
        self.addCleanup(shutil.rmtree, self.tree)
        self.path = os.path.join(self.tree, "programs.txt")

    def by_python(self):
        try:
            return [(p.name, "drill" if p.drill else "single", p.words)
                    for p in workspace.programs(self.path)]
        except ValueError as e:
            text = str(e)
            self.assertTrue(text.startswith(self.path + ":"), text)
            return "programs.txt" + text[len(self.path):]

    def by_cmake(self):
        """(NAME, KIND) each, or the message with its blanks made plain."""
        out, err, status = run([CMAKE, f"-DLIST={self.path}", "-P",
                                os.path.join(TOP, "cmake", "Programs.cmake")], self.tree)
        err = err.decode()
        self.assertEqual(out, b"")
        if status == 0:
            return [tuple(line.split(" ")) for line in err.splitlines()]
        self.assertEqual(status, 1, err)
        self.assertIn("(message):\n", err)
        return plain(err.split("(message):\n", 1)[1].split("\nCall Stack", 1)[0])

    def by_run(self):
        """What ./run alone lists, as (NAME, KIND, WORDS), or its message."""
        out, err, status = run([os.path.join(self.tree, "run")], self.tree)
        if status != 0:
            self.assertEqual((out, status), (b"", 2))
            self.assertTrue(err.startswith(b"run: ") and err.endswith(b"\n")
                            and err.count(b"\n") == 1, err)
            return err[len(b"run: "):-1].decode()
        self.assertEqual(err, b"")
        parts = out.decode().split("\n\n")
        self.assertTrue(parts[1].startswith("Programs:\n") and
                        parts[2].startswith("Routine runners, "), out)
        listed = []
        for part in parts[1:3]:
            lines = part.split("\n")[1:]
            width = max(len(line[2:].split(" ", 1)[0]) for line in lines) if lines else 0
            listed.append([(line[2:2 + width].rstrip(), line[4 + width:]) for line in lines
                           if line])
        runners = {name for name, _ in listed[1]}
        return [(name, "drill" if name + "-routine" in runners else "single", words)
                for name, words in listed[0]]

    def test_one_verdict(self):
        for case, text, verdict in READER_CASES:
            with self.subTest(case=case):
                write(self.path, text)
                self.assertEqual(self.by_python(), verdict)
                self.assertEqual(self.by_run(), verdict)
                if isinstance(verdict, str):
                    self.assertEqual(self.by_cmake(), plain(verdict))
                else:
                    self.assertEqual(self.by_cmake(),
                                     [(name, kind) for name, kind, _ in verdict])

    def test_the_workspace_list(self):
        """The workspace's own programs.txt, read alike by the three."""
        shutil.copy(os.path.join(TOP, "programs.txt"), self.path)
        listed = self.by_python()
        self.assertIsInstance(listed, list)
        self.assertTrue(listed)
        self.assertEqual(self.by_run(), listed)
        self.assertEqual(self.by_cmake(), [(name, kind) for name, kind, _ in listed])


# The stand-ins, each a shell script. STORE/PACKAGE holds the commands of a
# package, which the fake apt-get links into the PATH of the test; every
# call of apt-get, sudo and cmake is logged to CALLS.
FAKE_CMAKE = """#!/bin/sh
echo "cmake $*" >>"{calls}"
case $1 in
--preset)
	mkdir -p "build/$2"
	: >"build/$2/CMakeCache.txt"
	: >"build/$2/build.ninja"
	;;
--build)
	mkdir -p build/default/bin build/wasm32/site
	ln -sf "{store}/hello" build/default/bin/hello
	: >build/wasm32/site/index.html
	;;
--workflow)
	echo "cmake $*"
	;;
esac
"""
FAKE_APT_GET = """#!/bin/sh
echo "apt-get $*" >>"{calls}"
[ "$1" = install ] || exit 0
if [ -n "${{FAKE_APT_FAILS-}}" ]; then
	echo "E: Unable to locate package $3" >&2
	exit 100
fi
shift 2
[ -n "${{FAKE_APT_INSTALLS_NOTHING-}}" ] && exit 0
for package; do
	ln -s "{store}/$package"/* "{bin}/"
done
"""
FAKE_SUDO = """#!/bin/sh
echo "sudo $*" >>"{calls}"
[ "$1" = -n ] || exit 1
shift
[ -z "${{FAKE_SUDO_ASKS-}}" ] || exit 1
exec "$@"
"""
FAKE_ID = """#!/bin/sh
echo "${FAKE_UID-0}"
"""
FAKE_HELLO = """#!/bin/sh
echo hello
"""
PACKAGES = {"cmake": ["cmake"], "ninja-build": ["ninja"], "python3": ["python3"],
            "g++": ["c++"], "tmux": ["tmux"], "emscripten": ["em++"], "nodejs": ["node"],
            "npm": ["npm"], "mandoc": ["mandoc"]}
# What ./run runs (true through sudo), and the stand-ins (ln).
UTILITIES = ["awk", "dirname", "find", "mkdir", "tail", "rm", "mv", "true", "ln"]

BUILDING = "run: building; the log goes to build/default/build.log\n"
INSTALL = "apt-get update && apt-get install -y"
BY_SUDO = "sudo -n apt-get update && sudo -n apt-get install -y"


class Needs(unittest.TestCase):
    def make_machine(self, lacks=(), without=()):
        """A copy of ./run's tree, and beside it the fake PATH: every
        package's commands but those of LACKS, ./run's utilities and the
        stand-ins but WITHOUT."""
        top = tempfile.mkdtemp(prefix="run-needs-")
        self.addCleanup(shutil.rmtree, top)
        self.tree = os.path.join(top, "tree")
        for name in ["run", "tools/needs.sh"]:
            os.makedirs(os.path.dirname(os.path.join(self.tree, name)), exist_ok=True)
            shutil.copy2(os.path.join(TOP, name), os.path.join(self.tree, name))
        write(os.path.join(self.tree, "programs.txt"), "hello single Says hello\n")
        self.bin = os.path.join(top, "bin")
        os.mkdir(self.bin)
        store = os.path.join(top, "store")
        self.calls = os.path.join(top, "calls")
        names = dict(calls=self.calls, store=store, bin=self.bin)
        for package, commands in PACKAGES.items():
            for command in commands:
                text = FAKE_CMAKE.format(**names) if command == "cmake" else "#!/bin/sh\n"
                write(os.path.join(store, package, command), text, 0o755)
                if package not in lacks:
                    os.symlink(os.path.join(store, package, command),
                               os.path.join(self.bin, command))
        write(os.path.join(store, "hello"), FAKE_HELLO, 0o755)
        for utility in UTILITIES:
            os.symlink(shutil.which(utility), os.path.join(self.bin, utility))
        for name, text in [("apt-get", FAKE_APT_GET.format(**names)),
                           ("sudo", FAKE_SUDO.format(**names)), ("id", FAKE_ID)]:
            if name not in without:
                write(os.path.join(self.bin, name), text, 0o755)

    def run_here(self, *args, **settings):
        return run([os.path.join(self.tree, "run")] + list(args), self.tree,
                   environment(PATH=self.bin, **settings))

    def logged(self):
        try:
            with open(self.calls) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_installs_or_says_what_to_install(self):
        build = ("cmake --preset default --fresh\n"
                 "cmake --build --preset default\n")
        refused = ("run: the build needs what this machine lacks; install it as root:"
                   f" {INSTALL} cmake ninja-build g++\n")
        # (case, what the machine lacks, stand-ins missing, settings, stdout,
        # stderr, status, calls)
        for case, lacks, without, settings, out, err, status, calls in [
                ("all there", (), (), {}, "hello\n", BUILDING, 0, build),
                ("root", ("cmake", "ninja-build", "g++"), (), {}, "hello\n",
                 f"run: installing what the build needs: {INSTALL} cmake ninja-build g++\n"
                 + BUILDING, 0,
                 "apt-get update\napt-get install -y cmake ninja-build g++\n" + build),
                ("CXX names the compiler", ("g++",), (), {"CXX": "clang++"}, "hello\n",
                 BUILDING, 0, build),
                ("not root, sudo", ("cmake", "ninja-build", "g++"), (), {"FAKE_UID": "1000"},
                 "hello\n",
                 f"run: installing what the build needs: {BY_SUDO} cmake ninja-build g++\n"
                 + BUILDING, 0,
                 "sudo -n true\nsudo -n apt-get update\napt-get update\n"
                 "sudo -n apt-get install -y cmake ninja-build g++\n"
                 "apt-get install -y cmake ninja-build g++\n" + build),
                ("not root, no sudo", ("cmake", "ninja-build", "g++"), ("sudo",),
                 {"FAKE_UID": "1000"}, "", refused, 2, ""),
                ("not root, sudo asks for a password", ("cmake", "ninja-build", "g++"), (),
                 {"FAKE_UID": "1000", "FAKE_SUDO_ASKS": "1"}, "", refused, 2,
                 "sudo -n true\n"),
                ("no apt-get", ("cmake",), ("apt-get",), {}, "",
                 "run: the build needs what this machine lacks, which Debian installs"
                 f" with: {INSTALL} cmake\n", 2, ""),
                ("the install fails", ("cmake",), (), {"FAKE_APT_FAILS": "1"}, "",
                 f"run: installing what the build needs: {INSTALL} cmake\n"
                 "E: Unable to locate package cmake\n"
                 "run: the install failed, status 100: apt-get says why above\n", 2,
                 "apt-get update\napt-get install -y cmake\n"),
                # tmux is the tests', not the build's.
                ("the install installs nothing", ("cmake", "tmux"), (),
                 {"FAKE_APT_INSTALLS_NOTHING": "1"}, "",
                 f"run: installing what the build needs: {INSTALL} cmake\n"
                 "run: the install ended, yet the commands of cmake are still missing\n", 2,
                 "apt-get update\napt-get install -y cmake\n")]:
            with self.subTest(case=case):
                self.make_machine(lacks, without)
                self.assertEqual(self.run_here("hello", **settings),
                                 (out.encode(), err.encode(), status))
                self.assertEqual(self.logged(), calls)
                # No build began where it ended before building.
                self.assertEqual(os.path.exists(os.path.join(self.tree, "build")), status == 0)

    def test_the_tests_and_the_site(self):
        self.make_machine(lacks=("tmux", "g++"))
        self.assertEqual(self.run_here("test"),
                         (b"cmake --workflow --preset default --fresh\n",
                          ("run: installing what the test command needs:"
                           f" {INSTALL} g++ tmux\n").encode(), 0))
        self.make_machine(lacks=("emscripten", "nodejs", "npm", "cmake"))
        self.assertEqual(self.run_here("web"),
                         (b"", (f"run: installing what the site needs: {INSTALL} cmake"
                                " emscripten nodejs npm\n"
                                "run: building the site; the log goes to"
                                " build/wasm32/build.log\n").encode(), 0))
        self.assertEqual(self.logged(),
                         "apt-get update\napt-get install -y cmake emscripten nodejs npm\n"
                         "cmake --preset wasm32 --fresh\n"
                         "cmake --build --preset wasm32 --target site\n")
        # Built: serving needs Python alone.
        os.remove(os.path.join(self.bin, "em++"))
        self.assertEqual(self.run_here("web"), (b"", b"", 0))


# A project of one program, hello, for the real CMake under the workspace's
# presets, and a compiler that is there only as long as the test wants it.
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(hello CXX)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
add_executable(hello hello.cpp)
enable_testing()
add_test(NAME hello COMMAND hello)
"""
HELLO = """#include <cstdio>
int main() { std::puts("hello"); }
"""


class Recovers(unittest.TestCase):
    def setUp(self):
        self.tree = copy_tree(["run", "tools/needs.sh", "CMakePresets.json"])
        self.addCleanup(shutil.rmtree, self.tree)
        write(os.path.join(self.tree, "programs.txt"), "hello single Says hello\n")
        write(os.path.join(self.tree, "CMakeLists.txt"), PROJECT)
        write(os.path.join(self.tree, "hello.cpp"), HELLO)

    def run_here(self, *args, **settings):
        return run([os.path.join(self.tree, "run")] + list(args), self.tree,
                   environment(**settings))

    def failed(self, *args, **settings):
        out, err, status = self.run_here(*args, **settings)
        self.assertEqual((out, status), (b"", 2), err)
        return err.decode().splitlines()

    def works(self):
        self.assertEqual(self.run_here("hello"),
                         (b"hello\n", BUILDING.encode(), 0))

    def test_a_compiler_not_there_then_the_real_one(self):
        err = self.failed("hello", CXX="/nonexistent/c++")
        self.assertEqual(err[0], BUILDING.rstrip("\n"))
        self.assertEqual(err[-2:], [
            "run: CXX is /nonexistent/c++, which is no command here: unset CXX, or name a"
            " compiler",
            "run: the build failed; its last lines are above, the whole log is"
            " build/default/build.log"])
        self.works()
        # Configured: CXX no longer counts (this project leaves no stamp, so
        # ./run builds each time).
        self.assertEqual(self.run_here("hello", CXX="/nonexistent/c++"),
                         (b"hello\n", BUILDING.encode(), 0))

    def test_a_compiler_that_fails_then_the_real_one(self):
        # The failed configure leaves the cache naming /bin/false.
        err = self.failed("hello", CXX="/bin/false")
        self.assertEqual(err[-1], "run: the build failed; its last lines are above, the"
                                  " whole log is build/default/build.log")
        self.works()

    def test_a_compiler_gone(self):
        compiler = os.path.join(self.tree, "c++")
        write(compiler, f'#!/bin/sh\nexec "{shutil.which("c++")}" "$@"\n', 0o755)
        self.assertEqual(self.run_here("hello", CXX=compiler)[2], 0)
        os.remove(compiler)
        os.utime(os.path.join(self.tree, "hello.cpp"))
        self.works()

    def test_the_test_command(self):
        self.assertNotEqual(self.run_here("test", CXX="/nonexistent/c++")[2], 0)
        out, err, status = self.run_here("test")
        self.assertEqual(status, 0, out + err)
        self.assertIn(b"100% tests passed, 0 tests failed out of 1", out)


CMAKE = shutil.which("cmake")

if __name__ == "__main__":
    unittest.main()
