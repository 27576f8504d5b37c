#!/usr/bin/env python3
"""What an installation and a Debian package of the workspace hold.

  install_check.py install CMAKE BUILD SOURCE CASES...
      Installs BUILD into a temporary prefix: the nine programs and the four
      routine runners must be in PREFIX/bin and nothing else (no test build),
      the README of SOURCE in PREFIX/share/doc/console_drills. Then every
      case of the CASES files runs on the installed programs, from a working
      directory of its own.
  install_check.py package CPACK BUILD VERSION OBJDUMP
      Makes the Debian package with cpack in a temporary directory and reads
      it with dpkg-deb: the same files under usr/, its name, version,
      maintainer and description, and a dependency on libc6 alone, at the
      version dpkg-shlibdeps computes where it is installed. No executable
      in it needs a library other than the C library.

Exit status: 0 when everything holds, 1 when something does not.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

EXECUTABLES = sorted([
    "starter", "printscan", "arith", "branching", "monthname", "macrodemo",
    "rpncalc", "datecompare", "reminders",
    "starter-routine", "printscan-routine", "arith-routine", "branching-routine",
])
README = "share/doc/console_drills/README.md"


def run(command, **options):
    """Run a command that must succeed; its output, or a report of it."""
    done = subprocess.run(command, capture_output=True, **options)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit status {done.returncode}\n"
                           + done.stdout.decode(errors="replace")
                           + done.stderr.decode(errors="replace"))
    return done.stdout.decode()


def compare_files(what, found, expected):
    if sorted(found) == sorted(expected):
        return []
    return [f"{what}: {sorted(found)}", f"  expected {sorted(expected)}"]


def files_under(top):
    return [os.path.relpath(os.path.join(directory, name), top)
            for directory, _, names in os.walk(top) for name in names]


def install(cmake, build, source, *cases):
    failures = []
    with tempfile.TemporaryDirectory(prefix="install-check-") as work:
        prefix = os.path.join(work, "prefix")
        run([cmake, "--install", build, "--prefix", prefix])
        failures += compare_files(f"installed in {prefix}", files_under(prefix),
                                  [f"bin/{name}" for name in EXECUTABLES] + [README])
        with open(os.path.join(prefix, README), "rb") as f, \
                open(os.path.join(source, "README.md"), "rb") as g:
            if f.read() != g.read():
                failures.append(f"{README} is not the workspace's README.md")
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        driver = os.path.join(source, "tools", "dialogue.py")
        done = subprocess.run([sys.executable, driver, "run", "--bin",
                               os.path.join(prefix, "bin")]
                              + list(cases),
                              cwd=elsewhere, capture_output=True)
        if done.returncode != 0:
            failures.append("the installed programs, run from another directory:")
            failures += ["  " + line for line in
                         (done.stdout + done.stderr).decode(errors="replace").splitlines()]
    return failures


def package(cpack, build, version, objdump):
    failures = []
    with tempfile.TemporaryDirectory(prefix="package-check-") as work:
        run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"),
             "-G", "DEB", "-B", work], cwd=work)
        debs = [name for name in os.listdir(work) if name.endswith(".deb")]
        if len(debs) != 1:
            return [f"cpack made {debs}, expected one .deb"]
        deb = os.path.join(work, debs[0])

        listed = run(["dpkg-deb", "-c", deb]).splitlines()
        found = [line.split()[-1] for line in listed if line.startswith("-")]
        failures += compare_files(f"{debs[0]} holds", found,
                                  [f"./usr/bin/{name}" for name in EXECUTABLES]
                                  + [f"./usr/{README}"])

        fields = {}
        for line in run(["dpkg-deb", "-f", deb]).splitlines():
            if not line.startswith(" "):
                key, _, value = line.partition(": ")
                fields[key] = value
        expected = {
            "Package": r"console-drills",
            "Version": re.escape(version),
            "Maintainer": r"[^<>]+ <[^<>@ ]+@[^<>@ ]+>",
            "Description": r"\S.*",
            "Depends": r"libc6 \(>= [0-9]+(\.[0-9]+)+\)",
        }
        for key, pattern in expected.items():
            if not re.fullmatch(pattern, fields.get(key, "")):
                failures.append(f"{debs[0]}: {key}: {fields.get(key)!r},"
                                f" expected to match {pattern}")

        # The executables as the package holds them: the C library alone,
        # and the dependency dpkg-shlibdeps computes from their symbols.
        root = os.path.join(work, "debian", "console-drills")
        os.makedirs(root)
        run(["dpkg-deb", "-x", deb, root])
        binaries = [os.path.join(root, "usr", "bin", name) for name in EXECUTABLES]
        for path in binaries:
            if not os.path.exists(path):
                continue
            needed = re.findall(r"NEEDED\s+(\S+)", run([objdump, "-p", path]))
            if needed != ["libc.so.6"]:
                failures.append(f"{os.path.basename(path)} needs {needed},"
                                " expected ['libc.so.6'] alone")
        if shutil.which("dpkg-shlibdeps"):
            with open(os.path.join(work, "debian", "control"), "w") as f:
                f.write("Source: console-drills\n\nPackage: console-drills\n"
                        "Architecture: any\n")
            shlibs = run(["dpkg-shlibdeps", "-O"]
                         + [path for path in binaries if os.path.exists(path)], cwd=work)
            computed = shlibs.strip().partition("shlibs:Depends=")[2]
            if computed != fields.get("Depends"):
                failures.append(f"{debs[0]}: Depends: {fields.get('Depends')!r},"
                                f" dpkg-shlibdeps computes {computed!r}")
    return failures


def main(argv):
    try:
        if len(argv) >= 5 and argv[0] == "install":
            failures = install(*argv[1:])
        elif len(argv) == 5 and argv[0] == "package":
            failures = package(*argv[1:])
        else:
            sys.stderr.write(__doc__)
            return 2
    except RuntimeError as e:
        failures = str(e).splitlines()
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
