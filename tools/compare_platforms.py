#!/usr/bin/env python3
"""Same input, same bytes: the programs of a build for another processor
against those of the x86-64 build, on seeded random input.

    compare_platforms.py --reference DIR --bin DIR [--platform NAME]
                         [--count N] [--seed S] [--show N] [TARGET...]

For every routine of the drill programs (run through their runners, listed
by the runners themselves), for each drill program's own main and for the
other programs, as programs.txt lists them, it makes COUNT inputs suited to
what the target reads (ints around the limits its code tests and the ends
of the int range and beyond, floats from cents to overflow, infinities and
NaNs typed, dates, times, single digits, RPN expressions, reminder lines),
with some garbage, cut-off input and leading blanks mixed in. A routine
that reads nothing runs twice. Each input runs on the reference program
(DIR of --reference, natively) and on the program of --bin, under
DIALOGUE_WRAPPER when that is set (qemu-user, say), with all of the input
at once; stdout, stderr and the exit status must be the same bytes. A
target that its runner lists and that this tool has no inputs for is an
error, so a new routine cannot be left out unnoticed.

The differences a platform is known to have are stated here, once, and
allowed in exactly the places they apply (see DIFFERENCES): on 32-bit x86 a
%d beyond the int range is read as the end of the range, so the reference
is given the end of the range there; on ARM64 and s390x the sign of a NaN
is the processor's (the NaN it makes of inf - inf is positive, where
x86-64's is negative, and of two NaNs an operation keeps another one), so a
NaN the reference prints may print with the other sign there. On wasm32 the
C library is emscripten's, whose scanf reads four things otherwise than
glibc: a %d beyond the range of long (the reference is given the int that
the target reads), a NaN typed (where one is typed, a NaN may print with
the other sign), nan(CHARS) (the reference is given nan alone) and a number
whose exponent has no digits (12345.69eee1: the %f fails there; since no
input makes glibc fail so, such inputs are drawn again for wasm32, and so
is a nan( left open). Dialogues that differ only so are counted and named
by count; every other difference is reported with its input and a diff of
each stream that differs (the reference's bytes expected, the target's
actual, as the dialogue tests show theirs), and fails the run.

The platform (DIALOGUE_PLATFORM, or --platform: i686, aarch64, s390x,
wasm32, or none for a build of the reference's own kind) must be what the
programs of --bin are built for, read from their ELF header (for wasm32,
NAME.js with a WebAssembly module NAME.wasm beside it).

Settings, from the environment: DIALOGUE_WRAPPER, DIALOGUE_SECONDS and
DIALOGUE_SLOWDOWN as for tools/dialogue.py, whose parts run the programs
here; a run may take one step, a runner's listing too, and a run still
going then is stopped and reported.

Exit status: 0 when every dialogue gave the same bytes (or differed only
as stated), 1 when one did not, 2 for a usage error.
"""

import argparse
import concurrent.futures
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver import cases, settings, workspace  # noqa: E402
from driver.cases import CaseError  # noqa: E402
from driver.process import Running  # noqa: E402

INT_MIN, INT_MAX = -2**31, 2**31 - 1
LONG_MIN, LONG_MAX = -2**63, 2**63 - 1

# ELF e_machine values of the processors checked, and each one's name.
MACHINES = {3: "i686", 62: "x86-64", 183: "aarch64", 22: "s390x"}

# What differs from x86-64 on each platform, and nothing else may.
DIFFERENCES = {
    "i686": {"int-range"},
    "aarch64": {"nan-sign"},
    "s390x": {"nan-sign"},
    "wasm32": {"long-range", "typed-nan", "nan-chars", "bare-exponent"},
}
STATED = {
    "int-range": "a %d beyond the int range is read as the end of the range"
                 " (x86-64 keeps the low 32 bits)",
    "nan-sign": "a NaN prints with the sign the processor gives it (nan where x86-64"
                " prints -nan for inf - inf; where two NaNs meet, the sign of the other)",
    "long-range": "a %d beyond the range of long reads as the number modulo 2^64, or as"
                  " 2^64 - 1 past that (x86-64 reads the end of the long range), then"
                  " keeps the low 32 bits as x86-64 does",
    "typed-nan": "where a NaN is typed, a NaN prints with either sign (a typed -nan reads"
                 " as nan, and arithmetic on a typed NaN may give the other sign)",
    "nan-chars": "nan(CHARS) is read whole, where glibc reads nan and leaves (CHARS)",
    "bare-exponent": "a number whose exponent has no digits (12345.69e, 1e+, 0x1p) fails"
                     " the %f, where glibc reads the number before it",
}

