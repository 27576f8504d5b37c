"""The settings of a run, from the environment, and the limits they give.

  DIALOGUE_MODES    the modes to run, separated by commas (default: all three)
  DIALOGUE_WRAPPER  a command to run each program under, such as valgrind
  DIALOGUE_SECONDS  the time one step may take (default 5): a prompt to
                    appear, or the program to end once its input is closed
  DIALOGUE_SLOWDOWN what DIALOGUE_SECONDS is multiplied by (default 1; more
                    under a slow wrapper)
  DIALOGUE_PLATFORM what the programs are built for, where that is not this
                    machine (windows, i686, aarch64, s390x, wasm32): each case
                    runs its transcript there, where it gives one; on windows
                    the newlines a program writes are expected as \\r\\n

Every wait of a run has a limit of a step.
"""

import os
import shlex

from driver.cases import PLATFORMS, CaseError

MODES = ("pipes", "one-file", "prompted")


def number(name, default):
    value = os.environ.get(name, "")
    if not value:
        return default
    try:
        found = float(value)
    except ValueError:
        found = 0
    if found <= 0:
        raise CaseError(f"{name} must be a positive number of seconds, not {value!r}")
    return found


def step_seconds():
    """The time one step of a run may take, from the one setting."""
    return number("DIALOGUE_SECONDS", 5.0) * number("DIALOGUE_SLOWDOWN", 1.0)


def shown(seconds):
    """Seconds as a report gives them."""
    return f"{round(seconds, 2):g}"


def modes():
    text = os.environ.get("DIALOGUE_MODES")
    if text is None:
        return list(MODES)
    names = [name.strip() for name in text.split(",")]
    unknown = [name for name in names if name not in MODES]
    if not text.strip() or unknown:
        raise CaseError(f"DIALOGUE_MODES={text!r}: name one or more of {', '.join(MODES)}")
    return names


def platform():
    """What the programs are built for (DIALOGUE_PLATFORM): "" for this
    machine, or one of the platforms a case may name."""
    name = os.environ.get("DIALOGUE_PLATFORM", "")
    if name not in ("", "linux") + PLATFORMS:
        raise CaseError(f"DIALOGUE_PLATFORM={name!r}: linux, {', '.join(PLATFORMS)}")
    return "" if name == "linux" else name


def windows():
    """Whether the programs are Windows builds (DIALOGUE_PLATFORM=windows)."""
    return platform() == "windows"


def as_run_here(case):
    """The case as this platform runs it, or None where it cannot."""
    return case.for_platform(platform()) if platform() else case


def environment(case=None):
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    if case is not None:
        env.update(case.env)
    return env


def wrapped(command):
    """COMMAND under DIALOGUE_WRAPPER (such as valgrind), when that is set."""
    return shlex.split(os.environ.get("DIALOGUE_WRAPPER", "")) + command


def workers():
    """As many runs at once as this process may use processors."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return os.cpu_count() or 1


def executable(bindir, target):
    """bindir/target, or bindir/target.exe or target.js (which node runs)
    where that is what the build made."""
    path = os.path.join(bindir, target)
    if not os.path.exists(path):
        for suffix in (".exe", ".js"):
            if os.path.exists(path + suffix):
                return path + suffix
    return path


def bin_command(found, bindir):
    """The command of a cases file's program in the directory bindir."""
    target, *args = found.executable()
    return [executable(bindir, target)] + args
