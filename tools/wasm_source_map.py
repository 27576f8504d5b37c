"""Gives a wasm32 program its source map, made from the module's own line table.

Usage: wasm_source_map.py --root ROOT --emscripten DIR --dwarfdump PATH
                          --keep DIR MODULE.wasm

A program of the wasm32 build is linked with DWARF (-g). This keeps that
module as it was linked, in KEEP/NAME.wasm, for the test that holds the map
to the line table; writes NAME.wasm.map beside the module, made by
emscripten's own tools/wasm-sourcemap.py from the line table; and writes the
module again without its DWARF, with a sourceMappingURL section naming
NAME.wasm.map, to be found beside it. Only custom sections after the code
are dropped, so every offset of the code stays what the line table says.
The module's name section stays: a stack in the browser names each
function by it.

The map names every source by its path, never by a machine's: a file of the
tree (ROOT) by its path in the tree (rpncalc/Projects/pr_05/rpn.cpp), a file
of emscripten (its C library, and the headers of its sysroot) by its path
in emscripten's directory DIR, under emscripten/
(emscripten/system/lib/libc/musl/src/stdio/vfscanf.c). Debian builds
emscripten's libraries with their headers in debian/em_cache/, which it
installs as DIR/cache/. A source that is neither is an error.

Exit status 0 when all is written, 1 with a message when something is wrong.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Where Debian's build of emscripten's libraries had the cache it installs.
DEBIAN_CACHE = "debian/em_cache/"


class MapError(Exception):
    pass


def uleb(data, at):
    """The unsigned LEB128 number at data[at:]: (value, where it ends)."""
    value = shift = 0
    while True:
        if at >= len(data):
            raise MapError("a section's size runs past the end of the module")
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def uleb_bytes(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def sections(module):
    """The module's sections: (id, name or None, start, end) each, the
    section's bytes being module[start:end], its header included."""
    if module[:8] != b"\0asm\1\0\0\0":
        raise MapError("not a WebAssembly module of version 1")
    found = []
    at = 8
    while at < len(module):
        start = at
        kind = module[at]
        size, body = uleb(module, at + 1)
        end = body + size
        if end > len(module):
            raise MapError("a section runs past the end of the module")
        name = None
        if kind == 0:
            length, name_at = uleb(module, body)
            name = module[name_at:name_at + length].decode("utf-8", "replace")
        found.append((kind, name, start, end))
        at = end
    return found


def without_dwarf(module, url):
    """The module without its .debug_ sections (and any sourceMappingURL),
    with a sourceMappingURL section naming url at its end."""
    parts = []
    code_seen = False
    for kind, name, start, end in sections(module):
        if kind == 10:
            code_seen = True
        if kind == 0 and (name.startswith(".debug_") or name == "sourceMappingURL"):
            if not code_seen:
                raise MapError(f"its section {name} comes before the code: dropping it"
                               " would move the code the map points into")
            continue
        parts.append(module[start:end])
    name = b"sourceMappingURL"
    payload = uleb_bytes(len(name)) + name + uleb_bytes(len(url)) + url.encode("utf-8")
    parts.append(b"\0" + uleb_bytes(len(payload)) + payload)
    return module[:8] + b"".join(parts)


def source_name(path, root, emscripten):
    """The name in the map of a source that wasm-sourcemap.py names path
    (relative to root, where it ran)."""
    if path.startswith(DEBIAN_CACHE):
        path = os.path.relpath(os.path.join(emscripten, "cache", path[len(DEBIAN_CACHE):]), root)
    full = os.path.normpath(os.path.join(root, path))
    if os.path.commonpath([full, root]) == root and os.path.isfile(full):
        return os.path.relpath(full, root).replace(os.sep, "/")
    for where in (full, os.path.join(emscripten, path)):
        where = os.path.normpath(where)
        if os.path.commonpath([where, emscripten]) == emscripten and os.path.isfile(where):
            return "emscripten/" + os.path.relpath(where, emscripten).replace(os.sep, "/")
    raise MapError(f"its line table names {path}, a file neither of the tree nor of emscripten")


def make_map(module_path, root, emscripten, dwarfdump, keep):
    name = os.path.basename(module_path)
    with open(module_path, "rb") as f:
        module = f.read()
    if not any(kind == 0 and sname == ".debug_line" for kind, sname, _, _ in sections(module)):
        raise MapError("it has no line table (.debug_line): link it with -g")
    os.makedirs(keep, exist_ok=True)
    shutil.copyfile(module_path, os.path.join(keep, name))
    with tempfile.TemporaryDirectory() as scratch:
        made = os.path.join(scratch, "map")
        done = subprocess.run([sys.executable, os.path.join(emscripten, "tools", "wasm-sourcemap.py"),
                               module_path, f"--dwarfdump={dwarfdump}", "-o", made,
                               f"--basepath={root}"],
                              cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise MapError("wasm-sourcemap.py: " + done.stderr.decode("utf-8", "replace").strip())
        with open(made, encoding="utf-8") as f:
            source_map = json.load(f)
    source_map["sources"] = [source_name(s, root, emscripten) for s in source_map["sources"]]
    source_map.pop("sourcesContent", None)
    if not source_map["mappings"]:
        raise MapError("its line table maps nothing")
    with open(module_path + ".map", "w", encoding="utf-8") as f:
        json.dump(source_map, f, separators=(",", ":"))
    stripped = without_dwarf(module, name + ".map")
    with open(module_path + ".new", "wb") as f:
        f.write(stripped)
    shutil.copymode(module_path, module_path + ".new")
    os.replace(module_path + ".new", module_path)


def main(argv):
    parser = argparse.ArgumentParser(prog="wasm_source_map.py", description=__doc__.split("\n")[0])
    for option in ("root", "emscripten", "dwarfdump", "keep"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("module")
    args = parser.parse_args(argv)
    try:
        make_map(os.path.abspath(args.module), os.path.realpath(args.root), os.path.realpath(args.emscripten),
                 args.dwarfdump, args.keep)
    except MapError as e:
        print(f"wasm_source_map.py: {args.module}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"wasm_source_map.py: {e.filename or args.module}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
