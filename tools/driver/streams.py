"""The streams table: the faults of the standard streams, against every
program and routine runner, as dialogue cases.

The table (tests/streams.table) is written in the cases format's texts and
layout, with four kinds of line in column 1:

    message write "PROGRAM: write error: REASON\\n"
        what a program writes on standard error for a kind of fault ("write"
        or "read"), PROGRAM being the name it runs under and REASON the
        fault's reason;
    fault output-closed write "Bad file descriptor" stdout closed
        a fault: its name, the kind of its message and its reason, and the
        streams it runs with ("stdout full", "stdout closed", "stdout
        broken", "stdin directory", "stdin nonblocking", "stdin endless");
    windows message write "PROGRAM: write error\\n"
    windows reason input-a-directory "Invalid argument"
    windows not-run input-with-nothing-to-read-yet "REASON"
        what differs on a platform (windows, or another that the cases
        format names), once for the whole table;
    rows-in "PROGRAM/tests/streams.row"
        where the row of each program of the workspace (programs.txt) is,
        from the top of the workspace: that file holds the program's row,
        and the runner of a drill program gets an empty row of its own;
    row rpncalc
        a program or runner, with indented fields: "in" what is typed to it
        while its output is lost, "err" what it writes on standard error
        before the message, "unread" what it prints when its reads fail, and
        "endless" the text typed to it again and again. Continued texts
        continue the field above them.

Each row runs every fault of the output; the faults of "stdin directory" and
"stdin nonblocking" where it has "unread", and those of "stdin endless" where
it has "endless". Each case expects what the row gives, then the message,
and exit status 3; it is named ROW:FAULT, and reported at its row's line.
"""

import os
import re

from driver import workspace
from driver.cases import NAME, PLATFORMS, Case, CaseError, CasesFile, lines_of, parse_terms

KINDS = ("write", "read")
STREAMS = {("stdout", "full"), ("stdout", "closed"), ("stdout", "broken"),
           ("stdin", "directory"), ("stdin", "nonblocking"), ("stdin", "endless")}
ROW_FIELDS = ("in", "err", "unread", "endless")
QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"')


class Fault:
    def __init__(self, name, line, kind, reason, streams):
        self.name = name
        self.line = line
        self.kind = kind
        self.reason = reason
        self.stdout = streams.get("stdout")
        self.stdin = streams.get("stdin")

    def applies(self, row):
        if self.stdin == "endless":
            return "endless" in row
        if self.stdin is not None:
            return "unread" in row
        return True


class Table:
    def __init__(self, path):
        self.path = path
        self.messages = {}          # kind -> template
        self.faults = {}            # name -> Fault, in table order
        # What differs on each platform that a line names:
        self.platform_messages = {}  # platform -> {kind: template there}
        self.platform_reasons = {}   # platform -> {fault name: reason there}
        self.not_run = {}            # platform -> {fault name: why it cannot run there}
        self.rows = {}              # name -> (file, line, {field: bytes})

    def message(self, fault, platform=None):
        """The message a fault gives (on PLATFORM), without the program's name yet."""
        template = self.platform_messages.get(platform, {}).get(fault.kind,
                                                                self.messages[fault.kind])
        reason = self.platform_reasons.get(platform, {}).get(fault.name, fault.reason)
        return template.replace(b"REASON", reason)

    def cases_of(self, name):
        """The cases of one row, as a cases file of the program it names."""
        if name not in self.rows:
            raise CaseError(f"{self.path}: no row named {name}")
        path, line, row = self.rows[name]
        found = CasesFile(path)
        found.program = name
        for fault in self.faults.values():
            if fault.applies(row):
                found.cases[fault.name] = self.case(fault, name, line, row)
        return found

    def case(self, fault, name, line, row):
        case = Case(f"{name}:{fault.name}", line)
        case.stdout = fault.stdout
        if fault.stdin == "endless":
            case.stdin = row["endless"]
        else:
            case.stdin = fault.stdin
        own = []
        if fault.stdin is None and row.get("in"):
            own.append(("in", row["in"]))
        if fault.stdin in ("directory", "nonblocking") and row["unread"]:
            own.append(("out", row["unread"]))
        if row.get("err"):
            own.append(("err", row["err"]))
        program = name.encode()
        case.chunks = own + [("err", self.message(fault).replace(b"PROGRAM", program))]
        case.status = 3
        named = set(self.platform_messages) | set(self.platform_reasons) | set(self.not_run)
        for platform in sorted(named):
            if fault.name in self.not_run.get(platform, {}):
                case.not_run[platform] = self.not_run[platform][fault.name]
            elif self.message(fault, platform) != self.message(fault):
                other = case.elsewhere[platform] = Case(case.name, line)
                other.chunks = own + [
                    ("err", self.message(fault, platform).replace(b"PROGRAM", program))]
                other.status = 3
        return case