# Input that a platform reads otherwise, and no input makes glibc read so:
# an input of a target that reads floats in which one occurs is drawn again
# there (the summary says how many, and what it was).
AVOIDED = {
    "bare-exponent": re.compile(rb"[0-9]\.?[eEpP](?![+-]?[0-9])"),
    "nan-chars": re.compile(rb"(?i:nan)\([0-9A-Za-z_]*(?![0-9A-Za-z_)])"),
}
AVOIDED_WHY = {
    "bare-exponent": STATED["bare-exponent"],
    "nan-chars": "a nan( left open fails the %f, where glibc reads nan",
}
NAN_CHARS = re.compile(rb"((?i:nan))\([0-9A-Za-z_]*\)")


class UsageError(Exception):
    pass


# --- Input: a list of tokens, each ("int", text) for what a %d of unlimited
# width reads, or ("text", text) for everything else. Only a clean input
# (no garbage, nothing cut short) has "int" tokens beyond the int range, so
# that each one is read by the %d it was made for.

class Input:
    def __init__(self):
        self.tokens = []

    def int(self, text):
        self.tokens.append(("int", text))
        return self

    def text(self, text):
        self.tokens.append(("text", text))
        return self

    def render(self, reading=None):
        """The bytes typed. With reading (clamped or wrapped), each int is
        replaced by what reading makes of it: the number a platform reads
        for it; the number is the token with any digits that follow it,
        since the %d reads those too."""
        text = "".join(text for _, text in self.tokens)
        if reading:
            spans = []
            at = 0
            for kind, token in self.tokens:
                if kind == "int":
                    end = at + len(token)
                    while end < len(text) and text[end].isdigit():
                        end += 1
                    spans.append((at, end))
                at += len(token)
            for start, end in reversed(spans):
                text = text[:start] + reading(text[start:end]) + text[end:]
        return text.encode("latin-1")


NUMBER = re.compile(r"(\s*)([+-]?)(\d+)$")


def clamped(text):
    """TEXT, a number, or the end of the int range it passes."""
    match = NUMBER.match(text)
    if not match:
        return text
    blanks, sign, digits = match.groups()
    value = int(sign + digits)
    if value > INT_MAX:
        return blanks + sign + str(INT_MAX)
    if value < INT_MIN:
        return blanks + str(INT_MIN)
    return text


def wrapped(text):
    """TEXT, a number, or where it passes the range of long, the int that
    emscripten's %d reads for it: the number modulo 2^64 (2^64 - 1 beyond
    that, whatever its sign), its low 32 bits. Within the range of long both
    C libraries read the same."""
    match = NUMBER.match(text)
    if not match:
        return text
    blanks, sign, digits = match.groups()
    value = int(sign + digits)
    if LONG_MIN <= value <= LONG_MAX:
        return text
    read = value % 2**64 if abs(value) < 2**64 else 2**64 - 1
    low = read % 2**32
    if low > INT_MAX:
        return blanks + str(low - 2**32)
    # A sign stays: it keeps the number apart from a number typed right
    # before it (-773+9223372036854775809 is -773, then 1).
    return blanks + ("+" if sign else "") + str(low)


# How the reference's input is rewritten where a platform reads an int
# otherwise: the int it reads there is typed to the reference.
READINGS = {"int-range": clamped, "long-range": wrapped}
# What the summary says of each rewriting, with its count.
REWRITTEN = {
    "int-range": "type a %d beyond the int range; the reference is given the end of"
                 " the range there",
    "long-range": "type a %d beyond the range of long; the reference is given the int"
                  " the target reads there",
    "nan-chars": "type nan(CHARS); the reference is given nan alone there",
}


def reference_input(inp, rules):
    """What the reference is typed for INP, and the rules that changed it."""
    given = inp.render()
    changed = []
    for rule, reading in READINGS.items():
        if rule in rules:
            read = inp.render(reading)
            if read != given:
                changed.append(rule)
            given = read
    if "nan-chars" in rules:
        read = NAN_CHARS.sub(rb"\1", given)
        if read != given:
            changed.append("nan-chars")
        given = read
    return given, changed


