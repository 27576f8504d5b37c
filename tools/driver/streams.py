"""The streams table: the faults of the standard streams, against every
program and routine runner, as dialogue cases.

The table (tests/streams.table) is written in the cases format's texts and
layout, with four kinds of line in column 1:

    message write "PROGRAM: write error[: REASON]\\n"
        what a program writes on standard error for a kind of fault ("write"
        or "read"), PROGRAM being the name it runs under and REASON the
        fault's reason; the part in brackets, which holds REASON, is left
        out where a fault gives no reason ("");
    fault output-closed write "Bad file descriptor" stdout closed
    fault both-lost read "" write "No space left on device" stdout full stdin directory
        a fault: its name, the kind of its message and its reason (or two
        kinds, each with its reason, in the order a program reports them),
        and the streams it runs with ("stdout full", "stdout closed",
        "stdout broken", "stdout broken-after-prompts", "stdin directory",
        "stdin nonblocking", "stdin endless");
    windows message write "PROGRAM: write error\\n"
    windows reason input-a-directory "Invalid argument"
    windows reason both-lost write ""
    windows not-run input-with-nothing-to-read-yet "REASON"
        what differs on a platform (windows, or another that the cases
        format names), once for the whole table (the reason of a fault of
        two messages names the kind it replaces);
    rows-in "PROGRAM/tests/streams.row"
        where the row of each program of the workspace (programs.txt) is,
        from the top of the workspace: that file holds the program's row,
        and the runner of a drill program gets an empty row of its own;
    row rpncalc
        a program or runner, with indented fields: "in" what is typed to it
        while its output is lost, "err" what it writes on standard error
        before the messages, "unread" what it prints when its reads fail,
        "endless" the text typed to it again and again, "prompts" what it
        writes before it reads the last line of "in" (its prompts, and
        anything else it writes by then), and "checks-prompts", a word
        alone, where it checks each prompt's flush and stops at the first it
        cannot write. Continued texts continue the field above them.

Each row runs every fault of the output, alone or with input a directory
or non-blocking; the faults of "stdin directory" and "stdin nonblocking"
alone where it has "unread", and those of "stdin endless" where it has
"endless". Each case expects what the row gives, then the messages, and exit
status 3; it is named ROW:FAULT, and reported at its row's line. A row
without "unread" reads nothing, and one with "checks-prompts" stops before
it reads once its output is lost: a fault of lost output and unreadable
input gives there what the fault of that output alone gives, its message,
reason and Windows reason (the table needs one, as "stdout full" alone).

"stdout broken-after-prompts" runs where the row has "prompts": standard
output is a pipe read until the prompts have appeared, all of "in" but its
last line typed meanwhile; then its reader is gone (SIGPIPE ignored), and
the last line is typed. The case expects the prompts on standard output,
then what the row writes on standard error and the message: what the
program writes after its last read cannot be written.
"""

import os
import re

from driver import workspace
from driver.cases import NAME, PLATFORMS, Case, CaseError, CasesFile, lines_of, parse_terms

KINDS = ("write", "read")
STREAMS = {("stdout", "full"), ("stdout", "closed"), ("stdout", "broken"),
           ("stdout", "broken-after-prompts"),
           ("stdin", "directory"), ("stdin", "nonblocking"), ("stdin", "endless")}
ROW_FIELDS = ("in", "err", "unread", "endless", "prompts", "checks-prompts")
FLAGS = ("checks-prompts",)     # row fields that are a word alone
QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"')
BRACKETED = re.compile(rb"\[([^][]*REASON[^][]*)\]")


class Fault:
    def __init__(self, name, line, messages, streams):
        self.name = name
        self.line = line
        self.messages = messages    # [(kind, reason)], in the order they are reported
        self.stdout = streams.get("stdout")
        self.stdin = streams.get("stdin")
        self.alone = None           # the fault of this output alone (see met_by)

    def applies(self, row):
        if self.stdout == "broken-after-prompts":
            return "prompts" in row
        if self.stdin == "endless":
            return "endless" in row
        if self.stdin is not None and self.stdout is None:
            return "unread" in row
        return True

    def met_by(self, row):
        """The fault a row meets: with its output lost, a row that reads
        nothing, or stops at the first prompt it cannot write, has no read
        to fail, and meets the fault of its output alone."""
        reads = "unread" in row and "checks-prompts" not in row
        return self if self.alone is None or reads else self.alone


class Table:
    def __init__(self, path):
        self.path = path
        self.messages = {}          # kind -> template
        self.faults = {}            # name -> Fault, in table order
        # What differs on each platform that a line names:
        self.platform_messages = {}  # platform -> {kind: template there}
        self.platform_reasons = {}   # platform -> {(fault name, kind): reason there}
        self.not_run = {}            # platform -> {fault name: why it cannot run there}
        self.rows = {}              # name -> (file, line, {field: bytes})

    def message(self, fault, kind, reason, platform=None):
        """A message of a fault (on PLATFORM), without the program's name yet."""
        template = self.platform_messages.get(platform, {}).get(kind, self.messages[kind])
        reason = self.platform_reasons.get(platform, {}).get((fault.name, kind), reason)
        return with_reason(template, reason)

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
        if fault.stdout == "broken-after-prompts":
            typed = row["in"]
            cut = typed.rfind(b"\n", 0, len(typed) - 1) + 1     # where the last line starts
            own += [("in", typed[:cut])] if cut else []
            own += [("out", row["prompts"]), ("in", typed[cut:])]
        elif fault.stdin is None and row.get("in"):
            own.append(("in", row["in"]))
        if fault.stdout is None and fault.stdin in ("directory", "nonblocking") \
                and row["unread"]:
            own.append(("out", row["unread"]))
        if row.get("err"):
            own.append(("err", row["err"]))
        program = name.encode()
        met = fault.met_by(row)

        def said(platform=None):
            return [("err", self.message(met, kind, reason, platform).replace(b"PROGRAM", program))
                    for kind, reason in met.messages]

        case.chunks = own + said()
        case.status = 3
        named = set(self.platform_messages) | set(self.platform_reasons) | set(self.not_run)
        for platform in sorted(named):
            if fault.name in self.not_run.get(platform, {}):
                case.not_run[platform] = self.not_run[platform][fault.name]
            elif said(platform) != said():
                other = case.elsewhere[platform] = Case(case.name, line)
                other.chunks = own + said(platform)
                other.status = 3
        return case


