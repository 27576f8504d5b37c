// The programs' source maps, under node alone: the page's table of a map
// (site/source-map.js) on a map made by hand, and on every module of the
// site, against the line table of the module as it was linked, with its
// DWARF (build/wasm32/dwarf/NAME.wasm), as llvm-dwarfdump --debug-line
// reads it: at every address of the table, the same file and line. Each
// module names its map in its sourceMappingURL section, the site has the
// map beside the module, and every source of a map is named by its path
// in the tree, or under emscripten/ for emscripten's own files. And the
// names of functions as the page says them (site/where.js), demangled.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { settings } from './helpers.mjs';
import { importSiteModule } from './site-module.mjs';

const { SourceLines } = await importSiteModule('source-map.js');
const { demangled } = await importSiteModule('where.js');

describe('the table of a source map made by hand', () => {
  // 10: a.cpp:1, 20: b.cpp:5, 30: no source, 40: a.cpp:3, 1040: a.cpp:4
  // ("w+B" is 1000 in base-64 VLQ).
  const map = { version: 3, sources: ['a.cpp', 'b.cpp'], names: [],
                mappings: 'UAAA,UCIA,U,UDFA,w+BACA' };
  const lines = new SourceLines(map);

  test('gives the file and line of the last segment at or before an offset', () => {
    const at = (offset) => lines.lookup(offset);
    assert.equal(at(0), null);
    assert.equal(at(9), null);
    assert.deepEqual([at(10), at(19)], [{ source: 'a.cpp', line: 1 }, { source: 'a.cpp', line: 1 }]);
    assert.deepEqual(at(20), { source: 'b.cpp', line: 5 });
    assert.deepEqual([at(30), at(39)], [null, null]);
    assert.deepEqual([at(40), at(1039)], [{ source: 'a.cpp', line: 3 }, { source: 'a.cpp', line: 3 }]);
    assert.deepEqual([at(1040), at(2 ** 31)], [{ source: 'a.cpp', line: 4 }, { source: 'a.cpp', line: 4 }]);
  });

  test('gives the segments that begin within a range of offsets, in order', () => {
    const within = (start, stop) => [...lines.between(start, stop)];
    assert.deepEqual(within(0, 10), []);
    assert.deepEqual(within(10, 40), [{ source: 'a.cpp', line: 1 }, { source: 'b.cpp', line: 5 },
                                      { source: null, line: null }]);
    assert.deepEqual(within(11, 31), [{ source: 'b.cpp', line: 5 }, { source: null, line: null }]);
    assert.deepEqual(within(40, 2 ** 31), [{ source: 'a.cpp', line: 3 }, { source: 'a.cpp', line: 4 }]);
  });

  const BROKEN = [
    ['a map of another version', { ...map, version: 2 }, /version 3/],
    ['mappings of more than one line', { ...map, mappings: 'UAAA;UAAA' }, /more than one line/],
    ['a segment of two fields', { ...map, mappings: 'UA' }, /2 fields/],
    ['a character that is no digit', { ...map, mappings: 'U*AA' }, /broken at character 2/],
    ['a number cut off at the end', { ...map, mappings: 'UAA' + 'g' }, /broken/],
    ['offsets that go back', { ...map, mappings: 'UAAA,DAAA' }, /go back/],
    ['a source that is not there', { ...map, mappings: 'UEAA' }, /source 2 of 2/],
  ];
  test('refuses a map that is not one, saying why', () => {
    for (const [what, broken, message] of BROKEN)
      assert.throws(() => new SourceLines(broken), message, what);
  });
});

test('the names of the module\'s functions are said as the sources name them', () => {
  for (const [name, said] of [
    ['main', 'main'], ['pr_08()', 'pr_08'], ['_Z5pr_08v', 'pr_08'], ['_ZL6helperv', 'helper'],
    ['_ZN5stack4pushEi', 'stack::push'], ['__original_main', 'main'],
    ['branching_program_main', 'main'], ['_Z', '_Z'], ['_Zx', '_Zx']])
    assert.equal(demangled(name), said, name);
});

