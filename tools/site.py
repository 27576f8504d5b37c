#!/usr/bin/env python3
"""Writes the site: a static directory that any web server can serve.

    site.py --root DIR --bin DIR --out DIR --sources FILE --xterm DIR
            --xterm-fit DIR --highlight DIR --node NODE --mandoc MANDOC

What it writes into --out (made anew each time):
  index.html          the table of README.md and ./run: every program and
                      runner, from programs.txt, each linked to its page
  NAME.html           for each program and runner: it runs in a terminal,
                      its sources beside it with line numbers, its manual
                      page linked; for a runner the routines it lists (run
                      here under node with no argument), a link each; the
                      README's sample sessions of the program, a click each
  bin/NAME.wasm       the modules of --bin, the very bytes the node leg runs
  bin/NAME.wasm.map   the source map of each, which the module names
  src/PATH            each source as it is in the tree, PATH from its top
  man/NAME.1.html     each manual page, as mandoc -Thtml renders it
  assets/             the pages' scripts and styles (site/ of the tree),
                      the terminal (@xterm/xterm, from --xterm, and its fit
                      addon, @xterm/addon-fit, from --xterm-fit) and the
                      highlighter that colours the sources (highlight.js's
                      ES modules, its core and its C++, from --highlight,
                      the package @highlightjs/cdn-assets)
  isolation-worker.js the site's service worker, which isolates the pages
                      on a host that does not, with the build's identity
                      and the list of the site's files written into it

--sources lists what each executable is built from, a line each: its name,
a tab, and its source files separated by ";" (the build writes it). The
headers they include ("...") are added, in the order they are met. A
source that is not UTF-8 stops the build: a page shows text.

Run by the target "site" of a wasm32 build (cmake/Site.cmake).
"""

import argparse
import hashlib
import html
import json
import os
import re
import shutil
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from driver import readme, workspace  # noqa: E402

SITE_NAME = "Console drills"
COLUMNS = 80            # the width of every page's terminal (the browser tests' too)
# What every page may load and run, as a <meta> of its own (so that any host
# gives it) and as tools/serve.py's header: the site's own files alone, no
# inline script; WebAssembly compiled from its own modules; and the styles
# the terminal sets on its elements (xterm writes its rows' sizes and colours
# into a <style> of its own).
POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval';"
          " style-src 'self' 'unsafe-inline'")


class SiteError(Exception):
    """What stops the site from being written: status 1, with the reason."""


def escape(text):
    """Text for the body of an element, every character kept: a carriage
    return, which an HTML parser would drop, as a reference."""
    return html.escape(text, quote=False).replace("\r", "&#13;")


def attribute(text):
    """Text for an attribute's value in double quotes."""
    return html.escape(text, quote=True).replace("\r", "&#13;")


def href(path):
    """A relative link to PATH of the site, for an href="...": each character
    that is not one of a URL's own percent-encoded (a "#", a "?", a blank),
    then escaped as an attribute."""
    return attribute(urllib.parse.quote(path))


def page_json(data):
    """Data for a <script type="application/json"> element: no "<" as it is,
    so that neither "</script>" nor "<!--" can end or change the element."""
    return json.dumps(data, ensure_ascii=False, indent=None).replace("<", "\\u003c")


