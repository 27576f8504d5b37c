// Where a page says its program is, held to the program's sources: the
// line its pane marks and the words it says that in, at a read and at the
// end (window.drills.marked(), see site/program.js and site/where.js).
// What is expected is worked out from the source files, not from a run:
// the function a line is in is the one whose definition, its name at the
// start of a line as these sources write them, comes last before it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { settings } from './helpers.mjs';

// The calls of the C library that read standard input.
export const READ = /\b(?:scanf|getchar|fgets|getc|fgetc|fread)\s*\(/;

const files = new Map();

function lines(path) {
  if (!files.has(path))
    files.set(path, readFileSync(join(settings.root, path), 'utf8').split('\n'));
  return files.get(path);
}

// The function the line (1-based) of the file at path is in, and the line
// of its closing brace: { name, end }.
export function functionAt(path, line) {
  const text = lines(path);
  let name = null;
  for (let i = line - 1; i >= 0 && name === null; i--) {
    const found = /^([A-Za-z_]\w*)\s*\(/.exec(text[i]);
    if (found)
      name = found[1];
  }
  let end = line - 1;
  while (end < text.length && !/^\}/.test(text[end]))
    end++;
  return { name, end: end + 1 };
}

// What the page marks now: { path, line, text, words, frames }, the text
// checked against the file's own line.
export async function marked(page) {
  const at = await page.evaluate(() => window.drills.marked());
  if (at.path !== null)
    assert.equal(at.text, lines(at.path)[at.line - 1], `the marked line ${at.path}:${at.line}`
                 + ' is not the file\'s');
  return at;
}

function basename(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The program waits for input: the line marked holds a read, in the
// function the words name, which is routine where one is given; the line
// is in view in its pane, and the focus still in the terminal.
export async function markedAtRead(page, routine, what) {
  const at = await marked(page);
  assert.notEqual(at.path, null, `${what}: nothing marked (${at.words}; frames ${at.frames})`);
  const seen = await page.evaluate(() => {
    const line = document.querySelector('code[data-path] .line[aria-current="true"]');
    const pane = line.closest('.lines').getBoundingClientRect();
    const box = line.getBoundingClientRect();
    return { inView: box.top >= pane.top && box.bottom <= pane.bottom,
             focused: document.activeElement.className };
  });
  assert.deepEqual(seen, { inView: true, focused: 'xterm-helper-textarea' },
                   `${what}: the marked line ${at.path}:${at.line} out of view, or the focus moved`);
  assert.match(at.text, READ, `${what}: the marked line ${at.path}:${at.line} holds no read`);
  const { name } = functionAt(at.path, at.line);
  if (routine)
    assert.equal(name, routine, `${what}: the read marked is not in the routine that runs`);
  assert.equal(at.words, `Waiting for input at ${basename(at.path)}:${at.line}, in ${name}`,
               `${what}: the words`);
  return at;
}

// The program has ended with status: the line marked is the exit() call it
// ended by, or the end of the function main (routine, where one is given):
// the last line of its body, or the brace that closes it.
export async function markedAtEnd(page, routine, status) {
  const at = await marked(page);
  assert.notEqual(at.path, null, `at the end: nothing marked (${at.words})`);
  const { name, end } = functionAt(at.path, at.line);
  const place = `${basename(at.path)}:${at.line}`;
  if (/\bexit\s*\(/.test(at.text)) {
    assert.equal(at.words, `Ended at ${place}, in ${name}, exit status ${status}`);
    return at;
  }
  assert.equal(name, routine ?? 'main', `at the end: ${at.path}:${at.line} is not in`
               + ` ${routine ?? 'main'}, nor an exit() call`);
  const body = lines(at.path).slice(at.line, end - 1);
  assert.ok(at.line === end || body.every((line) => !/\S/.test(line) || /^\s*(\}|\/?\*)/.test(line)),
            `at the end: ${at.path}:${at.line} is not the last line of ${name}'s body`);
  assert.equal(at.words, `Ended at the end of ${name}, ${place}, exit status ${status}`);
  return at;
}
