#!/usr/bin/env python3
"""Same input, same bytes: the programs of a build for another processor
against those of the x86-64 build, on seeded random input.

    compare_platforms.py --reference DIR --bin DIR [--platform NAME]
                         [--count N] [--seed S] [--show N] [--workspace DIR]
                         [TARGET...]

The targets are every routine of the drill programs (run through their
runners, listed by the runners themselves), each drill program's own main
and the other programs, as programs.txt lists them. Each target's inputs
are drawn from its own cases (PROGRAM/tests/*.cases): what its cases type,
those of a file whose routine line names it, or for a program's main those
of its files with no routine line; a drill program's main and the routine
it runs share theirs. A case on unusual streams or with an environment of
its own is left out, and so is a file that runs a test build. Each of
COUNT inputs is one case's typed text with its numbers drawn again: in the
same shape (as many digits, or one or two more or fewer), near the value,
at the ends of the int range, beyond it and beyond the range of long, with
leading zeros, a sign put in or taken out, floats from the edges of the
float range, letters in place of digits, and the words inf and nan typed
whole or cut off partway (n5, in, na, infin); with garbage, blanks, a line
typed again and cut-off input mixed in. The same seed draws the same
inputs from the same cases. A target that reads nothing (whose cases type
nothing) runs twice; one that has no case to draw from is an error, so a
new routine cannot be left out unnoticed, and a new program with a cases
file is compared as it comes.

Each input runs on the reference program (DIR of --reference, natively)
and on the program of --bin, under DIALOGUE_WRAPPER when that is set
(qemu-user, say), with all of the input at once; stdout, stderr and the
exit status must be the same bytes. The differences a platform is known to
have are stated here, once (DIFFERENCES), and allowed only as stated. Where
a platform reads a typed text otherwise, a dialogue that differs is run
again with the reference typed what that platform reads (READINGS: each
place in the input where the reading differs, and what is typed there;
all of them first, then some, as choices() orders them, since a number
that a %d reads otherwise may be one that a %f reads the same), and passes
if then the bytes are the same. On 32-bit x86 a %d beyond the int range
reads as the end of the range; on ARM64 and s390x the sign of a NaN is the
processor's (the NaN it makes of inf - inf is positive, where x86-64's is
negative, and of two NaNs an operation keeps another one), so a NaN the
reference prints may print with the other sign there. On wasm32 the C
library is emscripten's, whose scanf reads five things otherwise than
glibc: a %d beyond the range of long (the reference is typed the int that
the target reads), a NaN typed (where one is typed, a NaN may print with
the other sign), nan(CHARS) (the reference is typed nan alone), a %f that
fails partway through inf or nan, which leaves the character that broke
the word to the next read, where glibc takes it too (the reference is
typed that character twice), and a number whose exponent has no digits
(12345.69eee1: the %f fails there; since no input makes glibc fail so,
such inputs are drawn again for wasm32, and so is a nan( left open).
Dialogues that differ only so are counted by the difference; every other
difference is reported with its input and a diff of each stream that
differs (the reference's bytes expected, the target's actual, as the
dialogue tests show theirs), and fails the run.

The platform (DIALOGUE_PLATFORM, or --platform: i686, aarch64, s390x,
wasm32, or none for a build of the reference's own kind) must be what the
programs of --bin are built for, read from their ELF header (for wasm32,
NAME.js with a WebAssembly module NAME.wasm beside it). --workspace names
the top of the workspace whose programs.txt and cases are read (default:
the one this tool is in).

Settings, from the environment: DIALOGUE_WRAPPER, DIALOGUE_SECONDS and
DIALOGUE_SLOWDOWN as for tools/dialogue.py, whose parts run the programs
here; a run may take one step, a runner's listing too, and a run still
going then is stopped and reported.

Exit status: 0 when every dialogue gave the same bytes (or differed only
as stated), 1 when one did not, 2 for a usage error.
"""

import argparse
import concurrent.futures
import itertools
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
    "wasm32": {"long-range", "typed-nan", "nan-chars", "unfinished-word", "bare-exponent"},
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
    "unfinished-word": "a %f that fails partway through inf or nan (n5, in, na, infin)"
                       " leaves the character that broke the word to the next read,"
                       " where glibc takes it too",
    "bare-exponent": "a number whose exponent has no digits (12345.69e, 1e+, 0x1p) fails"
                     " the %f, where glibc reads the number before it",
}

