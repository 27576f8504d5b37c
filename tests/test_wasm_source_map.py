#!/usr/bin/env python3
"""tools/wasm_source_map.py, on modules and trees of its own: the module it
writes keeps every section but the DWARF ones, in order, and ends with the
sourceMappingURL it is given; it refuses a DWARF section before the code,
whose removal would move the code, and a module with no line table; and it
names each source of the map by its path in the tree, or under emscripten/
by its path in emscripten's directory (Debian's debian/em_cache/ being
emscripten's cache/), refusing any other. Each refusal is a message and
status 1, the module left as it was.
"""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location(
    "wasm_source_map", os.path.join(HERE, "..", "tools", "wasm_source_map.py"))
tool = importlib.util.module_from_spec(found)
found.loader.exec_module(tool)


def section(kind, body):
    return bytes([kind]) + tool.uleb_bytes(len(body)) + body


def custom(name, body=b"x"):
    encoded = name.encode("utf-8")
    return section(0, tool.uleb_bytes(len(encoded)) + encoded + body)


HEADER = b"\0asm\1\0\0\0"
TYPE = section(1, b"\x01\x60\x00\x00")
CODE = section(10, b"\x01\x02\x00\x0b")
NAMES = custom("name", b"\x00\x01\x00")


class Sections(unittest.TestCase):
    def test_dwarf_goes_the_rest_stays_in_order_and_the_url_is_last(self):
        module = HEADER + TYPE + CODE + custom(".debug_info") + NAMES + custom(".debug_line") \
            + custom("sourceMappingURL", b"\x03old")
        written = tool.without_dwarf(module, "rpncalc.wasm.map")
        url = b"rpncalc.wasm.map"
        self.assertEqual(written, HEADER + TYPE + CODE + NAMES
                         + custom("sourceMappingURL", bytes([len(url)]) + url))
        self.assertEqual([name for _, name, _, _ in tool.sections(written)],
                         [None, None, "name", "sourceMappingURL"])

    def test_refusals(self):
        for what, module, message in [
                ("DWARF before the code", HEADER + TYPE + custom(".debug_info") + CODE,
                 "its section .debug_info comes before the code"),
                ("not a module", b"\0asm\2\0\0\0" + CODE, "not a WebAssembly module of version 1"),
                ("a section cut short", HEADER + CODE[:-1], "a section runs past the end")]:
            with self.subTest(what), self.assertRaisesRegex(tool.MapError, message):
                tool.without_dwarf(module, "x.wasm.map")

    def test_a_module_without_a_line_table_is_left_as_it_was(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "p.wasm")
            module = HEADER + TYPE + CODE + custom(".debug_info") + NAMES
            with open(path, "wb") as f:
                f.write(module)
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                status = tool.main(["--root", scratch, "--emscripten", scratch, "--dwarfdump",
                                    "llvm-dwarfdump", "--keep", os.path.join(scratch, "keep"), path])
            self.assertEqual((status, err.getvalue()),
                             (1, f"wasm_source_map.py: {path}: it has no line table (.debug_line):"
                                 " link it with -g\n"))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), module)
            self.assertFalse(os.path.exists(path + ".map"))


class Names(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = os.path.join(scratch.name, "tree")
        self.emscripten = os.path.join(scratch.name, "usr", "share", "emscripten")
        for path in ("tree/rpncalc/rpn.cpp", "usr/share/emscripten/system/lib/libc/scanf.c",
                     "usr/share/emscripten/cache/sysroot/include/math.h"):
            os.makedirs(os.path.dirname(os.path.join(scratch.name, path)), exist_ok=True)
            open(os.path.join(scratch.name, path), "w").close()

    def test_each_source_by_its_path_in_the_tree_or_in_emscripten(self):
        up = os.path.relpath(self.emscripten, self.root)
        for given, named in [
                ("rpncalc/rpn.cpp", "rpncalc/rpn.cpp"),
                ("./rpncalc/../rpncalc/rpn.cpp", "rpncalc/rpn.cpp"),
                ("system/lib/libc/scanf.c", "emscripten/system/lib/libc/scanf.c"),
                (f"{up}/system/lib/libc/scanf.c", "emscripten/system/lib/libc/scanf.c"),
                ("debian/em_cache/sysroot/include/math.h", "emscripten/cache/sysroot/include/math.h")]:
            with self.subTest(given):
                self.assertEqual(tool.source_name(given, self.root, self.emscripten), named)

    def test_a_source_of_neither_is_refused(self):
        for given in ("rpncalc/gone.cpp", "../elsewhere/x.c", "/usr/include/stdio.h"):
            with self.subTest(given), self.assertRaisesRegex(
                    tool.MapError, f"its line table names {given}, a file neither of the tree"
                                   " nor of emscripten"):
                tool.source_name(given, self.root, self.emscripten)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-q"])
