#!/usr/bin/env python3
"""Serves the web page of the programs (or any directory) to this machine.

    serve.py DIR [--port N]

DIR and nothing else is served, on 127.0.0.1 alone, at PORT (8000 unless
--port says otherwise; --port 0 picks a free one). The address to open,
http://127.0.0.1:PORT/, is the one line on standard output, and the server
runs until interrupted: Ctrl-C ends it quietly, status 0.

The page's terminal shares memory with the program it runs
(SharedArrayBuffer), which a browser allows only to a cross-origin isolated
page: every response, an error's too, carries

    Cross-Origin-Opener-Policy: same-origin
    Cross-Origin-Embedder-Policy: require-corp
    Cross-Origin-Resource-Policy: same-origin

and Cache-Control: no-cache, so that a page rebuilt shows on the next reload.
A file is sent with its Last-Modified time, and a request whose
If-Modified-Since is that time or later gets 304 (Not Modified) and no body:
a reload fetches again only what has changed. Every response carries the
site's Content-Security-Policy (POLICY): its pages load and run nothing
but what comes from this server.

Only a request for this server by its own name is answered: a Host of
127.0.0.1:PORT or localhost:PORT. Any other, and a request without one, gets
421 (Misdirected Request): a page of another site whose name its owner has
pointed at 127.0.0.1 is refused, and cannot read DIR.

What a request gets:
  - a file of DIR, with its type by extension (TYPES; any other is
    application/octet-stream);
  - for a directory, its index.html; a directory named without its last
    slash is redirected to the name with it (301), so that the page's
    relative links resolve; a directory without index.html is 404: DIR's
    contents are never listed;
  - 404 for a name DIR does not hold;
  - 403 for a way out of DIR: a ".." segment, typed or encoded (%2e%2e),
    and a name that resolves outside DIR, through a symbolic link anywhere
    on its way. A path is always read under DIR: /etc/passwd and
    //etc/passwd are DIR/etc/passwd;
  - 405 for a method other than GET and HEAD, 400 for a request whose
    target is not a path.

Only failed requests are logged, one line each on standard error ("serve.py:
404 GET /missing.js"): a page that lacks a file shows it there; the files
it finds are not listed.

Exit status: 0 when interrupted; 2 when it cannot serve: a usage error, DIR
missing or not a directory, the port in use or not allowed.
"""

import argparse
import email.utils
import errno
import http.server
import os
import socket
import socketserver
import sys
import urllib.parse

HOST = "127.0.0.1"
DEFAULT_PORT = 8000
NAME = "serve.py"

TEXT = "text/plain; charset=utf-8"
TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".wasm": "application/wasm",
    ".css": "text/css",
    ".json": "application/json",
    ".map": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".txt": TEXT,
    ".md": TEXT,
    ".cpp": TEXT,
    ".cc": TEXT,
    ".c": TEXT,
    ".h": TEXT,
    ".hpp": TEXT,
    ".in": TEXT,
    ".cases": TEXT,
    ".1": TEXT,
}

# What the site's pages may load and run (tools/site.py gives each page the
# same in a <meta>): their own files alone, no inline script, WebAssembly
# compiled from their own modules, and the styles their terminal sets.
POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval';"
          " style-src 'self' 'unsafe-inline'")

ISOLATION = (
    ("Cross-Origin-Opener-Policy", "same-origin"),
    ("Cross-Origin-Embedder-Policy", "require-corp"),
    ("Cross-Origin-Resource-Policy", "same-origin"),
)


def shown(text):
    """TEXT with the characters a terminal would act on escaped."""
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)