class Maker:
    """The random choices of one input. clean is False when the input may
    hold garbage or be cut short; then no number in it passes the int range
    (see finish)."""

    # None starts with a digit, which would join the number before it.
    GARBAGE = ("x", "abc", "?", "-", "+", ".", "/", ":", "e", "ee", "%d", "\t",
               "\x00", "\xe9", "\xff\xfe", "\x1a", "\r", "--5", "x0", "e1", "/ /")

    def __init__(self, rng):
        self.rng = rng
        self.clean = rng.random() >= 0.15
        self.floats = False         # a float was made (float)

    def blank(self):
        r = self.rng.random()
        return "" if r < 0.6 else " " if r < 0.85 else self.rng.choice(["  ", "\n", "\t", " \n "])

    def garbage(self):
        return "".join(self.rng.choice(self.GARBAGE) for _ in range(self.rng.randint(1, 3)))

    def maybe_garbage(self, text):
        """TEXT, or at times garbage in its place or after it (unclean only)."""
        if self.clean or self.rng.random() >= 0.25:
            return text
        return self.garbage() if self.rng.random() < 0.5 else text + self.garbage()

    def int_text(self, near=(), low=-1000, high=1000):
        rng = self.rng
        r = rng.random()
        if near and r < 0.35:
            value = rng.choice(near) + rng.randint(-3, 3)
        elif r < 0.55:
            value = rng.randint(low, high)
        elif r < 0.65:
            value = rng.randint(-20, 20)
        elif r < 0.75:
            value = rng.randint(-10**9, 10**9)
        elif r < 0.85:
            value = rng.choice([INT_MAX, INT_MIN]) + rng.randint(-2, 2)
            value = max(INT_MIN, min(INT_MAX, value)) if not self.clean else value
        else:
            if not self.clean:
                value = rng.choice([INT_MAX, INT_MIN, 0, rng.randint(INT_MIN, INT_MAX)])
            else:
                value = rng.choice([
                    rng.randint(2**31, 2**33), -rng.randint(2**31, 2**33),
                    99999999999, -99999999999, 2**63 + rng.randint(-2, 2),
                    -2**63 + rng.randint(-2, 2), int("9" * rng.randint(19, 30)),
                    -int("9" * rng.randint(19, 30)), 2**32 + rng.randint(-2, 2)])
        text = str(value)
        r = rng.random()
        if r < 0.05 and value >= 0:
            text = "+" + text
        elif r < 0.1:
            text = ("-" if value < 0 else "") + "0" * rng.randint(1, 12) + str(abs(value))
        return text

    def int(self, inp, near=(), low=-1000, high=1000):
        text = self.blank() + self.int_text(near, low, high)
        if self.clean or self.rng.random() >= 0.25:
            inp.int(text)
        else:
            inp.text(self.maybe_garbage(text))

    def float_text(self, near=(), scale=1000.0):
        rng = self.rng
        r = rng.random()
        if near and r < 0.3:
            point = rng.choice(near)
            text = f"{point + rng.choice([0, 0.01, -0.01, 0.005, 1e-4, -1e-4, rng.uniform(-2, 2)]):.{rng.randint(0, 4)}f}"
        elif r < 0.55:
            text = f"{rng.uniform(-scale, scale):.{rng.randint(0, 3)}f}"
        elif r < 0.65:
            text = f"{rng.uniform(-scale * 1000, scale * 1000):.{rng.randint(0, 2)}f}"
        elif r < 0.75:
            text = f"{rng.uniform(-10, 10):.{rng.randint(1, 9)}f}e{rng.randint(-46, 40)}"
        elif r < 0.85:
            text = rng.choice(["3.4028235e38", "3.4028236e38", "3.5e38", "1e39", "-1e39",
                               "1e20", "-1e20", "1e10", "1.17549435e-38", "1.4e-45", "7e-46",
                               "1e-50", "-0", "0", "-0.0", "1e-7", "16777217", "8388608.5"])
        elif r < 0.92:
            text = rng.choice(["inf", "-inf", "INF", "infinity", "nan", "-nan", "NAN",
                               "nan(123)", "0x1.8p3", "-0x1p-149", "0x1p128", ".5", "5.",
                               "-.25", "+7", "1.e3", "2E-3"])
        else:
            digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(8, 30)))
            cut = rng.randint(1, len(digits) - 1)
            text = rng.choice(["", "-"]) + digits[:cut] + "." + digits[cut:]
        return text

    def float(self, inp, near=(), scale=1000.0):
        self.floats = True
        inp.text(self.maybe_garbage(self.blank() + self.float_text(near, scale)))

    def digits(self, inp, count):
        """COUNT single digits as %1d reads them: mostly side by side, at
        times with blanks between, a sign or a letter among them."""
        rng = self.rng
        parts = []
        for _ in range(count):
            part = rng.choice("0123456789")
            if rng.random() < 0.08:
                part = rng.choice([" ", "  ", "\n"]) + part
            parts.append(part)
        text = "".join(parts)
        if not self.clean and rng.random() < 0.3:
            at = rng.randint(0, len(text))
            text = text[:at] + rng.choice(["x", "-", "+", " ", ".", "\xe9"]) + text[at:]
        inp.text(self.blank() + text)

    def small(self, inp, width, low, high):
        """A number for %2d and the like: often inside [low, high], at times
        with more digits than the width takes."""
        rng = self.rng
        r = rng.random()
        if r < 0.7:
            text = str(rng.randint(low, high))
        elif r < 0.8:
            text = "0" + str(rng.randint(0, 9))
        elif r < 0.9:
            text = str(rng.randint(0, 10 ** (width + 1)))
        elif not self.clean:
            text = rng.choice(["-1", "-9", "+5", "-", "+"])
        else:
            text = str(rng.randint(low, high))
        inp.text(self.maybe_garbage(self.blank() + text))

    def sep(self, inp, sep, spaced=True):
        """A separator the format matches; at times with blanks round it
        (where the format allows blanks), at times another one."""
        rng = self.rng
        if spaced and rng.random() < 0.2:
            sep = rng.choice(["", " "]) + sep + rng.choice(["", " ", "  "])
        if not self.clean and rng.random() < 0.15:
            sep = rng.choice(["-", ".", " ", ":", "/", "x"])
        inp.text(sep)

    def date(self, inp, sep="/"):
        """d/m/y, each an int of unlimited width."""
        rng = self.rng
        self.int(inp, near=(1, 28, 29, 30, 31), low=0, high=32)
        self.sep(inp, sep, spaced=False)
        self.int(inp, near=(1, 2, 12, 13), low=0, high=14)
        self.sep(inp, sep, spaced=False)
        self.int(inp, near=(0, 1900, 2000, 2024, 9999), low=-50, high=3000)
        if rng.random() < 0.5:
            inp.text("\n")

    def finish(self, inp):
        """A newline at the end, mostly; unclean input is at times cut off.
        In unclean input a field may be read by another conversion than
        the one it was made for (garbage in place of a blank-separated field
        shifts the others), so no run of digits there may pass the int
        range: each is cut to nine digits."""
        if self.rng.random() < 0.8:
            inp.text("\n")
        if not self.clean:
            if self.rng.random() < 0.3 and inp.tokens:
                keep = self.rng.randint(0, len(inp.tokens) - 1)
                kind, text = inp.tokens[keep]
                inp.tokens = inp.tokens[:keep] + [(kind, text[:self.rng.randint(0, len(text))])]
            inp.tokens = [("text", "".join(text for _, text in inp.tokens))]
            inp.tokens[0] = ("text", re.sub(r"\d{10,}", lambda d: d.group()[:9], inp.tokens[0][1]))
        return inp


