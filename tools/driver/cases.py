"""The cases format and its parser.

A cases file is a table of dialogues: rows, each a case of one exchange
(a prompt stated once above them, what is typed, what is printed, and a
status where it is not 0), and transcripts, each the chunks a program
writes ("out", "err") and a user types ("in") in the order a terminal shows
them, then the exit status. tests/README.md ("The cases format") describes
the format, with an example of adding a case and a cases file; what it says
is what parse() below reads, and anything else is an error that names the
file and the line. The faults that every program and runner must survive are
one table, tests/streams.table (see streams.py).
"""

import os
import re

ESCAPES = {"n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"', "0": b"\0", "r": b"\r"}
TERM = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*')
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]*")
TOP_LEVEL = ("routine", "program", "case", "prompt", "row")
FIELDS = ("in", "out", "err", "status", "env", "stdin", "stdout", "stderr")
PLATFORMS = ("windows", "i686", "aarch64", "s390x", "wasm32")
LOST_OUTPUT = ("full", "closed", "broken")
ODD_INPUT = ("directory", "nonblocking")


class CaseError(Exception):
    """A malformed cases file or command line: status 2."""


ROW = re.compile(r'row +(\S+) +("(?:[^"\\]|\\.)*") +("(?:[^"\\]|\\.)*")(?: +status +(\S+))?')


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.row = False        # written as a row: its transcript is that one line
        self.chunks = []        # (kind, bytes) with kind in "in", "out", "err"
        self.status = None      # None until given: 0
        self.env = {}           # variables added to the program's environment
        self.stdin = None       # "directory", "nonblocking", or the text of endless input
        self.stdout = None      # how the output is lost: LOST_OUTPUT, or broken-after-prompts
        self.stderr = None      # "full" where standard error is lost (/dev/full)
        self.elsewhere = {}     # platform -> its transcript there, where it differs
        self.not_run = {}       # platform -> why the case cannot run there

    def streams(self):
        """What a case with unusual streams runs with, as a report shows it;
        empty for a case on ordinary streams."""
        shown = []
        if self.stdout:
            shown.append(f"stdout {self.stdout}")
        if self.stderr:
            shown.append(f"stderr {self.stderr}")
        if self.stdin == "directory":
            shown.append("stdin a directory")
        elif self.stdin == "nonblocking":
            shown.append("stdin non-blocking with nothing to read")
        elif self.stdin is not None:
            shown.append("stdin endless")
        return ", ".join(shown)

    def text(self, *kinds):
        return b"".join(data for kind, data in self.chunks if kind in kinds)

    def exit_status(self):
        return 0 if self.status is None else self.status

    def for_platform(self, platform):
        """The case as a build for platform must run it, or None where it
        cannot: its own transcript there where it gives one, and on Windows
        every newline the program writes arriving as \\r\\n (the C runtime
        writes text mode); what is typed stays as it is."""
        if platform in self.not_run:
            return None
        chosen = self.elsewhere.get(platform, self)
        newline = b"\r\n" if platform == "windows" else b"\n"
        ported = Case(self.name, self.line)
        ported.chunks = [(kind, data if kind == "in" else data.replace(b"\n", newline))
                         for kind, data in chosen.chunks]
        ported.status, ported.env = chosen.status, self.env
        ported.stdin, ported.stdout, ported.stderr = self.stdin, self.stdout, self.stderr
        return ported


class CasesFile:
    """The cases of one file and what they run."""

    def __init__(self, path):
        self.path = path
        self.routine = None     # the routine every case runs, if any
        self.program = None     # the test build (or runner) every case runs, if any
        self.arguments = []     # and what it is given on its command line
        self.cases = {}         # name -> Case, in file order

    def program_name(self):
        """The program a cases file belongs to: the directory above tests/."""
        return os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(self.path))))

    def executable(self):
        """What the cases run: [TARGET, ARGUMENT...] or [PROGRAM-routine, ROUTINE]."""
        if self.program:
            return [self.program] + self.arguments
        if self.routine:
            return [self.program_name() + "-routine", self.routine]
        return [self.program_name()]

    def command_shown(self):
        """The command a reader types for these cases through ./run."""
        return "./run " + " ".join(self.executable())

    def pick(self, names):
        """The cases named, or all of them for no name."""
        unknown = [name for name in names if name not in self.cases]
        if unknown:
            raise CaseError(f"{self.path}: no case named {', '.join(unknown)}")
        return [self.cases[name] for name in names] if names else list(self.cases.values())


def unescape(body, where):
    if "\\" not in body:
        return body.encode("utf-8")
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        nxt = body[i + 1:i + 2]
        if nxt in ESCAPES:
            out += ESCAPES[nxt]
            i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", body[i + 2:i + 4]):
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        else:
            raise CaseError(f"{where}: unknown escape \\{nxt}")
    return bytes(out)


