#!/usr/bin/env python3
"""What an installation and a Debian package of the workspace hold.

  install_check.py install CMAKE BUILD SOURCE CASES...
      Installs BUILD into a temporary prefix: the programs and the routine
      runners must be in PREFIX/bin and nothing else (no test build),
      their manual pages in PREFIX/share/man/man1, compressed as Debian
      compresses them (gzip -9n), and the README, the copyright file and the
      compressed changelog of SOURCE in PREFIX/share/doc/console-drills. Then
      every case of the CASES files runs on the installed programs, from a
      working directory of its own.
  install_check.py package CPACK BUILD VERSION OBJDUMP DPKG_SHLIBDEPS
      Makes the Debian package with cpack in a temporary directory and reads
      it with dpkg-deb: the same files under usr/, its name, version,
      maintainer and description, and a dependency on libc6 alone, at the
      version DPKG_SHLIBDEPS computes from the executables it holds. No
      executable in it needs a library other than the C library (OBJDUMP
      reads what each needs).
  install_check.py lintian LINTIAN CPACK BUILD
      Makes the Debian package the same way and runs LINTIAN on it: it must
      report no error (E:) and no warning (W:).
  install_check.py reproducible CMAKE CPACK SOURCE COMPILER BUILD_TYPE GENERATOR
      Clones the commit checked out in SOURCE twice, at paths of different
      lengths, builds each (with COMPILER, as BUILD_TYPE, by GENERATOR,
      without the tests; one build directory inside its clone, the other
      beside it) and makes its Debian package with cpack, as a user would,
      with no SOURCE_DATE_EPOCH in the environment. The two .deb files must
      be the same bytes, and every date in them the commit's. SOURCE that is
      no git checkout is a skip (status 77).

Exit status: 0 when everything holds, 1 when something does not.
"""

import filecmp
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from driver import workspace  # noqa: E402  (programs.txt, the list of the programs)

# The programs and the runners of the drill programs, as programs.txt lists them.
EXECUTABLES = sorted(workspace.executables())
DOC = "share/doc/console-drills"
# Each installed file of the documentation and where it comes from in the
# tree; a .gz holds its source compressed.
DOCUMENTS = {f"{DOC}/README.md": "README.md",
             f"{DOC}/copyright": "packaging/copyright",
             f"{DOC}/changelog.gz": "packaging/changelog"}
for name in EXECUTABLES:
    DOCUMENTS[f"share/man/man1/{name}.1.gz"] = f"{name.split('-')[0]}/{name}.1"
SKIPPED = 77            # the status CTest reports as a skip (SKIP_RETURN_CODE)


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


def gzip_as_debian(path):
    """What is wrong with how PATH is compressed, if anything: Debian's
    gzip -9n writes no file name and no time stamp, and marks the best
    compression (XFL 2)."""
    with open(path, "rb") as f:
        header = f.read(10)
    flags, mtime, xfl = header[3], header[4:8], header[8]
    if header[:3] != b"\x1f\x8b\x08" or flags & 0x08 or mtime != bytes(4) or xfl != 2:
        return [f"{path}: not compressed as gzip -9n does (header {header.hex()})"]
    return []


def documents(prefix, source):
    """The installed documents and pages against their sources."""
    failures = []
    for installed, origin in DOCUMENTS.items():
        path = os.path.join(prefix, installed)
        if not os.path.exists(path):
            continue                # reported with the list of files
        opener = open
        if installed.endswith(".gz"):
            failures += gzip_as_debian(path)
            opener = gzip.open
        with opener(path, "rb") as f, open(os.path.join(source, origin), "rb") as g:
            if f.read() != g.read():
                failures.append(f"{installed} is not the workspace's {origin}")
    return failures


def install(cmake, build, source, *cases):
    failures = []
    with tempfile.TemporaryDirectory(prefix="install-check-") as work:
        prefix = os.path.join(work, "prefix")
        run([cmake, "--install", build, "--prefix", prefix])
        failures += compare_files(f"installed in {prefix}", files_under(prefix),
                                  [f"bin/{name}" for name in EXECUTABLES]
                                  + list(DOCUMENTS))
        failures += documents(prefix, source)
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


def make_deb(cpack, build, work, environment=None):
    """The Debian package of BUILD, made by cpack in WORK."""
    run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"),
         "-G", "DEB", "-B", work], cwd=work, env=environment)
    debs = [name for name in os.listdir(work) if name.endswith(".deb")]
    if len(debs) != 1:
        raise RuntimeError(f"cpack made {debs}, expected one .deb")
    return os.path.join(work, debs[0])