# --- What each target reads. Each maker adds the fields to an Input.

def reads_nothing(m, inp):
    if m.rng.random() < 0.5:
        inp.text(m.garbage() + "\n")


def floats(count=1, near=(), scale=1000.0):
    def make(m, inp):
        for i in range(count):
            if i:
                inp.text(m.rng.choice(["\n", " ", "\t", "  \n"]))
            m.float(inp, near, scale)
    return make


def starter_dweight2(m, inp):
    for i in range(3):
        if i:
            inp.text("\n")
        m.int(inp, near=(0, 1, 166, 1290, 1291, 65536, 46341), low=-100, high=2000)


def starter_pr_03(m, inp):
    m.int(inp, near=(0, 1, 1290, 1291, -1290, -1291, 10), low=-1500, high=1500)


def starter_pr_07(m, inp):
    m.int(inp, near=(0, 20, 93, -93, 5, 10), low=-500, high=5000)


def printscan_addfrac(m, inp):
    for i in range(2):
        m.int(inp, near=(0, 1, -1), low=-50, high=50)
        m.sep(inp, "/")
        m.int(inp, near=(0, 1, -1, 2), low=-50, high=50)
        inp.text("\n")


def side_by_side(m, inp, make):
    """The field MAKE adds, typed right after the one before it where it
    starts with a sign, a point or a letter, which end the number before it
    (12-3.5 is 12 and -3.5); after a blank where it starts with a digit,
    which would join it."""
    start = len(inp.tokens)
    make()
    first = inp.tokens[start][1][:1] if len(inp.tokens) > start else ""
    if first.isdigit() or m.rng.random() < 0.5:
        inp.tokens.insert(start, ("text", m.rng.choice([" ", "\n"])))


def printscan_ex_04(m, inp):
    m.int(inp)
    side_by_side(m, inp, lambda: m.float(inp))
    side_by_side(m, inp, lambda: m.int(inp))


def printscan_ex_05(m, inp):
    m.float(inp, near=(12345.678,))
    side_by_side(m, inp, lambda: m.int(inp))
    side_by_side(m, inp, lambda: m.float(inp))


def printscan_pr_01(m, inp):
    m.date(inp)


def printscan_pr_02(m, inp):
    m.int(inp, low=0, high=100000)
    inp.text("\n")
    m.float(inp, near=(0.005, 1.995, 99.999), scale=10000.0)
    inp.text("\n")
    m.date(inp)


def printscan_pr_03(m, inp):
    for i in range(5):
        if i:
            m.sep(inp, "-", spaced=False)
        m.int(inp, low=0, high=99999)