def parse_terms(text, where):
    """One or more quoted texts, each perhaps repeated (*N), joined."""
    if not text:
        raise CaseError(f"{where}: expected a quoted text")
    data = b""
    pos = 0
    while pos < len(text):
        m = TERM.match(text, pos)
        if not m:
            raise CaseError(f"{where}: expected a quoted text, found {text[pos:]!r}")
        piece = unescape(m.group(1), where)
        data += piece * (int(m.group(2)) if m.group(2) else 1)
        pos = m.end()
    return data


def lines_of(path):
    """The lines of a file that hold something, as (where, line, indented,
    stripped); comments and blank lines left out."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped and not stripped.startswith("#"):
            yield number, f"{path}:{number}", line[0].isspace(), stripped


def set_streams(case, word, rest, where):
    """A case's "stdin", "stdout" or "stderr" line."""
    if getattr(case, word) is not None:
        raise CaseError(f"{where}: a second {word} for case {case.name}")
    if word == "stdout" and rest in LOST_OUTPUT:
        case.stdout = rest
    elif word == "stderr" and rest == "full":
        case.stderr = rest
    elif word == "stdin" and rest in ODD_INPUT:
        case.stdin = rest
    elif word == "stdin" and rest.startswith("endless "):
        case.stdin = parse_terms(rest[len("endless "):].strip(), where)
        if not case.stdin:
            raise CaseError(f"{where}: endless input needs a text")
    else:
        raise CaseError(f"{where}: {word} takes "
                        + {"stdout": "full, closed or broken", "stderr": "full"}.get(
                            word, 'directory, nonblocking or endless "TEXT"'))


def parse(path):
    """Read a cases file; a malformed one raises CaseError naming its line."""
    found = CasesFile(path)
    case = None
    last_field = None
    target = None               # the case, or its transcript elsewhere, that fields fill
    prompt = None               # what the rows below a "prompt" line are asked
    for number, where, indented, stripped in lines_of(path):
        if indented and stripped.startswith('"'):
            if case is None or not target.chunks or last_field != "chunk":
                raise CaseError(f"{where}: a continued text with no text above it")
            kind, data = target.chunks[-1]
            target.chunks[-1] = (kind, data + parse_terms(stripped, where))
            continue
        word, _, rest = stripped.partition(" ")
        rest = rest.strip()
        last_field = None
        if word in TOP_LEVEL:
            if indented:
                raise CaseError(f"{where}: '{word}' must start in column 1")
            if word == "prompt":
                prompt = parse_terms(rest, where)
                continue
            if word == "row":
                case = target = new_case(found, row_case(stripped, prompt, number, where),
                                         where)
                continue
            # "program TARGET ARGUMENT...": a test build, or a runner given
            # arguments of its own.
            words = rest.split() if word == "program" else [rest]
            if not words or not all(NAME.fullmatch(w) for w in words):
                raise CaseError(f"{where}: bad name {rest!r} after '{word}'")
            if word == "case":
                case = target = new_case(found, Case(rest, number), where)
            elif case is not None:
                raise CaseError(f"{where}: '{word}' after the first case")
            elif found.routine or found.program:
                raise CaseError(f"{where}: a second 'routine' or 'program' line")
            elif word == "routine":
                found.routine = rest
            else:
                found.program, *found.arguments = words
        elif word in FIELDS or word in PLATFORMS:
            if case is None:
                raise CaseError(f"{where}: '{word}' outside a case")
            if not indented:
                raise CaseError(f"{where}: '{word}' must be indented under its case")
            if case.not_run and word not in PLATFORMS:
                raise CaseError(f"{where}: 'not-run' ends its case")
            if case.row and target is case and word not in PLATFORMS:
                raise CaseError(f"{where}: a row's own transcript is its line; under it"
                                " come only the platforms whose transcript differs")
            if word in ("in", "out", "err"):
                target.chunks.append((word, parse_terms(rest, where)))
                last_field = "chunk"
            elif word in PLATFORMS:
                target = platform_line(case, stripped, number, where) or target
            elif word == "status":
                if target.status is not None:
                    raise CaseError(f"{where}: a second status for case {case.name}")
                target.status = parse_status(rest, where)
            elif target is not case:
                raise CaseError(f"{where}: '{word}' goes before '{PLATFORMS[0]}' and the"
                                " other platforms: it holds for all")
            elif word in ("stdin", "stdout", "stderr"):
                set_streams(case, word, rest, where)
            else:
                key, eq, value = rest.partition("=")
                if not eq or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key):
                    raise CaseError(f"{where}: env takes NAME=VALUE")
                case.env[key] = value
        else:
            raise CaseError(f"{where}: unknown keyword {word!r}")
    for case in found.cases.values():
        check_streams(case, f"{path}:{case.line}")
    if not found.cases:
        raise CaseError(f"{path}: holds no case")
    return found