def package(cpack, build, version, objdump, shlibdeps):
    failures = []
    with tempfile.TemporaryDirectory(prefix="package-check-") as work:
        deb = make_deb(cpack, build, work)
        deb_name = os.path.basename(deb)

        listed = run(["dpkg-deb", "-c", deb]).splitlines()
        found = [line.split()[-1] for line in listed if line.startswith("-")]
        failures += compare_files(f"{deb_name} holds", found,
                                  [f"./usr/bin/{name}" for name in EXECUTABLES]
                                  + [f"./usr/{path}" for path in DOCUMENTS])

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
                failures.append(f"{deb_name}: {key}: {fields.get(key)!r},"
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
        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write("Source: console-drills\n\nPackage: console-drills\n"
                    "Architecture: any\n")
        shlibs = run([shlibdeps, "-O"]
                     + [path for path in binaries if os.path.exists(path)], cwd=work)
        computed = shlibs.strip().partition("shlibs:Depends=")[2]
        if computed != fields.get("Depends"):
            failures.append(f"{deb_name}: Depends: {fields.get('Depends')!r},"
                            f" dpkg-shlibdeps computes {computed!r}")
    return failures


def lintian(lintian_program, cpack, build):
    with tempfile.TemporaryDirectory(prefix="package-lintian-") as work:
        deb = make_deb(cpack, build, work)
        done = subprocess.run([lintian_program, deb], capture_output=True, text=True)
    reported = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
    # lintian's status is 0 or 1 by what it found, 2 when it could not run.
    if done.returncode not in (0, 1) or (done.returncode == 1 and not reported):
        return [f"{lintian_program}: exit status {done.returncode}"] \
            + done.stdout.splitlines() + done.stderr.splitlines()
    return reported


def deb_members(deb):
    """The files of a .deb as (ar member or file, bytes), to say what differs."""
    members = {}
    with tempfile.TemporaryDirectory(prefix="deb-members-") as work:
        run(["ar", "x", os.path.abspath(deb)], cwd=work)
        for member in sorted(os.listdir(work)):
            with open(os.path.join(work, member), "rb") as f:
                members[member] = f.read()
        for part, extract in (("control", ["dpkg-deb", "-e"]), ("data", ["dpkg-deb", "-x"])):
            root = os.path.join(work, part + ".d")
            run(extract + [deb, root])
            for path in files_under(root):
                with open(os.path.join(root, path), "rb") as f:
                    members[f"{part}: {path}"] = f.read()
    return members


def deb_dates(deb):
    """Every time stamp of a .deb: of its ar members and of the files of its
    control and data archives."""
    with open(deb, "rb") as f:
        data = f.read()
    dates = set()
    offset = len(b"!<arch>\n")
    archives = []
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        size = int(header[48:58])
        dates.add(int(header[16:28]))
        if header[:16].strip().startswith((b"control.tar", b"data.tar")):
            archives.append(data[offset + 60:offset + 60 + size])
        offset += 60 + size + size % 2
    for archive in archives:
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            dates.update(int(member.mtime) for member in tar.getmembers())
    return dates


def reproducible(cmake, cpack, source, compiler, build_type, generator):
    git = shutil.which("git")
    if not git or subprocess.run([git, "-C", source, "rev-parse", "HEAD"],
                                 capture_output=True).returncode != 0:
        print(f"{source} is no git checkout: no commit to build twice")
        return None
    commit = run([git, "-C", source, "rev-parse", "HEAD"]).strip()
    epoch = run([git, "-C", source, "log", "-1", "--format=%ct"]).strip()
    environment = dict(os.environ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    jobs = str(os.cpu_count() or 1)
    debs = []
    with tempfile.TemporaryDirectory(prefix="package-twice-") as work:
        # One build directory inside its clone, the other beside its clone,
        # at paths of other lengths.
        for tree, build in (("a/src", "a/src/build"),
                            ("second/clone/of-the-commit", "second/elsewhere/build")):
            tree, build = os.path.join(work, tree), os.path.join(work, build)
            run([git, "clone", "--quiet", "--no-hardlinks", source, tree])
            run([git, "-C", tree, "checkout", "--quiet", "--detach", commit])
            run([cmake, "-S", tree, "-B", build, "-G", generator, "-DBUILD_TESTING=OFF",
                 f"-DCMAKE_CXX_COMPILER={compiler}", f"-DCMAKE_BUILD_TYPE={build_type}"],
                env=environment)
            run([cmake, "--build", build, "--parallel", jobs], env=environment)
            package_dir = os.path.join(build, "package")
            os.mkdir(package_dir)
            debs.append(make_deb(cpack, build, package_dir, environment))
        if filecmp.cmp(debs[0], debs[1], shallow=False):
            dates = deb_dates(debs[0])
            if dates != {int(epoch)}:
                return [f"the package's dates are {sorted(dates)},"
                        f" expected the commit's alone, {epoch}"]
            return []
        first, second = deb_members(debs[0]), deb_members(debs[1])
        differ = [name for name in sorted(set(first) | set(second))
                  if first.get(name) != second.get(name)]
        return [f"two packages of commit {epoch} differ:"] + ["  " + name for name in differ]


def main(argv):
    try:
        if len(argv) >= 5 and argv[0] == "install":
            failures = install(*argv[1:])
        elif len(argv) == 6 and argv[0] == "package":
            failures = package(*argv[1:])
        elif len(argv) == 4 and argv[0] == "lintian":
            failures = lintian(*argv[1:])
        elif len(argv) == 7 and argv[0] == "reproducible":
            failures = reproducible(*argv[1:])
            if failures is None:
                return SKIPPED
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
