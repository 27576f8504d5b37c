"""A program run on pipes, every wait of it bounded.

One loop writes what is typed and reads what the program writes, both
without blocking, so no write to a program that has stopped reading and no
read of a program that never ends can hold the driver: each wait takes the
time it is given and no more, and no thread is left to join.

Programs start one at a time (start), and a pipe's reading end is closed
while none is starting (STARTING): a process forked by another thread holds
a copy of every descriptor until it has closed them to run its program, and
a reading end held so would take the output of a program whose reader is
gone.
"""

import os
import selectors
import subprocess
import threading
import time

BLOCK = 65536
KILLED_WAIT = 2.0       # seconds a killed program may take to be gone
STARTING = threading.Lock()


def start(command, **given):
    """subprocess.Popen, while no other program is starting."""
    with STARTING:
        return subprocess.Popen(command, **given)


class Running:
    """A program started with standard error on a pipe read here, standard
    input a pipe written here (or stdin, a file descriptor it is given) and
    standard output a pipe read here (or stdout, likewise). The descriptors
    given are closed here once the program has them. Output beyond cap bytes
    in all stops the program."""

    def __init__(self, command, env, stdin=None, stdout=None, cap=None):
        try:
            self.proc = start(
                command, env=env, stderr=subprocess.PIPE,
                stdin=subprocess.PIPE if stdin is None else stdin,
                stdout=subprocess.PIPE if stdout is None else stdout)
        finally:
            for given in (stdin, stdout):
                if given is not None:
                    os.close(given)
        self.got = {"out": b"", "err": b""}
        self.cap = cap
        self.over = False           # wrote more than cap
        self.pending = b""          # typed, not yet written
        self.endless = None         # typed again whenever all is written
        self.ending = False         # close the input once all is written
        self.writing = False        # the input pipe is watched for room
        self.sel = selectors.DefaultSelector()
        for kind, stream in (("out", self.proc.stdout), ("err", self.proc.stderr)):
            if stream is not None:
                os.set_blocking(stream.fileno(), False)
                self.sel.register(stream.fileno(), selectors.EVENT_READ, kind)
        if self.proc.stdin is not None:
            os.set_blocking(self.proc.stdin.fileno(), False)

    def type(self, data):
        self.pending += data

    def type_endlessly(self, data):
        self.endless = data * (1 + BLOCK // len(data))

    def end_input(self):
        self.ending = True
        self._input_done_if_written()

    def stop_reading_output(self):
        """Close the reading end of standard output: the reader is gone, and
        what the program writes from now on cannot be written."""
        stream = self.proc.stdout
        if stream is not None:
            if stream.fileno() in self.sel.get_map():
                self.sel.unregister(stream.fileno())
            with STARTING:
                stream.close()
            self.proc.stdout = None

    def _input_done_if_written(self):
        if self.proc.stdin is not None and self.ending and not self.pending \
                and self.endless is None:
            self._close_input()

    def _close_input(self):
        if self.writing:
            self.sel.unregister(self.proc.stdin.fileno())
            self.writing = False
        try:
            self.proc.stdin.close()
        except OSError:
            pass            # a program that has gone: what was typed is lost, as it may be
        self.proc.stdin = None
        self.pending = b""
        self.endless = None

    def _write(self):
        if not self.pending and self.endless is not None:
            self.pending = self.endless
        try:
            written = os.write(self.proc.stdin.fileno(), self.pending[:BLOCK])
        except BlockingIOError:
            return
        except OSError:         # EPIPE: the program reads no more
            self._close_input()
            return
        self.pending = self.pending[written:]
        self._input_done_if_written()

    def _watch_input(self):
        """Wait for the input pipe to take more only while there is more."""
        want = self.proc.stdin is not None and bool(self.pending or self.endless is not None)
        if want and not self.writing:
            self.sel.register(self.proc.stdin.fileno(), selectors.EVENT_WRITE, "in")
        elif self.writing and not want:
            self.sel.unregister(self.proc.stdin.fileno())
        self.writing = want

    def wait_for(self, done, until):
        """Write what is typed and read what is written until done() holds or
        every stream is at its end (True), or until the time is up (False)."""
        while not done():
            self._watch_input()
            if not self.sel.get_map():
                return True
            left = until - time.monotonic()
            if left <= 0:
                return False
            for key, _ in self.sel.select(left):
                if key.data == "in":
                    if self.proc.stdin is not None:
                        self._write()
                    continue
                try:
                    chunk = os.read(key.fd, BLOCK)
                except BlockingIOError:
                    continue
                if not chunk:
                    self.sel.unregister(key.fd)
                    continue
                self.got[key.data] += chunk
                if self.cap is not None and len(self.got["out"]) + len(self.got["err"]) > self.cap:
                    self.over = True
                    return True
        return True

    def finish(self, until):
        """Close the input once all is written, read to the end and wait for
        the exit status; None when the program was still running at until,
        or wrote past its cap, and had to be stopped."""
        self.end_input()
        ended = self.wait_for(lambda: False, until) and not self.over
        status = wait(self.proc, until) if ended else stop(self.proc)
        if self.proc.stdin is not None:
            self._close_input()
        self.sel.close()
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream is not None:
                stream.close()
        return status


def wait(proc, until):
    """The exit status of proc once it ends, by until at the latest (a tenth
    of a second at least); past that it is stopped, and the status is None."""
    try:
        return proc.wait(max(0.1, until - time.monotonic()))
    except subprocess.TimeoutExpired:
        return stop(proc)


def stop(proc):
    """Kill proc and wait for it to be gone, a while at most: None."""
    proc.kill()
    try:
        proc.wait(KILLED_WAIT)
    except subprocess.TimeoutExpired:
        pass            # gone astray; its status stays None all the same
    return None