// The rows of the line table of a module's DWARF, by address (the last row
// at an address, which is the one that holds there): [address, path, line],
// path as the table names it (its directory, then its name), lines 0 and
// the ends of sequences left out.
function lineTable(module) {
  const out = execFileSync(settings.dwarfdump, ['--debug-line', module],
                           { encoding: 'utf8', maxBuffer: 64 << 20 });
  const rows = new Map();
  let directories;
  let files;
  let file = null;
  for (const line of out.split('\n')) {
    let found;
    if (line.startsWith('debug_line[')) {
      directories = [''];
      files = [null];
    } else if ((found = line.match(/^include_directories\[\s*(\d+)\] = "(.*)"$/))) {
      directories[Number(found[1])] = found[2];
    } else if ((found = line.match(/^file_names\[\s*(\d+)\]:$/))) {
      file = Number(found[1]);
    } else if (file !== null && (found = line.match(/^\s+name: "(.*)"$/))) {
      files[file] = { name: found[1] };
    } else if (file !== null && (found = line.match(/^\s+dir_index: (\d+)$/))) {
      files[file].directory = directories[Number(found[1])];
      file = null;
    } else if ((found = line.match(/^0x([0-9a-f]+)\s+(\d+)\s+(\d+)\s+(\d+)\s.*?(end_sequence)?\s*$/))) {
      const [, address, row, , index, end] = found;
      if (end || row === '0')
        continue;
      const { name, directory } = files[Number(index)];
      rows.set(parseInt(address, 16), [directory ? `${directory}/${name}` : name, Number(row)]);
    }
  }
  return rows;
}

// The unsigned LEB128 number at bytes[at]: [value, where it ends].
function leb(bytes, at) {
  let value = 0;
  let shift = 0;
  let byte;
  do {
    byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
  } while (byte & 0x80);
  return [value, at];
}

// A module's sections: { kind, name (of a custom one), body (its bytes
// after its name), start (where its bytes begin in the module) }.
function* sections(module) {
  for (let at = 8; at < module.length;) {
    const kind = module[at];
    const [size, start] = leb(module, at + 1);
    let body = module.subarray(start, start + size);
    let name = null;
    if (kind === 0) {
      const [length, named] = leb(body, 0);
      name = body.subarray(named, named + length).toString('utf8');
      body = body.subarray(named + length);
    }
    yield { kind, name, body, start };
    at = start + size;
  }
}

// Where the module's code section begins (its contents, after its size):
// the map's offsets are of the module, the line table's of the code.
function codeStart(module) {
  for (const { kind, start } of sections(module)) {
    if (kind === 10)
      return start;
  }
  throw new Error('a module without code');
}

// The URL that a module's sourceMappingURL section names, or null.
function mapNamed(module) {
  for (const { name, body } of sections(module)) {
    if (name === 'sourceMappingURL') {
      const [length, at] = leb(body, 0);
      return body.subarray(at, at + length).toString('utf8');
    }
  }
  return null;
}

test('every module\'s map, beside it in the site, gives the line table\'s file and line at'
     + ' each of its addresses', { concurrency: 4 }, async (t) => {
  const names = Object.keys(settings.pages);
  await Promise.all(names.map((name) => t.test(name, () => {
    const module = readFileSync(join(settings.bin, `${name}.wasm`));
    assert.equal(mapNamed(module), `${name}.wasm.map`);
    const text = readFileSync(join(settings.bin, `${name}.wasm.map`), 'utf8');
    assert.equal(readFileSync(join(settings.site, 'bin', `${name}.wasm.map`), 'utf8'), text,
                 'the site\'s map is not the build\'s');
    const lines = new SourceLines(JSON.parse(text));
    for (const source of lines.sources) {
      assert.doesNotMatch(source, /^\/|(^|\/)\.\.?\//, `${source}: a machine's path`);
      if (!source.startsWith('emscripten/'))
        assert.ok(existsSync(join(settings.root, source)), `${source}: not a file of the tree`);
    }

    const linked = readFileSync(join(settings.dwarf, `${name}.wasm`));
    const start = codeStart(linked);
    assert.equal(codeStart(module), start, 'the code moved');
    let own = 0;
    for (const [address, [path, line]] of lineTable(join(settings.dwarf, `${name}.wasm`))) {
      const found = lines.lookup(start + address);
      const where = `${name} at 0x${(start + address).toString(16)}, ${path}:${line}`;
      assert.ok(found, `${where}: no line in the map`);
      assert.equal(found.line, line, where);
      const inTree = path.replace(/^\.\//, '');
      if (existsSync(join(settings.root, inTree)) && !path.startsWith('/')) {
        assert.equal(found.source, inTree, where);
        own++;
      } else {
        assert.ok(found.source.startsWith('emscripten/')
                  && found.source.split('/').at(-1) === path.split('/').at(-1), where);
      }
    }
    assert.ok(own > 50, `${name}: only ${own} rows of its own sources`);
  })));
});