def read_sources(listing):
    """name -> [source path, ...] from the --sources file."""
    found = {}
    with open(listing, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, _, paths = line.partition("\t")
                found[name] = [p for p in paths.split(";") if p]
    return found


def with_headers(sources, root):
    """The sources and every header they include with quotes, found beside
    the file that includes it, each once, in the order they are met."""
    found = []
    pending = list(sources)
    while pending:
        path = os.path.normpath(pending.pop(0))
        if path in found:
            continue
        found.append(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M):
                header = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.isfile(header) and header.startswith(root + os.sep):
                    pending.append(header)
    return found


def source_text(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise SiteError(f"{path}: not UTF-8 at byte {e.start}: a page cannot show it as it is")


def listing_of(node, module):
    """What a runner lists when run with no argument: (name, words) pairs."""
    try:
        done = subprocess.run([node, module], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
    except subprocess.TimeoutExpired:
        raise SiteError(f"{module}: still running after 60 s; stopped")
    if done.returncode != 0 or done.stderr:
        raise SiteError(f"{module} with no argument: exit status {done.returncode}, "
                        + done.stderr.decode("utf-8", "replace").strip())
    return workspace.listed_routines(done.stdout)


def manual_html(mandoc, page, known):
    """A manual page as mandoc renders it, its links to pages the site does
    not hold left as plain text."""
    done = subprocess.run([mandoc, "-Thtml", "-Ofragment,man=%N.%S.html", page],
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise SiteError(f"mandoc {page}: exit status {done.returncode}: "
                        + done.stderr.decode("utf-8", "replace").strip())

    def link(m):
        return m.group(0) if m.group(2) in known else f'<span class="{m.group(1)}">{m.group(3)}</span>'

    return re.sub(r'<a class="(Xr)" href="([^"#]*)">(.*?)</a>', link,
                  done.stdout.decode("utf-8"), flags=re.S)


def document(title, body, stylesheets, head="", up="", isolate=False):
    """A page; isolate for one that runs a program, which must be
    cross-origin isolated (assets/isolation.js, its first script, sees to
    it)."""
    first = (f'<script src="{href(up + "assets/isolation.js")}"'
             f'{" data-isolate" if isolate else ""}></script>\n')
    links = first + f'<link rel="icon" href="{href(up + "assets/icon.svg")}">\n'
    links += "".join(f'<link rel="stylesheet" href="{href(s)}">\n' for s in stylesheets)
    return (f'<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f'<meta http-equiv="Content-Security-Policy" content="{attribute(POLICY)}">\n'
            f'<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            f'<title>{escape(title)}</title>\n{links}{head}</head>\n<body>\n{body}</body>\n</html>\n')


# A count of the programs as the index says it: in a word up to twenty.
COUNT_WORDS = ("Zero One Two Three Four Five Six Seven Eight Nine Ten Eleven Twelve Thirteen"
               " Fourteen Fifteen Sixteen Seventeen Eighteen Nineteen Twenty").split()


def index_page(programs, count):
    """The index: a row of each program and runner, (name, words, manual
    page), below a paragraph that counts the count programs."""
    counted = COUNT_WORDS[count] if count < len(COUNT_WORDS) else str(count)
    rows = []
    for name, words, manual in programs:
        rows.append(f'<tr><td><a href="{href(name + ".html")}"><code>{escape(name)}</code></a></td>'
                    f'<td>{escape(words)}</td>'
                    f'<td><a href="{href(f"man/{manual}.html")}">{escape(manual)}</a></td></tr>\n')
    body = (f'<header class="site"><h1>{SITE_NAME}</h1></header>\n<main class="index">\n'
            f'<p>{counted} small interactive console programs in C++, each run here in a'
            ' terminal beside the source it was built from: they print a prompt, read what'
            ' you type with <code>scanf</code> and print the answer with <code>printf</code>.'
            ' Below them, the routine runner of each drill program'
            ' (<code>PROGRAM-routine</code>) runs any one routine of its program by'
            ' name.</p>\n'
            '<table class="programs">\n<thead><tr><th>Program</th><th>What it does</th>'
            '<th>Manual page</th></tr></thead>\n<tbody>\n' + "".join(rows)
            + '</tbody>\n</table>\n'
            '<p>Each program runs compiled to WebAssembly, the same module that its tests'
            ' run under node, in this browser; nothing is sent anywhere.</p>\n</main>\n')
    return document(SITE_NAME, body, ["assets/site.css"])


# The page's first script (site/early.js), given the path of its module:
# it starts what takes longest, the program's worker and the fetch of its
# module, while the rest of the page loads, and says why the program cannot
# run when program.js cannot load or fails as it does.
HEAD_SCRIPTS = """<script src="assets/early.js" data-module="MODULE"></script>
<link rel="modulepreload" href="assets/xterm/xterm.mjs">
<link rel="modulepreload" href="assets/xterm/addon-fit.mjs">
<link rel="modulepreload" href="assets/line-discipline.js">
<link rel="modulepreload" href="assets/colour.js">
<link rel="modulepreload" href="assets/where.js">
<script type="module" src="assets/program.js"></script>
"""


def code_lines(text):
    """A source's lines as its <code> holds them: each line N a <span
    class="line" data-line="N">, the newline that ends it after the span, so
    that the element's text is the file's, a last line without a newline
    included."""
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()    # the end of the last line, or of an empty file
    return [f'<span class="line" data-line="{n}">{escape(line)}</span>'
            + ("\n" if n < len(lines) or text.endswith("\n") else "")
            for n, line in enumerate(lines, 1)]


def program_page(name, words, manual, files, routines, sessions):
    """The page of one program or runner."""
    controls = []
    routine_links = ""
    if routines is not None:
        # Each routine a link of its own: the page again, named with the
        # routine it runs; program.js marks the one that runs.
        links = [f'<li><a href="{href(name + ".html")}" data-routine="">none</a>:'
                 ' the runner lists its routines</li>\n']
        links += [f'<li><a href="?routine={urllib.parse.quote(r, safe="")}"'
                  f' data-routine="{attribute(r)}"><code>{escape(r)}</code></a>: {escape(w)}</li>\n'
                  for r, w in routines]
        routine_links = ('<nav class="routines" aria-labelledby="routines">\n'
                         '<h2 id="routines">Routines</h2>\n'
                         '<p>The routine a link names runs in the terminal.</p>\n'
                         '<ul>\n' + "".join(links) + '</ul>\n</nav>\n')
    controls.append('<button id="again" type="button">Run again</button>')
    controls.append('<output id="status">starting</output>')
    session_buttons = ""
    if sessions:
        session_buttons = ('<div class="sessions"><p>Sample sessions of the README, typed'
                           ' into the terminal:</p>\n' + "".join(
                               f'<button type="button" data-session="{i}">'
                               f'<code>{escape(s["shown"])}</code></button>\n'
                               for i, s in enumerate(sessions)) + '</div>\n')
    panels = []
    contents = []
    for i, (shown, text) in enumerate(files):
        lines = code_lines(text)
        count = len(lines)
        numbers = "\n".join(str(n) for n in range(1, count + 1))
        contents.append(f'<li><a href="#file-{i}">{escape(shown)}</a></li>')
        # A region that scrolls, reached with Tab and scrolled with the
        # arrow keys; the numbers stay at its left when it scrolls sideways.
        panels.append(f'<figure class="listing" id="file-{i}">\n'
                      f'<figcaption><a href="{href("src/" + shown)}">{escape(shown)}</a>,'
                      f' {count} lines</figcaption>\n'
                      f'<div class="lines" tabindex="0" role="region"'
                      f' aria-label="{attribute(shown)}, {count} lines"><div class="numbered">'
                      f'<pre class="numbers" aria-hidden="true">{numbers}</pre>'
                      f'<pre class="code"><code data-path="{attribute(shown)}">{"".join(lines)}</code></pre>'
                      '</div></div>\n</figure>\n')
    data = {"name": name, "module": f"bin/{name}.wasm", "columns": COLUMNS,
            "routines": routines, "sessions": sessions}
    body = (f'<header class="site"><a href="index.html">{SITE_NAME}</a></header>\n'
            f'<main class="program">\n<section class="run">\n'
            f'<h1><code>{escape(name)}</code></h1>\n<p class="words">{escape(words)}.'
            f' <a class="manual" href="{href(f"man/{manual}.html")}">The manual page,'
            f' {escape(manual)}</a></p>\n'
            f'<div class="controls">{" ".join(controls)}</div>\n'
            '<div id="terminal" class="terminal-box"></div>\n'
            '<div id="problem" class="problem" role="alert" hidden></div>\n'
            '<noscript><p class="problem">The program runs in the page\'s scripts,'
            ' which this browser does not run.</p></noscript>\n'
            '<p class="keys">Enter sends the line, Backspace erases, Ctrl-D at the start'
            ' of a line ends the input (elsewhere it sends the line without a newline),'
            ' Ctrl-C stops the program. Ctrl+V, Shift+Insert or Ctrl+Shift+V pastes,'
            ' line after line, tabs included. Tab and Shift+Tab move on to the'
            ' page\'s other controls.</p>\n'
            f'{routine_links}{session_buttons}</section>\n'
            '<section class="source">\n<h2>The source</h2>\n'
            f'<ul class="files">{"".join(contents)}</ul>\n' + "".join(panels)
            + '</section>\n</main>\n'
            f'<script type="application/json" id="page-data">{page_json(data)}</script>\n')
    return document(f"{name}: {SITE_NAME}", body, ["assets/xterm/xterm.css", "assets/site.css"],
                    HEAD_SCRIPTS.replace("MODULE", href(data["module"])), isolate=True)


def manual_page(name, manual, fragment):
    body = (f'<header class="site"><a href="../index.html">{SITE_NAME}</a>'
            f' <a href="{href(f"../{name}.html")}">run <code>{escape(name)}</code></a></header>\n'
            f'<main class="manual">\n{fragment}</main>\n')
    return document(f"{manual}: {SITE_NAME}", body, ["../assets/manual.css"], up="../")


def sessions_by_page(readme_path):
    """The README's sample sessions, by the page that runs them."""
    found = {}
    for path, cases_file, case, _ in readme.session_cases(readme_path):
        target, *arguments = cases_file.executable()
        ported = case.for_platform("wasm32")
        if ported is None:
            continue
        found.setdefault(target, []).append({
            "name": case.name,
            "file": path,
            "shown": f"{cases_file.command_shown()}: {case.name}",
            "arguments": arguments,
            "input": [data.decode("utf-8", "replace") for kind, data in ported.chunks
                      if kind == "in"],
        })
    return found


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def copy(source, destination):
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    shutil.copyfile(source, destination)


# The site's service worker, written last, at the top of the site (a
# worker controls the pages at and below its own directory), with SITE set
# to the build's identity and the files the worker keeps for offline use.
SERVICE_WORKER = "isolation-worker.js"
SITE_LINE = re.compile(r"^const SITE = \{.*\};$", re.M)


def write_service_worker(source, out):
    files = []
    for directory, subdirectories, names in os.walk(out):
        subdirectories.sort()
        for name in sorted(names):
            files.append(os.path.relpath(os.path.join(directory, name), out).replace(os.sep, "/"))
    files.sort()
    with open(source, encoding="utf-8") as f:
        text = f.read()
    # The identity: the worker's own text and every file, with its name.
    identity = hashlib.sha256(text.encode("utf-8"))
    for path in files:
        with open(os.path.join(out, path), "rb") as f:
            data = f.read()
        identity.update(f"{path}\0{len(data)}\0".encode("utf-8") + data)
    site = {"build": identity.hexdigest()[:16], "files": ["./"] + files}
    written, count = SITE_LINE.subn(lambda m: f"const SITE = {json.dumps(site)};", text)
    if count != 1:
        raise SiteError(f"{source}: no line 'const SITE = {{...}};' for the build to write")
    write(os.path.join(out, SERVICE_WORKER), written)


def make_site(args):
    root = os.path.abspath(args.root)
    out = os.path.abspath(args.out)
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    built_from = read_sources(args.sources)
    programs = workspace.programs(os.path.join(root, "programs.txt"))
    listed = [(p.name, p.words, p) for p in programs]
    listed += [(p.runner(), workspace.runner_words(p.name), p) for p in programs if p.drill]
    sessions = sessions_by_page(os.path.join(root, "README.md"))
    known = {f"{name}.1.html" for name, _, _ in listed}

    for asset in sorted(os.listdir(os.path.join(root, "site"))):
        if asset.endswith((".js", ".css", ".svg")) and asset != SERVICE_WORKER:
            copy(os.path.join(root, "site", asset), os.path.join(out, "assets", asset))
    # The source map that xterm.mjs names goes with it, for a browser's
    # developer tools.
    for part in ("lib/xterm.mjs", "lib/xterm.mjs.map", "css/xterm.css", "LICENSE"):
        copy(os.path.join(args.xterm, part),
             os.path.join(out, "assets", "xterm", os.path.basename(part)))
    # The fit addon, and the source map it names.
    for part, copied in (("lib/addon-fit.mjs", "addon-fit.mjs"),
                         ("lib/addon-fit.mjs.map", "addon-fit.mjs.map"),
                         ("LICENSE", "addon-fit.LICENSE")):
        copy(os.path.join(args.xterm_fit, part), os.path.join(out, "assets", "xterm", copied))
    # The highlighter, as ES modules: its core and the one language of the
    # sources, which the pages import once their program has started.
    for part in ("es/core.min.js", "es/languages/cpp.min.js", "LICENSE"):
        copy(os.path.join(args.highlight, part),
             os.path.join(out, "assets", "highlight", os.path.basename(part)))

    for name, words, program in listed:
        if name not in built_from:
            raise SiteError(f"{args.sources}: no sources of {name}")
        module = os.path.join(args.bin, f"{name}.wasm")
        copy(module, os.path.join(out, "bin", f"{name}.wasm"))
        copy(module + ".map", os.path.join(out, "bin", f"{name}.wasm.map"))
        files = []
        for path in with_headers(built_from[name], root):
            shown = os.path.relpath(path, root)
            files.append((shown, source_text(path)))
            copy(path, os.path.join(out, "src", shown))
        routines = None
        if name != program.name:
            routines = [list(pair) for pair in
                        listing_of(args.node, os.path.join(args.bin, f"{name}.js"))]
        manual = f"{name}.1"
        write(os.path.join(out, f"{name}.html"),
              program_page(name, words, manual, files, routines, sessions.get(name, [])))
        fragment = manual_html(args.mandoc, os.path.join(root, program.name, manual), known)
        write(os.path.join(out, "man", f"{manual}.html"), manual_page(name, manual, fragment))

    write(os.path.join(out, "index.html"),
          index_page([(name, words, f"{name}.1") for name, words, _ in listed],
                     len(programs)))
    write_service_worker(os.path.join(root, "site", SERVICE_WORKER), out)


def main(argv):
    parser = argparse.ArgumentParser(prog="site.py", description=__doc__.split("\n")[0])
    for option in ("root", "bin", "out", "sources", "xterm", "xterm-fit", "highlight", "node",
                   "mandoc"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args(argv)
    try:
        make_site(args)
    except (SiteError, ValueError) as e:
        print(f"site.py: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"site.py: {e.filename or ''}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