# Input that a platform reads otherwise, and no input makes glibc read so:
# an input in which one occurs is drawn again there (the summary says how
# many, and what it was), and no case that types one is drawn from.
AVOIDED = {
    "bare-exponent": re.compile(rb"[0-9]\.?[eEpP](?![+-]?[0-9])"),
    "nan-chars": re.compile(rb"(?i:nan)\([0-9A-Za-z_]*(?![0-9A-Za-z_)])"),
}
AVOIDED_WHY = {
    "bare-exponent": STATED["bare-exponent"],
    "nan-chars": "a nan( left open fails the %f, where glibc reads nan",
}


class UsageError(Exception):
    pass


# --- What the reference is typed where a platform reads a text otherwise.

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


DIGIT_RUN = re.compile(rb"[+-]?[0-9]+")
NAN_CHARS = re.compile(rb"((?i:nan))\([0-9A-Za-z_]*\)")


def numbers_read(reading):
    """The places where a %d reads a run of digits otherwise, by READING.
    A sign before the digits may be the number's or the format's (the - of
    %d-%d): both are tried, the format's first where a digit comes before
    the sign."""
    def find(data):
        for match in DIGIT_RUN.finditer(data):
            start, end = match.span()
            starts = [start]
            if data[start:start + 1] in (b"+", b"-"):
                starts.append(start + 1)
                if data[start - 1:start].isdigit():
                    starts.reverse()
            readings = [(at, end, reading(data[at:end].decode("ascii")).encode("ascii"))
                        for at in starts]
            if any(text != data[at:end] for at, end, text in readings):
                yield readings
    return find


def nan_chars(data):
    """Each nan(CHARS), to be typed as nan alone."""
    for match in NAN_CHARS.finditer(data):
        yield [(match.start(), match.end(), match.group(1))]


def unfinished_words(data):
    """Where a %f stops partway through inf, infinity or nan, broken by a
    character (not by the end of the input): that character, typed twice.
    glibc takes the character that broke the word, emscripten leaves it, so
    with it typed twice glibc leaves what emscripten leaves. The next read
    starts at that character, which may begin a word again; a word is looked
    for where a letter does not come before it, as where a number was."""
    lower = data.lower()
    at = 0
    after_word = False
    while at < len(data):
        c = lower[at:at + 1]
        if c in (b"i", b"n") and (after_word or at == 0 or not lower[at - 1:at].isalpha()):
            word = b"infinity" if c == b"i" else b"nan"
            length = 0
            while lower[at + length:at + length + 1] == word[length:length + 1] != b"":
                length += 1
            at += length
            if length < len(word) and not (word == b"infinity" and length == 3) \
                    and at < len(data):
                yield [(at, at, data[at:at + 1])]
            after_word = True
        elif c.isalpha():
            while lower[at:at + 1].isalpha():
                at += 1
            after_word = False
        else:
            at += 1
            after_word = False


# Where a platform reads a typed text otherwise: each place found in an
# input, and what the reference is typed for it.
READINGS = {
    "int-range": numbers_read(clamped),
    "long-range": numbers_read(wrapped),
    "nan-chars": nan_chars,
    "unfinished-word": unfinished_words,
}
# What the summary says the reference was typed, for each.
REWRITTEN = {
    "int-range": "the end of the range",
    "long-range": "the int the target reads",
    "nan-chars": "nan alone",
    "unfinished-word": "the character that broke the word twice",
}


def places(data, rules):
    """(rule, readings) for each place in DATA that a platform of RULES reads
    otherwise, in the input's order: readings are (start, end, what the
    reference is typed there), the likeliest first."""
    found = []
    for rule, find in READINGS.items():
        if rule in rules:
            found.extend((rule, readings) for readings in find(data))
    return sorted(found, key=lambda place: place[1][0][:2])


def rewritten(data, chosen):
    """DATA with each reading CHOSEN, (rule, start, end, text), typed as the
    reference is; None where two of them overlap."""
    parts = []
    at = 0
    for _, start, end, text in sorted(chosen, key=lambda reading: reading[1:3]):
        if start < at:
            return None
        parts += [data[at:start], text]
        at = end
    return b"".join(parts) + data[at:]


def choices(found, most=256):
    """The readings of the places FOUND to give the reference, at most MOST
    of them, the likeliest first: every place at its first reading; then
    each place read the other way; each place alone, at each of its
    readings (the others read by a %f, not a %d); each place left as typed;
    then two places, three, and on."""
    first = [(rule, *readings[0]) for rule, readings in found]
    other_way = (first[:i] + [(rule, *other)] + first[i + 1:]
                 for i, (rule, readings) in enumerate(found) for other in readings[1:])
    alone = ([(rule, *reading)] for rule, readings in found for reading in readings)
    left = (first[:i] + first[i + 1:] for i in range(len(found)))
    more = (list(combo) for size in range(2, len(found) - 1)
            for combo in itertools.combinations(first, size))
    tried = itertools.chain([first], other_way, alone if len(found) > 1 else (),
                            left if len(found) > 2 else (), more)
    return itertools.islice(tried, most)