def printscan_pr_04(m, inp):
    inp.text(m.blank() + "(" if m.clean or m.rng.random() < 0.8 else m.garbage())
    m.int(inp, low=0, high=999)
    inp.text(")" + m.rng.choice([" ", "", "  "]))
    m.int(inp, low=0, high=999)
    m.sep(inp, "-", spaced=False)
    m.int(inp, low=0, high=9999)


def printscan_pr_05(m, inp):
    for i in range(16):
        if i:
            inp.text(m.rng.choice([" ", "\n", "  "]))
        m.int(inp, low=1, high=16)


def printscan_pr_06(m, inp):
    m.int(inp, near=(0, 1, -1), low=-50, high=50)
    m.sep(inp, "/")
    m.int(inp, near=(0, 1, 2), low=-50, high=50)
    m.sep(inp, "+")
    m.int(inp, near=(0, 1, -1), low=-50, high=50)
    m.sep(inp, "/")
    m.int(inp, near=(0, 1, 2), low=-50, high=50)


def arith_upc(m, inp):
    m.digits(inp, 1)
    inp.text("\n")
    m.digits(inp, 5)
    inp.text("\n")
    m.digits(inp, 5)


def arith_pr_0102(m, inp):
    m.int(inp, near=(10, 99, 100, 999, -28, 0), low=-1000, high=1000)


def arith_pr_03(m, inp):
    m.digits(inp, 3)


def arith_pr_04(m, inp):
    m.int(inp, near=(0, 8, 32767, 32768, -9), low=-40000, high=40000)


def digits(count):
    return lambda m, inp: m.digits(inp, count)


def branching_broker(m, inp):
    m.float(inp, near=(0, 2500, 6250, 20000, 50000, 500000, 1000, 1e39), scale=100000.0)


def branching_date(m, inp):
    m.date(inp)


def branching_pr_01(m, inp):
    m.int(inp, near=(0, 9, 10, 99, 100, 999, 1000, -1, -10), low=-2000, high=20000)


def clock(m, inp):
    m.small(inp, 2, 0, 24)
    inp.text(":" if m.clean or m.rng.random() < 0.8 else m.garbage())
    m.small(inp, 2, 0, 60)


def branching_pr_03(m, inp):
    m.int(inp, near=(0, 1, 2000, 1999, 100), low=-100, high=5000)
    inp.text("\n")
    m.float(inp, near=(0, 1, 2.5, 10, 100), scale=500.0)


def branching_pr_04(m, inp):
    m.int(inp, near=(0, 1, 3, 4, 27, 28, 47, 48, 63, 64), low=-10, high=100)


def branching_pr_05(m, inp):
    m.float(inp, near=(0, 750, 2250, 3750, 5250, 7000), scale=20000.0)


def branching_pr_06(m, inp):
    m.digits(inp, 1)
    inp.text("\n")
    m.digits(inp, 5)
    inp.text("\n")
    m.digits(inp, 5)
    inp.text("\n")
    m.digits(inp, 1)


def branching_pr_07(m, inp):
    for i in range(4):
        if i:
            inp.text(m.rng.choice([" ", "  ", "\n"]))
        m.int(inp, low=-100, high=100)


def branching_pr_09(m, inp):
    m.date(inp)
    inp.text("\n")
    m.date(inp)


def branching_pr_10(m, inp):
    m.int(inp, near=(0, 59, 60, 69, 70, 79, 80, 89, 90, 100, 101, -1), low=-10, high=110)


def branching_pr_11(m, inp):
    m.digits(inp, 2)


def monthname(m, inp):
    m.small(inp, 2, 0, 13)
    m.sep(inp, "/", spaced=False)
    m.small(inp, 2, 0, 13)
    m.sep(inp, "/", spaced=False)
    m.int(inp, near=(0, 2024, 9999), low=-100, high=3000)


def datecompare(m, inp):
    m.date(inp)
    inp.text("\n")
    m.date(inp)


def rpncalc(m, inp):
    rng = m.rng
    for _ in range(rng.randint(1, 4)):
        depth = 0
        items = []
        for _ in range(rng.randint(1, 14)):
            if depth >= 2 and rng.random() < 0.45:
                items.append(rng.choice("+-*/"))
                depth -= 1
            else:
                items.append(rng.choice("0123456789"))
                depth += 1
        if rng.random() < 0.1:
            items.insert(rng.randint(0, len(items)), rng.choice("+-*/"))
        if rng.random() < 0.05:
            items = ["9"] * rng.randint(95, 105) + items
        if not m.clean and rng.random() < 0.4:
            items.insert(rng.randint(0, len(items)), rng.choice(["x", "%", "\x00", "\xe9", "(", ".", "12"]))
        blank = rng.choice([" ", "", "  "])
        inp.text(blank.join(items) + rng.choice([" =", "=", " = "]) + rng.choice(["\n", " "]))
    if rng.random() < 0.8:
        inp.text("q\n")


