#!/usr/bin/env python3
"""tools/serve.py serves its directory alone, to this machine alone, with
the headers that make a page cross-origin isolated; ./run web builds the
site when needed, then becomes that server.

A server on a small fixture site (--port 0) answers every request, an
error's too, with the isolation headers; gives each file with its type, a
directory's index.html and never a listing; refuses every way out of the
directory (403) and names it does not hold (404); answers HEAD without a
body and other methods with 405; answers 421 to a Host that is not its own;
sends each file's Last-Modified and answers If-Modified-Since with 304; and
listens on 127.0.0.1 alone, as /proc/net/tcp shows. Its streams and status are pinned from start to
Ctrl-C, and so are its refusals: a port in use, a directory missing. ./run
web runs in a copy of ./run's tree with a fake cmake on a PATH of its own.
Every request goes to 127.0.0.1 and every wait is bounded.

The pages that tools/site.py writes carry the same policy in a <meta>, and
keep what they are given inside its attribute or element.
"""
import html.parser
import http.client
import importlib.util
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
SERVE = os.path.join(TOP, "tools", "serve.py")
PYTHON = [sys.executable, "-S"]
# Seconds that any one wait may take: a limit on what hangs, far above what a
# start or a request takes even on a machine busy with other work (5 s was
# not enough for serve.py to start and refuse a port there).
LIMIT = 60
HOST = "127.0.0.1"
ISOLATION = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
}
POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval';"
          " style-src 'self' 'unsafe-inline'")
HTML = "text/html; charset=utf-8"
TEXT = "text/plain; charset=utf-8"

# The fixture site: each file, its bytes and the type it is served with.
FILES = {
    "index.html": (b"<!doctype html><title>top</title>", HTML),
    "app.js": (b"console.log(1);\n", "text/javascript"),
    "worker.mjs": (b"export {};\n", "text/javascript"),
    "prog.wasm": (b"\0asm\1\0\0\0", "application/wasm"),
    "style.css": (b"body { margin: 0 }\n", "text/css"),
    "programs.json": (b"[]\n", "application/json"),
    "icon.svg": (b"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"),
    "icon.png": (b"\x89PNG\r\n\x1a\n", "image/png"),
    "notes.txt": (b"notes\n", TEXT),
    "src/rpn.cpp": (b"int main() {}\n", TEXT),
    "src/stack.h": (b"#pragma once\n", TEXT),
    "src/rpncalc.1": (b".Dd\n", TEXT),
    "blob.data": (b"\1\2\3", "application/octet-stream"),
    "sub/index.html": (b"<title>sub</title>", HTML),
    "empty/unlisted.txt": (b"", TEXT),
}
SECRET = b"outside the site"
# When app.js was last changed, as seconds since the epoch and as HTTP says it.
MODIFIED = 1700000000
MODIFIED_SHOWN = "Tue, 14 Nov 2023 22:13:20 GMT"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_site(top):
    """TOP/site, the fixture site, with secrets beside it that symbolic
    links in it point to; its path."""
    site = os.path.join(top, "site")
    for name, (data, _) in FILES.items():
        write(os.path.join(site, name), data)
    write(os.path.join(top, "secret.txt"), SECRET)
    write(os.path.join(top, "secrets", "secret.txt"), SECRET)
    os.symlink("../secret.txt", os.path.join(site, "out.txt"))
    os.symlink(os.path.join(top, "secrets"), os.path.join(site, "out-dir"))
    os.symlink("index.html", os.path.join(site, "in.html"))
    os.utime(os.path.join(site, "app.js"), (MODIFIED, MODIFIED))
    return site


def start(command, **options):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **options)


def first_line(process):
    """The first line PROCESS writes to standard output, within LIMIT."""
    deadline = time.monotonic() + LIMIT
    got = b""
    while not got.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            process.kill()
            process.communicate()
            raise AssertionError(f"no line on standard output within {LIMIT} s: {got!r}")
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            _, err = process.communicate(timeout=LIMIT)
            raise AssertionError(f"ended with status {process.returncode} after {got!r};"
                                 f" standard error: {err!r}")
        got += chunk
    return got


def port_of(line):
    prefix = f"http://{HOST}:".encode()
    if not (line.startswith(prefix) and line.endswith(b"/\n")):
        raise AssertionError(f"not the address to open: {line!r}")
    return int(line[len(prefix):-2])