def quoted_then_words(text, where):
    """A quoted text at the start of text, and the words after it."""
    m = QUOTED.match(text)
    if not m:
        raise CaseError(f"{where}: expected a quoted text, found {text!r}")
    return parse_terms(m.group(0), where), text[m.end():].split()


def parse(path):
    """Read the streams table; a malformed one raises CaseError naming its line."""
    table = Table(path)
    read_lines(table, path, "table")
    missing = [kind for kind in KINDS if kind not in table.messages]
    if missing or not table.faults or not table.rows:
        raise CaseError(f"{path}: needs a write and a read message, faults and rows")
    templates = list(table.messages.items())
    for messages in table.platform_messages.values():
        templates += messages.items()
    for kind, template in templates:
        if b"PROGRAM" not in template:
            raise CaseError(f"{path}: the {kind} message names no PROGRAM")
    return table


def rows_in(table, pattern, where):
    """The rows of every program of the workspace, each in its own file."""
    for program in workspace.programs():
        path = os.path.join(workspace.ROOT, pattern.replace("PROGRAM", program.name))
        read_lines(table, path, "rows")
        if program.name not in table.rows:
            raise CaseError(f"{path}: holds no row {program.name}")
        if program.drill:
            table.rows[program.runner()] = table.rows[program.name][:2] + ({},)


def read_lines(table, path, what):
    """The lines of the table, or of a file of rows alone."""
    row = None
    field = None
    for number, where, indented, stripped in lines_of(path):
        if indented:
            if row is None:
                raise CaseError(f"{where}: a field outside a row")
            if stripped.startswith('"'):
                if field is None:
                    raise CaseError(f"{where}: a continued text with no text above it")
                row[field] += parse_terms(stripped, where)
                continue
            field, _, rest = stripped.partition(" ")
            if field not in ROW_FIELDS:
                raise CaseError(f"{where}: unknown field {field!r}: a row takes "
                                + ", ".join(ROW_FIELDS))
            if field in row:
                raise CaseError(f"{where}: a second {field} in this row")
            row[field] = parse_terms(rest.strip(), where)
            if field == "endless" and not row[field]:
                raise CaseError(f"{where}: endless input needs a text")
            continue
        row = field = None
        word, _, rest = stripped.partition(" ")
        words = rest.split(None, 2)
        if word == "row" and NAME.fullmatch(rest):
            if rest in table.rows:
                raise CaseError(f"{where}: row {rest} given twice")
            row = {}
            table.rows[rest] = (path, number, row)
        elif what == "rows":
            raise CaseError(f"{where}: a file of rows holds row NAME and its fields alone")
        elif word == "rows-in":
            rows_in(table, parse_terms(rest, where).decode(), where)
        elif word == "message" and len(words) >= 2 and words[0] in KINDS:
            template = parse_terms(rest.split(None, 1)[1], where)
            if words[0] in table.messages:
                raise CaseError(f"{where}: a second {words[0]} message")
            table.messages[words[0]] = template
        elif word == "fault" and len(words) == 3 and NAME.fullmatch(words[0]) \
                and words[1] in KINDS:
            name, kind = words[0], words[1]
            if name in table.faults:
                raise CaseError(f"{where}: fault {name} given twice")
            reason, rest_words = quoted_then_words(words[2], where)
            table.faults[name] = Fault(name, number, kind, reason, streams_of(rest_words, where))
        elif word in PLATFORMS:
            platform_line(table, word, rest, where)
        else:
            raise CaseError(f"{where}: expected message KIND \"TEXT\", fault NAME KIND"
                            ' "REASON" STREAMS, PLATFORM ... (windows ...), rows-in "PATH"'
                            " or row NAME")


def streams_of(words, where):
    if len(words) % 2 or not words:
        raise CaseError(f"{where}: the streams of a fault go in pairs, as stdout full")
    streams = {}
    for stream, how in zip(words[::2], words[1::2]):
        if (stream, how) not in STREAMS or stream in streams:
            raise CaseError(f"{where}: {stream} {how}: a fault takes stdout full, closed"
                            " or broken and stdin directory, nonblocking or endless,"
                            " each stream once")
        streams[stream] = how
    return streams


def platform_line(table, platform, rest, where):
    what, _, rest = rest.partition(" ")
    name, _, text = rest.strip().partition(" ")
    messages = table.platform_messages.setdefault(platform, {})
    if what == "message" and name in KINDS and name not in messages:
        messages[name] = parse_terms(text.strip(), where)
    elif what in ("reason", "not-run") and name in table.faults:
        chosen = (table.platform_reasons if what == "reason" else table.not_run) \
            .setdefault(platform, {})
        if name in chosen:
            raise CaseError(f"{where}: a second {platform} {what} for {name}")
        chosen[name] = parse_terms(text.strip(), where)
    else:
        raise CaseError(f"{where}: {platform} takes message KIND \"TEXT\", or reason or"
                        ' not-run FAULT "TEXT", of a fault given above')
