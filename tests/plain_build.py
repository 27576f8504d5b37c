#!/usr/bin/env python3
"""Each program built as a user would build it by hand, without CMake.

  plain_build.py COMPILER SOURCE DRIVER

The README shows the commands that build one program by hand, from the top
of the workspace: a block of lines, one of them "c++ -std=c++20 -o DIR/NAME
FILES". That line must be the command this check makes for NAME: its files
are those of NAME/CMakeLists.txt's add_program(NAME FILES...), or NAME/main.cpp
for a drill program (add_drill_program), as the build has them. The block
then runs as it stands, by sh, in a temporary directory that holds each
program's directory of SOURCE (and nothing else of it), with c++ standing
for COMPILER; the other programs are built there the same way into the same
DIR. Then the cases of each program's main.cases and the streams table
(tests/streams.table) run on those builds with the dialogue driver: the same
dialogues as the CMake build, write and read errors included.

Exit status: 0 when every build and case passed, 1 when one failed.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tools"))
from driver import workspace  # noqa: E402  (programs.txt, the list of the programs)

# The README's line that builds a program by hand: the compiler, the
# standard, the output, the files.
HAND_BUILD = re.compile(r"c\+\+ -std=c\+\+20 -o (\S+) (.+)")
ADD_PROGRAM = re.compile(r"^\s*add_program\(\s*(\S+)((?:\s+[^\s)]+)+)\s*\)", re.M)


class Refused(Exception):
    """What keeps the check from running, with the file that says so."""


def sources(source, program):
    """The files a program is built from, from the top of the workspace."""
    if program.drill:
        return [f"{program.name}/main.cpp"]
    path = os.path.join(source, program.name, "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        for name, files in ADD_PROGRAM.findall(f.read()):
            if name == program.name:
                return [f"{program.name}/{file}" for file in files.split()]
    raise Refused(f"{path}: no add_program({program.name} SOURCES...)")


def readme_block(source):
    """The README's block that builds a program by hand, its lines, and the
    output path of its compiler line."""
    path = os.path.join(source, "README.md")
    with open(path, encoding="utf-8") as f:
        blocks = re.findall(r"^```[a-z]*\n(.*?)^```", f.read(), re.S | re.M)
    for block in blocks:
        lines = block.splitlines()
        found = [m for m in map(HAND_BUILD.fullmatch, lines) if m]
        if len(found) == 1:
            return block, found[0].group(0), found[0].group(1)
    raise Refused(f"{path}: no block holding one line \"c++ -std=c++20 -o DIR/NAME FILES\"")


def command(output, files):
    return shlex.join(["c++", "-std=c++20", "-o", output] + files)


def build_all(compiler, source, work):
    """Every program built in WORK as the README shows it; their directory,
    or a report of what failed."""
    programs = workspace.programs()
    block, shown, output = readme_block(source)
    directory, name = os.path.split(output)
    by_name = {program.name: program for program in programs}
    if name not in by_name:
        raise Refused(f"README.md builds {name} by hand, which programs.txt does not list")
    made = command(output, sources(source, by_name[name]))
    if shown != made:
        raise Refused(f"README.md builds {name} by hand with\n  {shown}\nbut its files"
                      f" give\n  {made}")

    tree, shims = os.path.join(work, "tree"), os.path.join(work, "shims")
    os.makedirs(tree)
    os.makedirs(shims)
    for program in programs:
        os.symlink(os.path.join(source, program.name), os.path.join(tree, program.name))
    # COMPILER as found before the shim comes first on PATH (it may be c++).
    found = shutil.which(compiler)
    if not found:
        raise Refused(f"{compiler}: no such compiler")
    shim = os.path.join(shims, "c++")
    with open(shim, "w") as f:
        f.write(f"#!/bin/sh\nexec {shlex.quote(os.path.abspath(found))} \"$@\"\n")
    os.chmod(shim, 0o755)
    env = dict(os.environ, PATH=shims + os.pathsep + os.environ.get("PATH", ""))

    # The README's lines as they stand; then the others the same way.
    steps = [("the README's block", ["sh", "-ec", block])]
    steps += [(program.name,
               ["sh", "-ec", command(os.path.join(directory, program.name),
                                     sources(source, program))])
              for program in programs if program.name != name]
    for what, step in steps:
        built = subprocess.run(step, cwd=tree, env=env, capture_output=True, text=True)
        if built.returncode != 0:
            return None, (f"{what}, {step[-1].strip()}: exit status {built.returncode}\n"
                          f"{built.stdout}{built.stderr}")
    return os.path.join(tree, directory), None


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    compiler, source, driver = argv[1:]
    with tempfile.TemporaryDirectory(prefix="plain-build-") as work:
        try:
            bindir, failure = build_all(compiler, source, work)
        except (Refused, OSError) as e:
            print(e)
            return 1
        if failure:
            print(failure, end="")
            return 1
        names = [program.name for program in workspace.programs()]
        cases = [os.path.join(source, name, "tests", "main.cases") for name in names]
        cases.append(os.path.join(source, "tests", "streams.table"))
        cases += names
        return subprocess.run([sys.executable, driver, "run", "--bin", bindir] + cases).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