def finish(process, what):
    """The rest of standard output, standard error and the status, within
    LIMIT; past it the process is killed and WHAT is the failure."""
    try:
        out, err = process.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError(what)
    return out, err, process.returncode


def interrupt(process):
    """Ctrl-C: the rest of standard output, standard error and the status."""
    process.send_signal(signal.SIGINT)
    return finish(process, f"still running {LIMIT} s after Ctrl-C")


def fetch(test, port, path, method="GET", headers=None, connection=None):
    """PATH from the server: status, headers and body, the headers checked
    for cross-origin isolation and the policy whatever the status. HEADERS
    are sent too; a Host of None, none at all. CONNECTION is used and left
    open when given."""
    own = connection is None
    if own:
        connection = http.client.HTTPConnection(HOST, port, timeout=LIMIT)
    try:
        headers = dict(headers or {})
        host = headers.pop("Host", f"{HOST}:{port}")
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        if host is not None:
            connection.putheader("Host", host)
        for name, value in headers.items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
    finally:
        if own:
            connection.close()
    for name, value in list(ISOLATION.items()) + [("Content-Security-Policy", POLICY)]:
        test.assertEqual(response.getheader(name), value, f"{method} {path}: {name}")
    return response.status, response, body


class Serving(unittest.TestCase):
    """One server on the fixture site for every request."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="serve-")
        cls.site = make_site(cls.top)
        cls.server = start(PYTHON + [SERVE, cls.site, "--port", "0"])
        try:
            cls.port = port_of(first_line(cls.server))
        except AssertionError:
            shutil.rmtree(cls.top)
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.server.poll() is None:
            cls.server.kill()
        cls.server.communicate()
        shutil.rmtree(cls.top)

    def get(self, path, method="GET", headers=None):
        return fetch(self, self.port, path, method, headers)

    def test_files_with_their_types(self):
        for name, (data, kind) in FILES.items():
            with self.subTest(name=name):
                status, response, body = self.get("/" + name)
                self.assertEqual((status, response.getheader("Content-Type"), body),
                                 (200, kind, data))

    def test_directories_their_index_never_a_listing(self):
        top = FILES["index.html"][0]
        for path, want in [("/", (200, top)),
                           ("/index.html?v=2", (200, top)),
                           ("/in.html", (200, top)),  # a link that stays inside
                           ("/sub/", (200, FILES["sub/index.html"][0])),
                           ("/missing.js", (404, None)),
                           ("/sub/missing/", (404, None)),
                           ("/index.html/", (404, None)),
                           ("/empty/", (404, None))]:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, want[0])
                if want[1] is not None:
                    self.assertEqual(body, want[1])
                self.assertNotIn(b"unlisted", body)
        # Relative links in a directory's page need its last slash.
        status, response, _ = self.get("/sub?x=1")
        self.assertEqual((status, response.getheader("Location")), (301, "/sub/?x=1"))
        status, response, _ = self.get("//sub")
        self.assertEqual((status, response.getheader("Location")), (301, "/sub/"))

    def test_every_way_out_refused(self):
        for path, want in [("/../secret.txt", 403),
                           ("/sub/../../secret.txt", 403),
                           ("/%2e%2e/secret.txt", 403),
                           ("/%2E%2E%2Fsecret.txt", 403),
                           ("/sub/%2e%2e/index.html", 403),
                           ("/out.txt", 403),
                           ("/out-dir/secret.txt", 403),
                           ("/out-dir/", 403),
                           # A path is read under the site, never as the machine's.
                           (f"{self.top}/secret.txt", 404),
                           (f"/{self.top}/secret.txt", 404),
                           (f"/%2F{self.top.lstrip('/')}/secret.txt", 404),
                           ("/secret.txt%00.html", 404)]:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, want)
                self.assertNotIn(SECRET, body)

    def test_head_and_other_methods(self):
        data, kind = FILES["prog.wasm"]
        status, response, body = self.get("/prog.wasm", "HEAD")
        self.assertEqual((status, response.getheader("Content-Type"),
                          response.getheader("Content-Length"), body),
                         (200, kind, str(len(data)), b""))
        status, _, body = self.get("/missing.js", "HEAD")
        self.assertEqual((status, body), (404, b""))
        for method in ["POST", "PUT", "DELETE", "OPTIONS"]:
            with self.subTest(method=method):
                status, response, _ = self.get("/", method)
                self.assertEqual((status, response.getheader("Allow")), (405, "GET, HEAD"))

    def test_only_its_own_host_answered(self):
        # A page of another site, its name pointed at 127.0.0.1, sends that
        # name: refused, whatever it asks for.
        port = self.port
        for host, want in [(f"{HOST}:{port}", 200),
                           (f"localhost:{port}", 200),
                           (f"LocalHost:{port}", 200),
                           (f"rebound.example:{port}", 421),
                           (f"localhost.rebound.example:{port}", 421),
                           (f"{HOST}:{port + 1}", 421),
                           (HOST, 421),  # the port is not 80
                           ("localhost", 421),
                           ("", 421),
                           (None, 421)]:
            for method in ["GET", "HEAD", "POST"]:
                with self.subTest(host=host, method=method):
                    status, _, body = self.get("/app.js", method, {"Host": host})
                    self.assertEqual(status, want if method != "POST" or want == 421 else 405)
                    if want == 421:
                        self.assertNotIn(FILES["app.js"][0], body)

    def test_last_modified_and_if_modified_since(self):
        data = FILES["app.js"][0]
        status, response, body = self.get("/app.js")
        self.assertEqual((status, response.getheader("Last-Modified"), body),
                         (200, MODIFIED_SHOWN, data))
        earlier = "Tue, 14 Nov 2023 22:13:19 GMT"
        later = "Wed, 15 Nov 2023 00:00:00 GMT"
        for since, want in [(MODIFIED_SHOWN, 304),
                            (later, 304),
                            ("Tuesday, 14-Nov-23 22:13:20 GMT", 304),  # the old form
                            (earlier, 200),
                            ("yesterday", 200),
                            ("", 200)]:
            for method in ["GET", "HEAD"]:
                with self.subTest(since=since, method=method):
                    status, response, body = self.get("/app.js", method,
                                                      {"If-Modified-Since": since})
                    self.assertEqual((status, response.getheader("Last-Modified"), body),
                                     (want, MODIFIED_SHOWN,
                                      data if want == 200 and method == "GET" else b""))
        # A 304 has no body: the next answer on the connection is whole.
        connection = http.client.HTTPConnection(HOST, self.port, timeout=LIMIT)
        try:
            for since, want in [(MODIFIED_SHOWN, (304, b"")), (earlier, (200, data))]:
                status, _, body = fetch(self, self.port, "/app.js", "GET",
                                        {"If-Modified-Since": since}, connection)
                self.assertEqual((status, body), want)
        finally:
            connection.close()
        # An error or a redirect is no file: none of either.
        for path in ["/missing.js", "/sub"]:
            with self.subTest(path=path):
                status, response, _ = self.get(path, headers={"If-Modified-Since": later})
                self.assertEqual((status, response.getheader("Last-Modified")),
                                 (404 if path == "/missing.js" else 301, None))

    def test_listens_on_127_0_0_1_alone(self):
        # /proc/net/tcp shows each socket's address as a number in the
        # machine's byte order, in hexadecimal; state 0A is LISTEN.
        loopback = "%08X" % struct.unpack("=I", socket.inet_aton(HOST))[0]
        listening = []
        for table in ["/proc/net/tcp", "/proc/net/tcp6"]:
            try:
                with open(table) as f:
                    rows = f.read().splitlines()[1:]
            except OSError:
                if table.endswith("6"):
                    continue  # no IPv6 on this machine
                self.skipTest(f"{table} cannot be read")
            for row in rows:
                local, state = row.split()[1], row.split()[3]
                address, port = local.split(":")
                if int(port, 16) == self.port and state == "0A":
                    listening.append(address)
        self.assertEqual(listening, [loopback])


class Streams(unittest.TestCase):
    """What serve.py writes and its status, byte for byte."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="serve-")
        self.addCleanup(shutil.rmtree, self.top)
        self.site = make_site(self.top)

    def run_serve(self, *args):
        process = start(PYTHON + [SERVE] + list(args))
        return finish(process, f"serve.py {args}: still running after {LIMIT} s")

    def test_address_then_failed_requests_then_quiet_end(self):
        server = start(PYTHON + [SERVE, self.site, "--port", "0"])
        self.addCleanup(lambda: server.poll() is not None or (server.kill(), server.communicate()))
        line = first_line(server)
        port = port_of(line)
        self.assertEqual(fetch(self, port, "/")[0], 200)
        self.assertEqual(fetch(self, port, "/missing.js")[0], 404)
        self.assertEqual(fetch(self, port, "/../secret.txt")[0], 403)
        self.assertEqual(fetch(self, port, "/", headers={"Host": "a.example"})[0], 421)
        self.assertEqual(fetch(self, port, "/", headers={"Host": None})[0], 421)
        out, err, status = interrupt(server)
        self.assertEqual((line + out, err, status),
                         (f"http://{HOST}:{port}/\n".encode(),
                          b"serve.py: 404 GET /missing.js\n"
                          b"serve.py: 403 GET /../secret.txt\n"
                          b"serve.py: 421 GET / (Host: a.example)\n"
                          b"serve.py: 421 GET / (Host: none)\n", 0))

    def test_port_in_use(self):
        with socket.socket() as taken:
            taken.bind((HOST, 0))
            taken.listen()
            port = taken.getsockname()[1]
            self.assertEqual(self.run_serve(self.site, "--port", str(port)),
                             (b"", f"serve.py: port {port} of {HOST} is in use; pick another"
                                   f" with --port N (--port 0 picks a free one)\n".encode(), 2))

    def test_refusals(self):
        missing = os.path.join(self.top, "build", "site")
        file = os.path.join(self.site, "notes.txt")
        usage = b"usage: serve.py [-h] [--port N] DIR\n"
        for args, err in [
                ([missing], f"serve.py: {missing} does not exist: is the site built?"
                            f" ./run web builds it, then serves it\n".encode()),
                ([file], f"serve.py: {file} is not a directory\n".encode()),
                ([self.site, "--port", "65536"],
                 usage + b"serve.py: error: argument --port:"
                         b" '65536' is not a port number (0 to 65535)\n"),
                ([], usage + b"serve.py: error: the following arguments are required: DIR\n")]:
            with self.subTest(args=args):
                self.assertEqual(self.run_serve(*args), (b"", err, 2))