def reminders(m, inp):
    rng = m.rng
    for _ in range(rng.randint(0, 55)):
        r = rng.random()
        day = str(rng.randint(1, 31)) if r < 0.85 else rng.choice(["0", "32", "99", "123", "-1", "05"])
        length = rng.choice([0, rng.randint(1, 20), rng.randint(50, 70)])
        message = "".join(rng.choice("abcdefghij klmnopqrstuvwxyzABC0123456789,.!\t") for _ in range(length))
        if not m.clean and rng.random() < 0.1:
            message += rng.choice(["\xe9", "\x00", "\r", "\x1a", "\xff"])
        inp.text(m.blank() + day + (" " if message and rng.random() < 0.9 else "") + message + "\n")
    if rng.random() < 0.7:
        inp.text("0\n")


MAKERS = {
    "starter.dweight": reads_nothing,
    "starter.dweight2": starter_dweight2,
    "starter.celsius": floats(near=(-143.23, -40, 32, 98.6, 212, 0), scale=500.0),
    "starter.ex_01": reads_nothing,
    "starter.ex_02": reads_nothing,
    "starter.ex_03": reads_nothing,
    "starter.ex_04": reads_nothing,
    "starter.ex_05": reads_nothing,
    "starter.ex_06": reads_nothing,
    "starter.ex_07": reads_nothing,
    "starter.pr_01": reads_nothing,
    "starter.pr_02": reads_nothing,
    "starter.pr_03": starter_pr_03,
    "starter.pr_04": floats(near=(0.10, 0.005, 100, 19.99), scale=100000.0),
    "starter.pr_05": floats(near=(1.1, -1.1, 1e20, 1e8, 2.0), scale=100.0),
    "starter.pr_06": floats(near=(1.1, -1.1, 1e20, 1e8, 2.0), scale=100.0),
    "starter.pr_07": starter_pr_07,
    "starter.pr_08": floats(count=3, near=(20000, 6.0, 386.66, 1000, 100), scale=50000.0),
    "printscan.tprintf": reads_nothing,
    "printscan.addfrac": printscan_addfrac,
    "printscan.ex_01": reads_nothing,
    "printscan.ex_02": reads_nothing,
    "printscan.ex_04": printscan_ex_04,
    "printscan.ex_05": printscan_ex_05,
    "printscan.pr_01": printscan_pr_01,
    "printscan.pr_02": printscan_pr_02,
    "printscan.pr_03": printscan_pr_03,
    "printscan.pr_04": printscan_pr_04,
    "printscan.pr_05": printscan_pr_05,
    "printscan.pr_06": printscan_pr_06,
    "arith.upc": arith_upc,
    "arith.ex_01": reads_nothing,
    "arith.ex_02": reads_nothing,
    "arith.ex_09": reads_nothing,
    "arith.ex_10": reads_nothing,
    "arith.ex_11": reads_nothing,
    "arith.ex_12": reads_nothing,
    "arith.ex_13": reads_nothing,
    "arith.ex_14": reads_nothing,
    "arith.ex_15": reads_nothing,
    "arith.pr_01": arith_pr_0102,
    "arith.pr_02": arith_pr_0102,
    "arith.pr_03": arith_pr_03,
    "arith.pr_04": arith_pr_04,
    "arith.pr_05": digits(11),
    "arith.pr_06": digits(12),
    "branching.broker": branching_broker,
    "branching.date": branching_date,
    "branching.ex_01": reads_nothing,
    "branching.ex_02": reads_nothing,
    "branching.ex_03": reads_nothing,
    "branching.ex_04": reads_nothing,
    "branching.ex_05": reads_nothing,
    "branching.ex_06": reads_nothing,
    "branching.ex_07": reads_nothing,
    "branching.ex_08": reads_nothing,
    "branching.ex_09": reads_nothing,
    "branching.ex_10": reads_nothing,
    "branching.ex_11": reads_nothing,
    "branching.pr_01": branching_pr_01,
    "branching.pr_02": clock,
    "branching.pr_03": branching_pr_03,
    "branching.pr_04": branching_pr_04,
    "branching.pr_05": branching_pr_05,
    "branching.pr_06": branching_pr_06,
    "branching.pr_07": branching_pr_07,
    "branching.pr_08": clock,
    "branching.pr_09": branching_pr_09,
    "branching.pr_10": branching_pr_10,
    "branching.pr_11": branching_pr_11,
    "monthname": monthname,
    "macrodemo": reads_nothing,
    "rpncalc": rpncalc,
    "datecompare": datecompare,
    "reminders": reminders,
}


# --- Running.