# --- Drawing the inputs from what the cases type.

TOKEN = re.compile(r"(?P<number>[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"
                   r"|(?P<word>[A-Za-z]+)|(?P<other>.)", re.DOTALL)
SHAPE = re.compile(r"([0-9]*)(\.?)([0-9]*)(?:([eE])([+-]?[0-9]+))?")
# None starts with a digit, which would join the number before it, nor holds
# an i or an n, which begin inf and nan (drawn on their own).
GARBAGE = ("x", "abc", "?", "-", "+", ".", "/", ":", "e", "ee", "%d", "\t", "\x00",
           "\xe9", "\xff\xfe", "\x1a", "\r", "--5", "x0", "e1", "/ /")
BLANKS = (" ", "  ", "\t", "\n", " \n ")
SEPARATORS = "+-*/=:.,()q x\n"
LETTERS = "abcdefxlOoz"
WORDS = ("inf", "-inf", "+inf", "INF", "Inf", "infinity", "-Infinity", "nan", "-nan",
         "NAN", "NaN", "+nan")
NAN_WITH_CHARS = ("nan(123)", "-nan(0x7)", "nan()", "NAN(abc_9)")
UNFINISHED = ("n", "na", "i", "in", "infi", "infin", "infini", "infinit")
FLOATS = ("3.4028235e38", "3.4028236e38", "3.5e38", "1e39", "-1e39", "1e20", "-1e20",
          "1e10", "1.17549435e-38", "1.4e-45", "7e-46", "1e-50", "-0", "-0.0", "1e-7",
          "16777217", "8388608.5", "0x1.8p3", "-0x1p-149", "0x1p128", ".5", "5.", "-.25",
          "1.e3", "2E-3", "1e+5")


def digits(rng, count, first=True):
    """COUNT random digits; the first not a 0 where FIRST and COUNT > 1."""
    drawn = [rng.choice("0123456789") for _ in range(count)]
    if first and count > 1 and drawn[0] == "0":
        drawn[0] = rng.choice("123456789")
    return "".join(drawn)


def beyond(rng, sign, limit):
    """A number just past LIMIT (a power of two), or far past it."""
    value = rng.choice([limit + rng.randint(-2, 2), rng.randint(limit, 4 * limit),
                        int("9" * len(str(limit)))])
    return ("-" if sign == "-" or rng.random() < 0.4 else sign) + str(value)


def redrawn(rng, token):
    """A number the cases type, drawn again."""
    sign = token[:1] if token[:1] in "+-" else ""
    body = token[len(sign):]
    whole, point, rest, e, exponent = SHAPE.fullmatch(body).groups("")
    r = rng.random()
    if r < 0.2:
        # The same shape: as many digits in each part, each drawn again.
        return sign + re.sub(r"[0-9]+", lambda m: digits(rng, len(m.group()), not m.start()),
                             body)
    if r < 0.3:
        # One or two digits more or fewer.
        count = max(1, len(whole) + rng.choice([-2, -1, 1, 2]))
        return sign + digits(rng, count) + point + digits(rng, len(rest), False) + e + exponent
    if r < 0.42:
        # Near the value, as the cases' values sit at the limits the code tests.
        if point or e:
            value = float(sign + (whole or "0") + point + rest)
            step = rng.choice([0.01, -0.01, 0.005, 1, -1, 0.0001])
            return f"{value + step:.{rng.randint(0, 4)}f}"
        return str(int(sign + whole) + rng.randint(-3, 3))
    if r < 0.49:
        return str(rng.choice([INT_MAX, INT_MIN]) + rng.randint(-2, 2))
    if r < 0.56:
        return beyond(rng, sign, 2**31)
    if r < 0.63:
        return beyond(rng, sign, 2**63) if rng.random() < 0.7 else beyond(rng, sign, 2**64)
    if r < 0.68:
        return sign + "0" * rng.randint(1, 12) + body
    if r < 0.73:
        return body if sign else rng.choice("-+") + body
    if r < 0.8:
        return rng.choice(FLOATS)
    if r < 0.9:
        return worded(rng, body)
    # Letters where the digits go: one in place of a digit, or all of them.
    if rng.random() < 0.6 and any(c.isdigit() for c in body):
        at = rng.choice([i for i, c in enumerate(body) if c.isdigit()])
        return sign + body[:at] + rng.choice(LETTERS) + body[at + 1:]
    return rng.choice(["x", "abc", "O", "0x" + rng.choice("abcdef"), "z" + body])