def site_writer():
    """tools/site.py as a module (its name would be the standard library's)."""
    found = importlib.util.spec_from_file_location("site_writer",
                                                   os.path.join(TOP, "tools", "site.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class Parsed(html.parser.HTMLParser):
    """A page's elements, (tag, attributes), and the text of its scripts."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.scripts = []
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))
        if tag == "script":
            self.scripts.append("")

    def handle_data(self, data):
        if self.lasttag == "script" and self.scripts and self.elements[-1][0] == "script":
            self.scripts[-1] += data


class Code(html.parser.HTMLParser):
    """A page's source as a browser reads it: the text of its <code>, its
    lines (data-line, text) and the text of its numbers."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.text, self.lines, self.numbers = "", [], ""
        self.inside = None   # "code", "line", "numbers" or None
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "code" and "data-path" in attrs:
            self.inside = "code"
        elif tag == "span" and self.inside == "code" and attrs.get("class") == "line":
            self.inside = "line"
            self.lines.append((attrs["data-line"], ""))
        elif tag == "pre" and attrs.get("class") == "numbers":
            self.inside = "numbers"

    def handle_endtag(self, tag):
        if tag == "span" and self.inside == "line":
            self.inside = "code"
        elif tag in ("code", "pre"):
            self.inside = None

    def handle_data(self, data):
        if self.inside in ("code", "line"):
            self.text += data
        if self.inside == "line":
            number, text = self.lines[-1]
            self.lines[-1] = (number, text + data)
        elif self.inside == "numbers":
            self.numbers += data


class Pages(unittest.TestCase):
    """What tools/site.py writes into a page keeps to its attribute, its link
    and its element, whatever the names; and the page's policy is the
    server's, with no script of its own in the page."""

    site = site_writer()
    NAME = 'a "b" <c> & d\'e f#g?h%i'   # a file name as hostile as a name can be

    def page(self):
        files = [(f"src/{self.NAME}.h", "int x; // </script> <!-- \r\n")]
        routines = [[self.NAME, "words <!-- </script>"]]
        sessions = [{"name": "s", "file": "README.md", "shown": self.NAME, "arguments": [],
                     "input": ["<!-- <script>\n"]}]
        return self.site.program_page("prog", "what it does", "prog.1", files, routines, sessions)

    def test_attributes_links_and_data_kept_whole(self):
        parsed = Parsed(self.page())
        attributes = {(tag, name): value for tag, found in parsed.elements
                      for name, value in found.items()}
        self.assertEqual(attributes[("code", "data-path")], f"src/{self.NAME}.h")
        self.assertEqual(attributes[("a", "data-routine")], self.NAME)
        links = [found["href"] for tag, found in parsed.elements if tag == "a"]
        self.assertIn("src/src/a%20%22b%22%20%3Cc%3E%20%26%20d%27e%20f%23g%3Fh%25i.h", links)
        self.assertIn("?routine=a%20%22b%22%20%3Cc%3E%20%26%20d%27e%20f%23g%3Fh%25i", links)
        # The page's data is read back as it was given, and no "<" is left
        # in it to end its element or open a comment.
        self.assertEqual(len(parsed.scripts), 4)  # isolation.js, early.js, program.js, the data
        data = parsed.scripts[-1]
        self.assertNotIn("<", data)
        page = json.loads(data)
        self.assertEqual((page["routines"], page["sessions"][0]["input"]),
                         ([[self.NAME, "words <!-- </script>"]], ["<!-- <script>\n"]))

    def test_a_source_a_span_for_each_line_its_text_the_file(self):
        # A blank line, a line of what must be escaped, a carriage return,
        # and no newline at the end; then the same ended by a newline, and
        # a file of one empty line.
        text = "int a;\n\n<&>\r\n  x"
        cases = [
            (text, '<span class="line" data-line="1">int a;</span>\n'
                   '<span class="line" data-line="2"></span>\n'
                   '<span class="line" data-line="3">&lt;&amp;&gt;&#13;</span>\n'
                   '<span class="line" data-line="4">  x</span>', "1\n2\n3\n4"),
            (text + "\n", None, "1\n2\n3\n4"),
            ("\n", '<span class="line" data-line="1"></span>\n', "1"),
        ]
        for source, written, numbers in cases:
            with self.subTest(source=source):
                page = self.site.program_page("prog", "words", "prog.1",
                                              [("prog/a.cpp", source)], None, [])
                if written is not None:
                    self.assertIn(f'<code data-path="prog/a.cpp">{written}</code>', page)
                code = Code(page)
                self.assertEqual(code.text, source)
                count = numbers.count("\n") + 1
                self.assertEqual(code.lines, [(str(n), line) for n, line in
                                              enumerate(source.split("\n")[:count], 1)])
                self.assertEqual(code.numbers, numbers)

    def test_policy_and_no_script_of_the_page_itself(self):
        pages = [self.page(),
                 self.site.index_page([(self.NAME, "words", "x.1")], 1),
                 self.site.manual_page(self.NAME, "x.1", "<p>text</p>")]
        for page in pages:
            parsed = Parsed(page)
            metas = [found for tag, found in parsed.elements
                     if tag == "meta" and found.get("http-equiv") == "Content-Security-Policy"]
            self.assertEqual(metas, [{"http-equiv": "Content-Security-Policy", "content": POLICY}])
            self.assertEqual(self.site.POLICY, POLICY)
            for (tag, found), text in zip([e for e in parsed.elements if e[0] == "script"],
                                          parsed.scripts):
                # A script is a file of the site, or data that no browser runs.
                self.assertTrue("src" in found and not text.strip()
                                or found.get("type") == "application/json", (found, text))
            handlers = [(tag, name) for tag, found in parsed.elements for name in found
                        if name.startswith("on")]
            self.assertEqual(handlers, [])


# A cmake that logs its arguments to build/cmake.calls in the tree and, for
# FAKE_FAIL, prints its lines 1 to 25 and fails, a configure leaving its
# cache as CMake's does; else configuring leaves a cache and a build.ninja,
# and the build, the site.
CMAKE = """#!/bin/sh
echo "$*" >>build/cmake.calls
if [ -n "${FAKE_FAIL-}" ]; then
\t[ "$1" != --preset ] || : >build/wasm32/CMakeCache.txt
\ti=1
\twhile [ $i -le 25 ]; do echo "line $i"; i=$((i + 1)); done
\texit 1
fi
if [ "$1" = --preset ]; then
\t: >build/wasm32/CMakeCache.txt
\t: >build/wasm32/build.ninja
else
\tmkdir -p build/wasm32/site && echo '<p>site' >build/wasm32/site/index.html
fi
"""
BUILDING = b"run: building the site; the log goes to build/wasm32/build.log\n"
CONFIGURE = "--preset wasm32 --fresh\n"
BUILD = "--build --preset wasm32 --target site\n"


class RunWeb(unittest.TestCase):
    """./run web in a copy of its tree, on a PATH of the tools it needs, a
    fake cmake among them, the other tools of the site stand-ins that do
    nothing."""

    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="run-web-")
        self.addCleanup(shutil.rmtree, self.tree)
        for name in ["run", "programs.txt", "tools/serve.py", "tools/needs.sh"]:
            os.makedirs(os.path.dirname(os.path.join(self.tree, name)), exist_ok=True)
            shutil.copy2(os.path.join(TOP, name), os.path.join(self.tree, name))
        tools = os.path.join(self.tree, "fake-bin")
        os.mkdir(tools)
        for tool in ["dirname", "find", "mkdir", "tail", "rm", "mv"]:
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        os.symlink(sys.executable, os.path.join(tools, "python3"))
        for tool in ["ninja", "em++", "node", "npm", "mandoc"]:
            os.symlink(shutil.which("true"), os.path.join(tools, tool))
        with open(os.path.join(tools, "cmake"), "w") as f:
            f.write(CMAKE)
        os.chmod(os.path.join(tools, "cmake"), 0o755)
        self.env = dict(os.environ, PATH=tools)
        self.env.pop("FAKE_FAIL", None)
        self.env.pop("BUILD_SUBDIR", None)
        # The tree as old as can be: only what changes after counts as newer.
        for name in ["run", "programs.txt", "tools/serve.py", "tools/needs.sh", "tools", ""]:
            os.utime(os.path.join(self.tree, name), (1, 1))

    def run_web(self, *args, env=None):
        return start([os.path.join(self.tree, "run"), "web"] + list(args),
                     env=env or self.env, cwd=TOP)

    def calls(self):
        try:
            with open(os.path.join(self.tree, "build", "cmake.calls")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def serve_once(self):
        """./run web --port 0 until Ctrl-C, once it has served the site's page:
        its standard error and status."""
        process = self.run_web("--port", "0")
        line = first_line(process)
        status, _, body = fetch(self, port_of(line), "/")
        self.assertEqual((status, body), (200, b"<p>site\n"))
        out, err, status = interrupt(process)
        self.assertEqual((out, status), (b"", 0))
        return err

    def test_builds_when_needed_then_serves(self):
        self.assertEqual(self.serve_once(), BUILDING)
        self.assertEqual(self.calls(), CONFIGURE + BUILD)
        self.assertEqual(self.serve_once(), b"")
        self.assertEqual(self.calls(), CONFIGURE + BUILD)
        # A source changed: built again, its cache kept.
        os.utime(os.path.join(self.tree, "programs.txt"))
        self.assertEqual(self.serve_once(), BUILDING)
        self.assertEqual(self.calls(), CONFIGURE + BUILD + BUILD)

    def test_failed_build(self):
        process = self.run_web(env=dict(self.env, FAKE_FAIL="1"))
        out, err = process.communicate(timeout=LIMIT)
        tail = "".join(f"line {i}\n" for i in range(6, 26)).encode()
        self.assertEqual((out, err, process.returncode),
                         (b"", BUILDING + tail
                          + b"run: the build failed; its last lines are above,"
                            b" the whole log is build/wasm32/build.log\n", 2))
        self.assertFalse(os.path.exists(os.path.join(self.tree, "build/wasm32/run.stamp")))
        # The cause gone, the cache that the failed configure left is no
        # configured build: configured afresh, then served.
        self.assertEqual(self.serve_once(), BUILDING)
        self.assertEqual(self.calls(), CONFIGURE + CONFIGURE + BUILD)

    def test_arguments_refused_before_building(self):
        number = b"run: --port takes a number from 0 to 65535\n"
        other = b"run: web takes one option, --port N, or none\n"
        for args, err in [(["8000"], other),
                          (["--port"], other),
                          (["--port", "8000", "x"], other),
                          (["--port=8000"], other),
                          (["--port", "http"], number),
                          (["--port", "-1"], number),
                          (["--port", "65536"], number),
                          (["--port", "123456"], number)]:
            with self.subTest(args=args):
                process = self.run_web(*args)
                out, got = process.communicate(timeout=LIMIT)
                self.assertEqual((out, got, process.returncode),
                                 (b"", err + b"usage: ./run web [--port N]\n", 2))
        self.assertEqual(self.calls(), "")


if __name__ == "__main__":
    unittest.main()