def machine(path):
    """The processor an ELF executable is built for, by the names above;
    wasm32 for NAME.js, the program that node runs, beside its NAME.wasm."""
    if path.endswith(".js"):
        wasm = path[:-len(".js")] + ".wasm"
        with open(wasm, "rb") as f:
            if f.read(4) != b"\0asm":
                raise UsageError(f"{wasm}: not a WebAssembly module")
        return "wasm32"
    with open(path, "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF":
        raise UsageError(f"{path}: not an ELF executable")
    order = "little" if header[5] == 1 else "big"
    number = int.from_bytes(header[18:20], order)
    return MACHINES.get(number, f"machine {number}")


def run(command, data):
    """COMMAND given DATA, all of it at once, and its input then closed: its
    stdout, stderr and exit status, or None when it was still running a step
    later and was stopped."""
    running = Running(command, settings.environment())
    running.type(data)
    status = running.finish(time.monotonic() + settings.step_seconds())
    if status is None:
        return None
    return running.got["out"], running.got["err"], status


def listing(runner):
    """The routines RUNNER lists, each with the words of its line."""
    running = Running([runner], settings.environment(),
                      stdin=os.open(os.devnull, os.O_RDONLY))
    status = running.finish(time.monotonic() + settings.step_seconds())
    if status is None:
        raise UsageError(f"{runner}: still listing after"
                         f" {settings.shown(settings.step_seconds())} s; stopped")
    if status != 0 or not running.got["out"]:
        raise UsageError(f"{runner}: no listing (status {status})")
    return workspace.listed_routines(running.got["out"])


def targets(reference):
    """(target, command relative to a bin directory, maker), every target of
    the workspace (programs.txt): each routine of a drill program through
    its runner, each drill program's main (with the maker of the routine it
    runs) and the other programs."""
    try:
        programs = workspace.programs()
    except (OSError, ValueError) as error:
        raise UsageError(error) from None
    found = []
    missing = []
    for program in (p for p in programs if p.drill):
        main_routine = None
        runner = program.runner()
        for routine, words in listing(settings.executable(reference, runner)):
            name = f"{program.name}.{routine}"
            if f"(run by {program.name})" in words:
                main_routine = name
            if name not in MAKERS:
                missing.append(name)
                continue
            found.append((name, [runner, routine], MAKERS[name]))
        if main_routine is None:
            missing.append(f"{program.name} (no routine says it is run by {program.name})")
        elif main_routine in MAKERS:
            found.append((program.name, [program.name], MAKERS[main_routine]))
    for program in (p for p in programs if not p.drill):
        if program.name not in MAKERS:
            missing.append(program.name)
            continue
        found.append((program.name, [program.name], MAKERS[program.name]))
    if missing:
        raise UsageError("no inputs known for " + ", ".join(missing)
                         + ": add them to MAKERS in " + os.path.basename(__file__))
    return found


NAN = re.compile(rb"(?<![A-Za-z])-?nan(?![A-Za-z])")


def nan_pattern(expected):
    """A pattern that matches EXPECTED with each NaN it prints of either sign."""
    return re.compile(rb"-?nan".join(re.escape(part) for part in NAN.split(expected)),
                      re.DOTALL)


TYPED_NAN = re.compile(rb"(?i:nan)")


def judge(rules, want, got, data=b""):
    """None when GOT is WANT; the rule whose difference it is, when it
    differs only so; "differs" otherwise. DATA is what the target was typed."""
    if want == got:
        return None
    for rule in ("nan-sign", "typed-nan"):
        if rule not in rules or want[2] != got[2] or not NAN.search(want[0] + want[1]):
            continue
        if rule == "typed-nan" and not TYPED_NAN.search(data):
            continue
        if all(nan_pattern(w).fullmatch(g) for w, g in zip(want[:2], got[:2])):
            return rule
    return "differs"


def typed(data):
    """Input as the cases format writes it, a literal per line."""
    return " ".join(cases.show(data))


def compare(args):
    rules = DIFFERENCES.get(args.platform, set())
    limit = settings.step_seconds()
    wrapper = settings.wrapped([])
    reference_kind = machine(settings.executable(args.reference, "rpncalc"))
    built_kind = machine(settings.executable(args.bin, "rpncalc"))
    if args.platform and built_kind != args.platform:
        raise UsageError(f"{args.bin}: built for {built_kind}, not {args.platform}")
    if not args.platform and built_kind != reference_kind:
        raise UsageError(f"{args.bin}: built for {built_kind}; name the platform"
                         " (DIALOGUE_PLATFORM or --platform)")

    chosen = targets(args.reference)
    if args.targets:
        unknown = set(args.targets) - {name for name, _, _ in chosen}
        if unknown:
            raise UsageError("no target named " + ", ".join(sorted(unknown)))
        chosen = [t for t in chosen if t[0] in args.targets]

    avoided = [(rule, AVOIDED[rule]) for rule in sorted(rules) if rule in AVOIDED]
    drawn_again = {rule: 0 for rule, _ in avoided}
    jobs = []
    for name, command, maker in chosen:
        rng = random.Random(f"{args.seed}:{name}")
        count = 2 if maker is reads_nothing else args.count
        for index in range(count):
            while True:
                m = Maker(rng)
                inp = Input()
                maker(m, inp)
                m.finish(inp)
                data = inp.render()
                found = [rule for rule, pattern in avoided if m.floats and pattern.search(data)]
                if not found:
                    break
                drawn_again[found[0]] += 1
            given, changed = reference_input(inp, rules)
            jobs.append((name, index, command, data, given, changed))

    def job(name, index, command, data, given, changed):
        want = run([settings.executable(args.reference, command[0])] + command[1:], given)
        got = run(settings.wrapped([settings.executable(args.bin, command[0])] + command[1:]),
                  data)
        if want is None or got is None:
            return "hung", want, got
        return judge(rules, want, got, data), want, got

    with concurrent.futures.ThreadPoolExecutor(settings.workers()) as pool:
        results = list(pool.map(lambda j: job(*j), jobs))

    failures = 0
    stated = {}
    rewritten = {rule: 0 for rule in REWRITTEN if rule in rules}
    per_target = {}
    report = []
    for (name, index, command, data, given, changed), (verdict, want, got) in zip(jobs, results):
        for rule in changed:
            rewritten[rule] += 1
        if verdict is None:
            continue
        if verdict in STATED:
            stated[verdict] = stated.get(verdict, 0) + 1
            continue
        failures += 1
        per_target[name] = per_target.get(name, 0) + 1
        if failures > args.show:
            continue
        report.append(f"{name} #{index} ({' '.join(command)}): input {typed(data)}")
        if data != given:
            report.append(f"  reference given {typed(given)}")
        if verdict == "hung":
            which = "reference" if want is None else "target"
            report.append(f"  the {which} was still running after"
                          f" {settings.shown(limit)} s; stopped")
            continue
        for what, w, g in zip(("stdout", "stderr"), want, got):
            report.extend("  " + line for line in cases.compare(f"the target's {what}", w, g))
        if want[2] != got[2]:
            report.append(f"  exit status: reference {want[2]}, target {got[2]}")

    print("\n".join(report), end="\n" if report else "")
    if failures > args.show:
        print(f"... and {failures - args.show} more differences")
    print(f"{args.bin} ({built_kind}{' under ' + ' '.join(wrapper) if wrapper else ''})"
          f" against {args.reference} ({reference_kind}), seed {args.seed}:"
          f" {len(jobs)} dialogues of {len(chosen)} targets")
    for rule, count in rewritten.items():
        print(f"  {count} dialogues {REWRITTEN[rule]} ({STATED[rule]})")
    for rule, count in drawn_again.items():
        print(f"  {count} inputs drawn again, since no input makes x86-64 read so:"
              f" {AVOIDED_WHY[rule]}")
    for rule, count in sorted(stated.items()):
        print(f"  {count} dialogues differ only as stated: {STATED[rule]}")
    if failures:
        print(f"  {failures} dialogues differ: "
              + ", ".join(f"{name} {count}" for name, count in per_target.items()))
        print(f"{len(jobs) - failures} same, {failures} differ")
        return 1
    print(f"  every other byte the same: {len(jobs)} passed, 0 failed")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(
        description="Compare the programs of another platform's build with the x86-64 build"
                    " on seeded random input.",
        epilog="The programs of --bin run under DIALOGUE_WRAPPER when it is set, as in"
               " DIALOGUE_WRAPPER=qemu-aarch64 compare_platforms.py --reference"
               " build/default/bin --bin build/aarch64/bin --platform aarch64.")
    parser.add_argument("--reference", required=True, help="bin directory of the x86-64 build")
    parser.add_argument("--bin", required=True, help="bin directory of the build to check")
    parser.add_argument("--platform", default=os.environ.get("DIALOGUE_PLATFORM", ""),
                        help="what the build is for: " + ", ".join(DIFFERENCES)
                             + " (default: DIALOGUE_PLATFORM)")
    parser.add_argument("--count", type=int, default=300,
                        help="inputs per target that reads input (default 300)")
    parser.add_argument("--seed", default="1", help="seed of the inputs (default 1)")
    parser.add_argument("--show", type=int, default=20,
                        help="differences shown in full (default 20)")
    parser.add_argument("targets", nargs="*", help="targets to run (default: all),"
                        " as starter.celsius or rpncalc")
    args = parser.parse_args(argv)
    if args.platform and args.platform not in DIFFERENCES:
        parser.error(f"platform {args.platform!r}: one of " + ", ".join(DIFFERENCES))
    if args.count < 1:
        parser.error("--count: at least 1")
    try:
        return compare(args)
    except (UsageError, CaseError, OSError) as error:
        print(f"compare_platforms.py: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