def worded(rng, body):
    """A word of inf or nan where the number BODY was: whole, or cut off by
    BODY (n5), by a character that no number starts with, or by what
    follows it."""
    if rng.random() < 0.4:
        return rng.choice(WORDS if rng.random() < 0.5 else NAN_WITH_CHARS)
    word = "".join(c.upper() if rng.random() < 0.2 else c for c in rng.choice(UNFINISHED))
    r = rng.random()
    end = body if r < 0.7 else rng.choice("x/:=") if r < 0.85 else ""
    return rng.choice(["", "", "-", "+"]) + word + end


def drawn(rng, seed):
    """An input drawn from SEED, the text a case types."""
    matches = list(TOKEN.finditer(seed.decode("latin-1")))
    numbers = [i for i, match in enumerate(matches) if match.lastgroup == "number"]
    # One number at least is drawn again, the others at times. The one is
    # at times a word of inf or nan, then not the last number: how a read
    # that fails in a word ends shows in the read after it.
    word = bool(numbers) and rng.random() < 0.4
    chosen = rng.choice(numbers[:-1] if word and len(numbers) > 1 else numbers or [None])
    tokens = []
    for i, match in enumerate(matches):
        text = match.group()
        if i == chosen and word:
            text = worded(rng, text.lstrip("+-"))
        elif match.lastgroup == "number" and (i == chosen or rng.random() < 0.3):
            text = redrawn(rng, text)
        elif match.lastgroup == "other" and rng.random() < 0.03:
            text = rng.choice(SEPARATORS)
        elif match.lastgroup == "word" and rng.random() < 0.1:
            text = redrawn(rng, digits(rng, rng.randint(1, 4)))
        tokens.append(text)
    if rng.random() < 0.1:
        tokens.insert(rng.randint(0, len(tokens)),
                      "".join(rng.choice(GARBAGE) for _ in range(rng.randint(1, 3))))
    if rng.random() < 0.1 and tokens:
        at = rng.randrange(len(tokens))
        tokens[at] = rng.choice(BLANKS) + tokens[at]
    text = "".join(tokens)
    lines = text.splitlines(True)
    if rng.random() < 0.05 and lines:
        # A line typed again: a few times, or past what a table holds.
        at = rng.randrange(len(lines))
        lines[at:at] = [lines[at]] * rng.choice([1, 2, 3, rng.randint(40, 60)])
        text = "".join(lines)
    r = rng.random()
    if r < 0.06 and text:
        text = text[:rng.randrange(len(text))]
    elif r < 0.14:
        text = text[:-1] if text.endswith("\n") else text + "\n"
    return text.encode("latin-1")


def reads_nothing(rng):
    """The input of a target that reads nothing: at times garbage."""
    if rng.random() < 0.5:
        return ("".join(rng.choice(GARBAGE) for _ in range(rng.randint(1, 3))) + "\n") \
            .encode("latin-1")
    return b""


def draw(rng, seeds, avoided):
    """An input drawn from one of SEEDS, and the rule of AVOIDED that each
    draw before it met."""
    again = []
    while True:
        data = drawn(rng, rng.choice(seeds))
        met = [rule for rule, pattern in avoided if pattern.search(data)]
        if not met:
            return data, again
        again.append(met[0])


# --- The targets and what their cases type.

def typed_texts(root, program):
    """What the cases of PROGRAM type, by the routine their file names (""
    for a file with no routine line): a list of texts, one a case; a case
    on unusual streams or with an environment of its own is left out, and
    so is a file that runs a test build."""
    directory = os.path.join(root, program, "tests")
    found = {}
    names = sorted(os.listdir(directory)) if os.path.isdir(directory) else []
    for name in names:
        if not name.endswith(".cases"):
            continue
        parsed = cases.parse(os.path.join(directory, name))
        if parsed.program:
            continue
        texts = found.setdefault(parsed.routine or "", [])
        texts.extend(case.text("in") for case in parsed.cases.values()
                     if not case.streams() and not case.env)
    return found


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


