"""The cases as a terminal's screen shows them, for the browser tests of
the site (tests/web/): what to type, chunk by chunk, the screen expected
before each chunk is typed and once the program has ended, and the exit
status. A case that no keyboard can type into a page's terminal is given
with the reason instead.

The browser tests read this as JSON (dialogue.py screens), so that the
cases are read here alone.
"""

from driver import settings
from driver.terminal import screen_lines


def screen(text, width):
    """The lines of the screen, each without the blanks that end it (a
    line wrapped at the width too)."""
    return [line.rstrip(" ") for line in screen_lines(text.decode("utf-8", "replace"), width)]

def cursor(text, width):
    """Where a terminal of the given width leaves its cursor after the
    text: [line, column], the lines counted as screen() gives them, the
    column the width after a line that fills its row (the wrap is pending
    until the next character)."""
    lines = text.decode("utf-8", "replace").expandtabs(8).split("\n")
    line = sum(max(1, -(-len(part) // width)) for part in lines[:-1])
    last = len(lines[-1])
    if last == 0:
        return [line, 0]
    return [line + (last - 1) // width, (last - 1) % width + 1]


# What the terminal's line discipline does with a control character other
# than a tab and a newline: it is a key of its own or dropped, not typed.
TYPED_CONTROLS = (b"\t", b"\n")


def untypable(found, case):
    """Why the case cannot be typed into the page of its program, or None."""
    target, *arguments = found.executable()
    if found.program and not (target.endswith("-routine") and len(arguments) == 1):
        return f"runs {' '.join(found.executable())}, which no page of the site runs"
    if case.streams():
        return f"runs with {case.streams()}, where a page has a terminal"
    if case.env:
        return f"sets {', '.join(sorted(case.env))} in the environment, which a page does not"
    for kind, data in case.chunks:
        if kind != "in":
            continue
        for byte in data:
            shown = f"\\x{byte:02x}"
            if byte == 0:
                return "types a NUL, which no key of the terminal types"
            if byte > 127:
                return f"types the byte {shown}, above 127, which no key of the terminal types"
            if (byte < 32 or byte == 127) and bytes([byte]) not in TYPED_CONTROLS:
                return (f"types the control character {shown}, which the terminal takes"
                        " as a key of its own or drops")
    return None


def screens(found, width):
    """The cases of a cases file for the browser tests."""
    target, *arguments = found.executable()
    cases = []
    for case in found.cases.values():
        entry = {"name": case.name, "line": case.line}
        ported = settings.as_run_here(case)
        reason = None
        if ported is None:
            reason = case.not_run.get(settings.platform(), b"").decode("utf-8", "replace")
            reason = f"not run on {settings.platform()}: {reason}"
        else:
            reason = untypable(found, ported)
        if reason:
            entry["not_run"] = reason
            cases.append(entry)
            continue
        seen = b""
        steps = []
        for kind, data in ported.chunks:
            if kind == "in" and data:
                steps.append({"screen": screen(seen, width), "cursor": cursor(seen, width),
                              "type": data.decode("ascii")})
            seen += data
        entry["steps"] = steps
        entry["screen"] = screen(seen, width)
        entry["cursor"] = cursor(seen, width)
        entry["status"] = ported.exit_status()
        cases.append(entry)
    return {"file": found.path, "program": target, "arguments": arguments, "cases": cases}