class Refused(Exception):
    """A request answered with an error: the status."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An idle kept-alive connection is closed after this, its thread ended.
    timeout = 60
    root = None  # the real path of DIR, set by serve()
    allow = False  # whether a response says which methods are allowed

    def version_string(self):
        return NAME

    def parse_request(self):
        self.allow = False
        if not super().parse_request():
            return False
        if not self.addressed():
            self.send_error(421)
            return False
        if self.command not in ("GET", "HEAD"):
            self.allow = True
            self.send_error(405)
            return False
        return True

    def addressed(self):
        """Whether the request's Host names this server: 127.0.0.1 or
        localhost, with its port (which a browser leaves out for 80)."""
        host = self.headers.get("Host")
        if host is None:
            return False
        port = self.server.server_port
        names = [f"{HOST}:{port}", f"localhost:{port}"]
        if port == 80:
            names += [HOST, "localhost"]
        return host.strip().lower() in names

    def end_headers(self):
        for name, value in ISOLATION:
            self.send_header(name, value)
        self.send_header("Content-Security-Policy", POLICY)
        self.send_header("Cache-Control", "no-cache")
        self.send_header("X-Content-Type-Options", "nosniff")
        if self.allow:
            self.send_header("Allow", "GET, HEAD")
        super().end_headers()

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def answer(self, body):
        try:
            path, redirect = self.resolve()
        except Refused as refused:
            self.send_error(refused.status)
            return
        if redirect:
            self.send_response(301)
            self.send_header("Location", redirect)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        try:
            f = open(path, "rb")
        except PermissionError:
            self.send_error(403)
            return
        except OSError:
            self.send_error(404)
            return
        with f:
            status = os.fstat(f.fileno())
            size = status.st_size
            modified = int(status.st_mtime)
            if self.unmodified_since(modified):
                self.send_response(304)
                self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
            self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1].lower(),
                                                       "application/octet-stream"))
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if body:
                while True:
                    chunk = f.read(1 << 16)
                    if not chunk:
                        break
                    self.wfile.write(chunk)

    def unmodified_since(self, modified):
        """Whether the request's If-Modified-Since is MODIFIED (seconds since
        the epoch) or later; a date that cannot be read is no condition."""
        since = self.headers.get("If-Modified-Since")
        if since is None:
            return False
        try:
            parsed = email.utils.parsedate_tz(since)
        except (TypeError, ValueError):
            return False
        if parsed is None:
            return False
        return modified <= email.utils.mktime_tz(parsed)

    def resolve(self):
        """The file of DIR the request names, and None; or None and where a
        directory named without its last slash is redirected. Refused when
        there is none to serve."""
        target = self.path.split("#", 1)[0]
        target, _, query = target.partition("?")
        if not target.startswith("/"):
            raise Refused(400)
        decoded = urllib.parse.unquote(target)
        if "\0" in decoded:
            raise Refused(404)
        parts = [p for p in decoded.split("/") if p not in ("", ".")]
        if ".." in parts:
            raise Refused(403)
        path = os.path.join(self.root, *parts)
        real = self.inside(path)
        if os.path.isdir(real):
            if not decoded.endswith("/"):
                # Built from the parts, not the request: "//host" must not
                # become a redirect to another site.
                where = "/" + "".join(urllib.parse.quote(p) + "/" for p in parts)
                return None, where + ("?" + query if query else "")
            real = self.inside(os.path.join(path, "index.html"))
        elif decoded.endswith("/"):
            raise Refused(404)
        if not os.path.isfile(real):
            raise Refused(404)
        return real, None

    def inside(self, path):
        """The real path of PATH; Refused when it is not under DIR."""
        real = os.path.realpath(path)
        if os.path.commonpath((self.root, real)) != self.root:
            raise Refused(403)
        return real

    def log_request(self, code="-", size="-"):
        if isinstance(code, http.server.HTTPStatus):
            code = code.value
        if isinstance(code, int) and code >= 400:
            request = f"{self.command} {self.path}" if self.command else self.requestline
            if code == 421:
                request += f" (Host: {self.headers.get('Host', 'none')})"
            self.server.report(f"{code} {shown(request)}")

    def log_message(self, format, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True  # a port just left is free again at once

    def server_bind(self):
        # HTTPServer's own looks the host's name up, which can take seconds.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def report(self, line):
        try:
            print(f"{NAME}: {line}", file=sys.stderr, flush=True)
        except OSError:
            pass

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, socket.timeout)):
            return  # the browser went away: nothing to tell
        self.report(f"while answering a request: {error!r}")


def port_number(text):
    if not text.isdigit() or int(text) > 65535:
        raise argparse.ArgumentTypeError(f"{text!r} is not a port number (0 to 65535)")
    return int(text)


def serve(directory, port):
    if not os.path.exists(directory):
        print(f"{NAME}: {directory} does not exist: is the site built?"
              f" ./run web builds it, then serves it", file=sys.stderr)
        return 2
    if not os.path.isdir(directory):
        print(f"{NAME}: {directory} is not a directory", file=sys.stderr)
        return 2
    Handler.root = os.path.realpath(directory)
    try:
        server = Server((HOST, port), Handler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            print(f"{NAME}: port {port} of {HOST} is in use; pick another with --port N"
                  f" (--port 0 picks a free one)", file=sys.stderr)
        else:
            print(f"{NAME}: cannot listen on port {port} of {HOST}: {error.strerror};"
                  f" pick another with --port N", file=sys.stderr)
        return 2
    with server:
        try:
            print(f"http://{HOST}:{server.server_port}/", flush=True)
        except OSError:
            pass
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


def main(argv):
    parser = argparse.ArgumentParser(
        prog=NAME,
        description=f"Serve DIR on {HOST} alone, with the headers that make its pages"
                    " cross-origin isolated; Ctrl-C stops it.")
    parser.add_argument("directory", metavar="DIR", help="the directory to serve")
    parser.add_argument("--port", type=port_number, default=DEFAULT_PORT, metavar="N",
                        help=f"the port (default {DEFAULT_PORT}; 0 picks a free one)")
    args = parser.parse_args(argv)
    try:
        return serve(args.directory, args.port)
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