def with_reason(template, reason):
    """A message template with its reason, or without it for no reason: the
    bracketed part that holds REASON left out."""
    m = BRACKETED.search(template)
    if m is None:
        return template.replace(b"REASON", reason)
    kept = m.group(1).replace(b"REASON", reason) if reason else b""
    return template[:m.start()] + kept + template[m.end():]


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
    for row_path, line, row in table.rows.values():
        if "prompts" in row and not row.get("in"):
            raise CaseError(f"{row_path}:{line}: a row with prompts needs the in they ask for")
    reasons = [(fault, kind, reason, table.messages[kind])
               for fault in table.faults.values() for kind, reason in fault.messages]
    reasons += [(table.faults[name], kind, reason,
                 table.platform_messages.get(platform, {}).get(kind, table.messages[kind]))
                for platform, given in table.platform_reasons.items()
                for (name, kind), reason in given.items()]
    for fault, kind, reason, template in reasons:
        if not reason and b"REASON" in template and not BRACKETED.search(template):
            raise CaseError(f"{path}:{fault.line}: fault {fault.name} gives its {kind}"
                            f" message no reason, and the {kind} message has no"
                            " bracketed part to leave out, as [: REASON]")
    for fault in table.faults.values():
        if fault.stdout is not None and fault.stdin in ("directory", "nonblocking"):
            fault.alone = next((other for other in table.faults.values()
                                if other.stdout == fault.stdout and other.stdin is None), None)
            if fault.alone is None:
                raise CaseError(f"{path}:{fault.line}: fault {fault.name}: a row that does not"
                                f" read meets its output alone: the table needs a fault of"
                                f" stdout {fault.stdout} alone")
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
            if field in FLAGS:
                if rest.strip():
                    raise CaseError(f"{where}: {field} stands alone")
                row[field] = True
                field = None        # no text to continue
                continue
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
            name = words[0]
            if name in table.faults:
                raise CaseError(f"{where}: fault {name} given twice")
            messages, rest_words = messages_then_words(rest.split(None, 1)[1], where)
            table.faults[name] = Fault(name, number, messages, streams_of(rest_words, where))
        elif word in PLATFORMS:
            platform_line(table, word, rest, where)
        else:
            raise CaseError(f"{where}: expected message KIND \"TEXT\", fault NAME KIND"
                            ' "REASON" [KIND "REASON"] STREAMS, PLATFORM ... (windows ...),'
                            ' rows-in "PATH"'
                            " or row NAME")


def messages_then_words(text, where):
    """A fault's messages, KIND "REASON" once or twice, and the words after
    them."""
    messages = []
    while len(messages) < 2:
        kind, _, rest = text.strip().partition(" ")
        if kind not in KINDS:
            break
        if messages and kind == messages[0][0]:
            raise CaseError(f"{where}: a fault gives each kind of message once")
        rest = rest.strip()
        m = QUOTED.match(rest)
        if not m:
            raise CaseError(f"{where}: expected a quoted text, found {rest!r}")
        messages.append((kind, parse_terms(m.group(0), where)))
        text = rest[m.end():]
    return messages, text.split()


def streams_of(words, where):
    if len(words) % 2 or not words:
        raise CaseError(f"{where}: the streams of a fault go in pairs, as stdout full")
    streams = {}
    for stream, how in zip(words[::2], words[1::2]):
        if (stream, how) not in STREAMS or stream in streams:
            raise CaseError(f"{where}: {stream} {how}: a fault takes stdout full, closed,"
                            " broken or broken-after-prompts and stdin directory,"
                            " nonblocking or endless, each stream once")
        streams[stream] = how
    return streams


def platform_line(table, platform, rest, where):
    what, _, rest = rest.partition(" ")
    name, _, text = rest.strip().partition(" ")
    messages = table.platform_messages.setdefault(platform, {})
    if what == "message" and name in KINDS and name not in messages:
        messages[name] = parse_terms(text.strip(), where)
    elif what == "not-run" and name in table.faults:
        not_run = table.not_run.setdefault(platform, {})
        if name in not_run:
            raise CaseError(f"{where}: a second {platform} not-run for {name}")
        not_run[name] = parse_terms(text.strip(), where)
    elif what == "reason" and name in table.faults:
        kinds = [kind for kind, _ in table.faults[name].messages]
        kind, _, quoted = text.strip().partition(" ")
        if kind not in kinds:
            if len(kinds) > 1:
                raise CaseError(f"{where}: fault {name} gives two messages: name the kind"
                                " whose reason differs, as reason FAULT KIND \"TEXT\"")
            kind, quoted = kinds[0], text
        reasons = table.platform_reasons.setdefault(platform, {})
        if (name, kind) in reasons:
            raise CaseError(f"{where}: a second {platform} reason for {name}")
        reasons[(name, kind)] = parse_terms(quoted.strip(), where)
    else:
        raise CaseError(f"{where}: {platform} takes message KIND \"TEXT\", or reason or"
                        ' not-run FAULT "TEXT", of a fault given above')