def new_case(found, case, where):
    """Add a case to the file; a name given twice is an error."""
    if case.name in found.cases:
        first = found.cases[case.name].line
        raise CaseError(f"{where}: case {case.name} given twice (first at line {first})")
    found.cases[case.name] = case
    return case


def row_case(line, prompt, number, where):
    """The case of a row: the prompt above it, what is typed, what is
    printed, and the status where it is not 0."""
    m = ROW.fullmatch(line)
    if not m or not NAME.fullmatch(m.group(1)):
        raise CaseError(f'{where}: a row is: row NAME "TYPED" "PRINTED" [status N]')
    if prompt is None:
        raise CaseError(f"{where}: a row needs a prompt line above it")
    case = Case(m.group(1), number)
    case.row = True
    case.chunks = [("out", prompt), ("in", parse_terms(m.group(2), where)),
                   ("out", parse_terms(m.group(3), where))]
    if m.group(4) is not None:
        case.status = parse_status(m.group(4), where)
    return case


def platform_line(case, line, number, where):
    """A line naming platforms: it starts their transcript, returned, or says
    why they cannot run the case (not-run "REASON"), and None is returned."""
    words = line.split()
    names = []
    while words and words[0] in PLATFORMS:
        names.append(words.pop(0))
    given = [name for name in names if name in case.elsewhere or name in case.not_run]
    if given or len(set(names)) != len(names):
        raise CaseError(f"{where}: a second transcript for {given[0] if given else names[0]}"
                        f" in case {case.name}")
    if not words:
        other = Case(case.name, number)
        for name in names:
            case.elsewhere[name] = other
        return other
    if words[0] != "not-run" or len(words) < 2:
        raise CaseError(f"{where}: '{' '.join(names)}' stands alone, or takes"
                        ' not-run "REASON"')
    reason = parse_terms(line.split("not-run", 1)[1].strip(), where)
    for name in names:
        case.not_run[name] = reason
    return None


def parse_status(text, where):
    if not re.fullmatch(r"[0-9]{1,3}", text) or int(text) > 255:
        raise CaseError(f"{where}: status must be a number from 0 to 255")
    return int(text)


def check_streams(case, where):
    """A lost output takes no "out" chunk, a lost standard error no "err"
    chunk, a given input no "in" chunk."""
    kinds = {kind for kind, _ in case.chunks}
    for other in case.elsewhere.values():
        kinds |= {kind for kind, _ in other.chunks}
    if case.stdout and "out" in kinds:
        raise CaseError(f"{where}: case {case.name}: stdout {case.stdout}"
                        " takes no out chunk: what the program writes is lost")
    if case.stderr and "err" in kinds:
        raise CaseError(f"{where}: case {case.name}: stderr {case.stderr}"
                        " takes no err chunk: what the program writes there is lost")
    if case.stdin is not None and "in" in kinds:
        given = case.stdin if isinstance(case.stdin, str) else "endless"
        raise CaseError(f"{where}: case {case.name}: stdin {given}"
                        " takes no in chunk: the input is given")


def load(path, name):
    cases = parse(path).cases
    if name not in cases:
        raise CaseError(f"{path}: no case named {name}")
    return cases[name]


def show(data):
    """Lines of data as the format's literals, so blanks, tabs and newlines
    are visible."""
    lines = data.split(b"\n")
    shown = []
    for i, line in enumerate(lines):
        if i < len(lines) - 1:
            line += b"\n"
        elif not line:
            break
        text = ""
        for byte in line:
            ch = chr(byte)
            if ch == "\n":
                text += "\\n"
            elif ch == "\t":
                text += "\\t"
            elif ch in '"\\':
                text += "\\" + ch
            elif 32 <= byte < 127:
                text += ch
            else:
                text += f"\\x{byte:02x}"
        shown.append(f'"{text}"')
    return shown or ['""  (nothing)']


def compare(what, expected, actual):
    """Nothing when the bytes are the same, else a unified diff of them,
    written as the format's literals."""
    if expected == actual:
        return []
    import difflib     # only a failure needs it
    diff = difflib.unified_diff(show(expected), show(actual), "expected", "actual",
                                lineterm="", n=2)
    return [f"{what} differs:"] + ["  " + line for line in diff]


def terminal_view(case):
    """What a person sees: output and typed input interleaved (the terminal
    echoes input)."""
    text = b"".join(data for kind, data in case.chunks)
    return text.decode("utf-8", "replace")
