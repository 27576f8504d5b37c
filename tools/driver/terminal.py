"""A case run in a real terminal, a tmux pane, and the screen it leaves.

Every tmux command and every wait for the screen has a limit of a step.
"""

import os
import shutil
import subprocess
import tempfile
import time

from driver.cases import show

SCREEN_WIDTH = 160      # columns of the terminal the sessions are typed into
SCREEN_HEIGHT = 60      # and its lines


class TerminalError(Exception):
    """tmux itself failed or did not answer in time."""


def screen_lines(text, width):
    """Text as a terminal of the given width shows it: tabs expanded, long
    lines wrapped, trailing blanks and empty lines at the end dropped."""
    lines = []
    for line in text.expandtabs(8).split("\n"):
        while len(line) > width:
            lines.append(line[:width])
            line = line[width:]
        lines.append(line.rstrip(" "))
    while lines and not lines[-1]:
        lines.pop()
    return lines


def run_terminal(command, case, step, want_final=None):
    """Run a case in a tmux pane: type each input chunk once the screen shows
    everything before it, and return the final screen (once it is
    want_final, or the pane's end is noted), the exit status (None if the
    program did not end) and what went wrong on the way."""
    workdir = tempfile.mkdtemp(prefix="dialogue-tmux-")
    sock = os.path.join(workdir, "socket")
    conf = os.path.join(workdir, "tmux.conf")
    with open(conf, "w") as f:
        f.write("set -g remain-on-exit on\nset -g history-limit 10000\n")

    def tmux(*args):
        try:
            done = subprocess.run(["tmux", "-S", sock, "-f", conf] + list(args),
                                  capture_output=True, timeout=step)
        except subprocess.TimeoutExpired:
            raise TerminalError(f"tmux {args[0]} did not answer within {step:g} s")
        if done.returncode != 0:
            raise TerminalError(f"tmux {args[0]}: exit status {done.returncode}: "
                                + done.stderr.decode("utf-8", "replace").strip())
        return done.stdout.decode("utf-8", "replace")

    def capture():
        return tmux("capture-pane", "-p", "-J", "-t", "dialogue", "-S", "-")

    def screen(shown=None):
        # tmux notes the end of a kept pane on its last line.
        kept = [line for line in (shown or capture()).split("\n")
                if not line.startswith("Pane is dead (")]
        return screen_lines("\n".join(kept), SCREEN_WIDTH)

    status_file = os.path.join(workdir, "status")

    def ended():
        # tmux's own note of the exit status is not reliable under load, so a
        # shell around the program writes it to a file.
        return os.path.exists(status_file) and os.path.getsize(status_file) > 0

    def poll(done, seconds):
        until = time.monotonic() + seconds
        while not done():
            if time.monotonic() >= until:
                return False
            time.sleep(0.02)
        return True

    problems = []
    shell = ["sh", "-c", '"$@"; echo $? > "$0.new" && mv "$0.new" "$0"', status_file]
    try:
        tmux("new-session", "-d", "-s", "dialogue", "-x", str(SCREEN_WIDTH), "-y", str(SCREEN_HEIGHT),
             "env", "LC_ALL=C", *shell, *command)
        seen = ""
        for kind, data in case.chunks:
            text = data.decode("utf-8", "replace")
            if kind != "in":
                seen += text
                continue
            want = screen_lines(seen, SCREEN_WIDTH)
            if not poll(lambda: screen()[:len(want)] == want or ended(), step):
                problems.append(f"waited {step:g} s for the screen to show"
                                f" the prompt before typing {show(data)[0]}")
                break
            for i, line in enumerate(text.split("\n")):
                if i:
                    tmux("send-keys", "-t", "dialogue", "Enter")
                if line:
                    tmux("send-keys", "-t", "dialogue", "-l", line)
            seen += text
        if not poll(ended, 0.5):
            # Still running once everything is typed: end the input as a
            # user would, with ^D.
            tmux("send-keys", "-t", "dialogue", "C-d")
        poll(ended, step)
        status = None
        if ended():
            with open(status_file) as f:
                status = int(f.read())
        # tmux adds its note once it has shown all the pane's output, but not
        # always at once on a busy machine: the expected screen will do.
        poll(lambda: want_final is not None and screen() == want_final
             or "Pane is dead (" in capture(), step)
        return screen(), status, problems
    except TerminalError as e:
        return [], None, problems + [str(e)]
    finally:
        try:
            subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True,
                           timeout=step)
        except subprocess.TimeoutExpired:
            pass
        shutil.rmtree(workdir, ignore_errors=True)