def targets(reference, root):
    """(target, command relative to a bin directory, what its cases type),
    every target of the workspace at ROOT (its programs.txt): each routine
    of a drill program through its runner, each drill program's main, which
    shares the texts of the routine it runs, and the other programs."""
    try:
        programs = workspace.programs(os.path.join(root, "programs.txt"))
    except (OSError, ValueError) as error:
        raise UsageError(error) from None
    found = []
    missing = []
    for program in programs:
        texts = typed_texts(root, program.name)
        main = texts.get("", [])
        if not program.drill:
            found.append((program.name, [program.name], main))
            continue
        runner = program.runner()
        routines = listing(settings.executable(reference, runner))
        runs = [name for name, words in routines if f"(run by {program.name})" in words]
        shared = main + texts.get(runs[0], []) if runs else []
        for routine, _ in routines:
            own = shared if runs and routine == runs[0] else texts.get(routine, [])
            found.append((f"{program.name}.{routine}", [runner, routine], own))
        if runs:
            found.append((program.name, [program.name], shared))
        else:
            missing.append(f"{program.name} (no routine says it is run by {program.name})")
    missing += [name for name, _, texts in found if not texts]
    if missing:
        raise UsageError("no cases to draw inputs from for " + ", ".join(missing)
                         + ": a cases file in the program's tests/ gives them")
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

    chosen = targets(args.reference, args.workspace)
    if args.targets:
        unknown = set(args.targets) - {name for name, _, _ in chosen}
        if unknown:
            raise UsageError("no target named " + ", ".join(sorted(unknown)))
        chosen = [t for t in chosen if t[0] in args.targets]

    avoided = [(rule, AVOIDED[rule]) for rule in sorted(rules) if rule in AVOIDED]
    drawn_again = {rule: 0 for rule, _ in avoided}
    jobs = []
    for name, command, texts in chosen:
        rng = random.Random(f"{args.seed}:{name}")
        if not any(texts):
            jobs += [(name, index, command, reads_nothing(rng)) for index in range(2)]
            continue
        # A case that types what no input makes glibc read so is not drawn from.
        seeds = [text for text in texts
                 if not any(pattern.search(text) for _, pattern in avoided)] or [b""]
        for index in range(args.count):
            data, again = draw(rng, seeds, avoided)
            for rule in again:
                drawn_again[rule] += 1
            jobs.append((name, index, command, data))

    def job(name, index, command, data):
        reference = [settings.executable(args.reference, command[0])] + command[1:]
        got = run(settings.wrapped([settings.executable(args.bin, command[0])] + command[1:]),
                  data)
        want = run(reference, data)
        if want is None or got is None:
            return "hung", want, got
        verdict = judge(rules, want, got, data)
        if verdict != "differs":
            return ((verdict,) if verdict else ()), want, got
        # Typed as the target reads it, in the places where it reads the
        # input otherwise, the reference must give the target's bytes.
        found = places(data, rules)
        for rewrite in choices(found) if found else ():
            given = rewritten(data, rewrite)
            read = given is not None and run(reference, given)
            verdict = read and judge(rules, read, got, data)
            if read and verdict != "differs":
                return tuple(sorted({rule for rule, start, end, text in rewrite
                                     if data[start:end] != text}
                                    | ({verdict} if verdict else set()))), want, got
        return "differs", want, got

    with concurrent.futures.ThreadPoolExecutor(settings.workers()) as pool:
        results = list(pool.map(lambda j: job(*j), jobs))

    failures = 0
    stated = {rule: 0 for rule in STATED
              if rule in rules and (rule in READINGS or rule not in AVOIDED)}
    per_target = {}
    report = []
    for (name, index, command, data), (verdict, want, got) in zip(jobs, results):
        if not isinstance(verdict, str):
            for rule in verdict:
                stated[rule] += 1
            continue
        failures += 1
        per_target[name] = per_target.get(name, 0) + 1
        if failures > args.show:
            continue
        report.append(f"{name} #{index} ({' '.join(command)}): input {typed(data)}")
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
    for rule, count in drawn_again.items():
        print(f"  {count} inputs drawn again, since no input makes x86-64 read so:"
              f" {AVOIDED_WHY[rule]}")
    for rule, count in stated.items():
        given = f", the reference typed {REWRITTEN[rule]}" if rule in REWRITTEN else ""
        print(f"  {count} dialogues differ only as stated{given}: {STATED[rule]}")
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
                    " on seeded random input drawn from their cases.",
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
    parser.add_argument("--workspace", default=workspace.ROOT,
                        help="the workspace whose programs.txt and cases give the targets"
                             " and their inputs (default: this one)")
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
