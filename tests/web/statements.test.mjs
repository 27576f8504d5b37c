// The statement that wrote a line of a program's output: a line of the
// terminal clicked, or picked by keyboard (the page's "Pick a line of the
// terminal" button, Up and Enter), marks in the source pane the statement
// that wrote it out, and says so (site/where.js). For three programs, a case
// of each typed, then each line of the screen picked: a line of output
// marks the write whose format gives it; a prompt that a flush wrote out
// before a read marks that flush, and what was typed after it is said to
// be input; a line left without its end when the program ended marks the
// flush that wrote it out then. What is expected is worked out from the
// case and the source files. And a page whose map does not load still runs,
// and says why it marks nothing.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  browserAndSite, screens, settings, settled, typeChunk,
} from './helpers.mjs';
import { functionAt, marked } from './where.mjs';

const RUNS = [
  { program: 'rpncalc', name: 'expression-over-several-lines', by: 'click' },
  { program: 'reminders', name: 'sorted-by-day', by: 'keys' },
  { program: 'datecompare', name: 'year-end', by: 'click' },
];

const WRITE = /\b(?:printf|puts|fputs|putchar|fprintf)\s*\(/;

const up = browserAndSite({ pages: 3 });

// The text of the string and character literals of the statement that
// begins on line of the file's text (up to the line that ends it with ";"),
// as C reads them, and the line's end that a puts adds.
function format(text, line) {
  const lines = [];
  for (let n = line; n <= text.length; n++) {
    lines.push(text[n - 1]);
    if (/;\s*$/.test(text[n - 1]))
      break;
  }
  const escapes = { n: '\n', t: '\t', '"': '"', '\\': '\\', "'": "'" };
  const statement = lines.join('\n');
  return [...statement.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)]
    .map(([, string, char]) => (string ?? char).replace(/\\(.)/g, (_, c) => escapes[c] ?? c))
    .join('') + (/\bputs\s*\(/.test(statement) ? '\n' : '');
}

// Whether the write of format can be the one that ended a line of output:
// the line ends with what the format gives before one of its line's ends,
// its conversions standing for any text.
function ends(fmt, row) {
  const conversion = /%[-+ #0]*\d*(?:\.\d+)?[hlLjzt]*[diouxXfFeEgGaAcsp]/g;
  return fmt.split('\n').slice(0, -1).some((part) => {
    const pattern = part.split(conversion)
      .map((piece) => piece.replace(/%%/g, '%').replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
      .join('.*?');
    return new RegExp(`${pattern.trimEnd()}$`).test(row);
  });
}

function basename(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

test('the statement that wrote a line of the output', { concurrency: 3 }, async (t) => {
  const cases = screens(RUNS.map((run) => join(settings.root, run.program, 'tests', 'main.cases')));
  await Promise.all(RUNS.map((run, i) => t.test(`${run.program}, the case ${run.name}, each line`
                                                + ` ${run.by === 'click' ? 'clicked' : 'picked by keyboard'}`,
                                                () => up.pages.use(async (page, errors) => {
    const c = cases[i].cases.find((one) => one.name === run.name);
    await page.goto(`${up.server.url}${run.program}.html`);
    // The prompts: the line the cursor is on at each read, as it is then.
    const prompts = new Map();
    for (const step of c.steps) {
      await settled(page);
      prompts.set(step.cursor[0], step.screen[step.cursor[0]] ?? '');
      await typeChunk(page, step.type);
    }
    const shown = await settled(page);
    assert.equal(shown.status, c.status);
    assert.deepEqual(shown.screen, c.screen);
    const files = new Map();
    const text = async (path) => {
      if (!files.has(path))
        files.set(path, (await page.locator(`code[data-path="${path}"]`).textContent()).split('\n'));
      return files.get(path);
    };
    // The line picked: clicked at its start, or the button pressed, Up
    // pressed from the last line to it, then Enter.
    const rows = shown.screen;
    const pick = async (row) => {
      if (run.by === 'click') {
        const box = await page.locator('.xterm-screen').boundingBox();
        const count = await page.evaluate(() => window.drills.rows());
        await page.mouse.click(box.x + 2, box.y + (row + 0.5) * (box.height / count));
      } else {
        await page.focus('button.pick');
        await page.keyboard.press('Enter');
        for (let up = rows.length - 1; up > row; up--)
          await page.keyboard.press('ArrowUp');
        assert.equal(await page.locator('p.where').textContent(),
                     `Line ${row + 1} of the terminal: "${rows[row]}". Enter marks the statement`
                     + ' that wrote it');
        await page.keyboard.press('Enter');
        await page.keyboard.press('Escape');
      }
      return marked(page);
    };
    // A line that only holds what was typed: a line of a chunk after its
    // first (which goes on after the prompt).
    const typed = new Set(c.steps.flatMap((step) => step.type.split('\n').slice(1))
      .filter((line) => line));
    let checked = 0;
    let input = 0;
    for (const [row, line] of rows.entries()) {
      if (!line)
        continue;
      const at = await pick(row);
      if (!prompts.has(row) && typed.has(line)) {
        assert.equal(at.path, null, `line ${row + 1}, "${line}", typed: marked`);
        assert.equal(at.words, `The line "${line}" is what was typed: input, not the program's`
                     + ' output');
        input++;
        continue;
      }
      assert.notEqual(at.path, null, `line ${row + 1}, "${line}": nothing marked (${at.words})`);
      const place = `${basename(at.path)}:${at.line}, in ${functionAt(at.path, at.line).name}`;
      const prompt = prompts.get(row);
      if (prompt !== undefined && line !== prompt) {
        assert.match(at.text, /\bfflush\s*\(/, `line ${row + 1}, "${line}": not the prompt's flush`);
        assert.equal(at.words, `The line "${prompt}" was written out by the flush at ${place},`
                     + ` before the program read the rest of it, which was typed:`
                     + ` "${line.slice(prompt.length).trim()}"`);
      } else if (row === c.cursor[0] && c.cursor[1] > 0) {
        assert.match(at.text, /\bfflush\s*\(/, `line ${row + 1}, "${line}": not the flush at the end`);
        assert.equal(at.words, `The line "${line}" was written out by the flush at ${place},`
                     + ' without a line\'s end, as the program ended');
      } else {
        assert.match(at.text, WRITE, `line ${row + 1}, "${line}": ${at.path}:${at.line} writes nothing`);
        const fmt = format(await text(at.path), at.line);
        assert.ok(ends(fmt, line), `line ${row + 1}, "${line}" is not ended by what`
                  + ` ${JSON.stringify(fmt)}, at ${at.path}:${at.line}, gives`);
        assert.equal(at.words, `The line "${line}" was written out by the statement at ${place}`);
      }
      checked++;
    }
    assert.ok(checked >= 2, 'too few lines of output checked');
    if (run.program === 'rpncalc')
      assert.ok(input >= 2, 'too few lines of input checked');
    assert.deepEqual(errors, []);
  }))));
});

test('a page whose source map does not load runs, marks nothing and says why', () =>
  up.pages.use(async (page, errors) => {
    await page.route('**/bin/rpncalc.wasm.map', (route) => route.fulfill({
      status: 404, headers: { 'cache-control': 'no-store' } }));
    await page.goto(`${up.server.url}rpncalc.html`);
    const shown = await settled(page);
    assert.equal(shown.problem, null);
    assert.deepEqual(shown.screen, ['Enter an RPN expression:']);
    const at = await marked(page);
    assert.equal(at.path, null);
    assert.equal(at.words, 'Where the program is in its source cannot be shown:'
                 + ' bin/rpncalc.wasm.map did not load.');
    assert.deepEqual(errors, []);
  }));

// The prompt's line of rpncalc, clicked while the map is held back: said
// to be not known yet, then marked, and said, once the map has come.
test('a line clicked while the source map still loads is marked once it has come', () =>
  up.pages.use(async (page, errors) => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/bin/rpncalc.wasm.map', async (route) => {
      await held;
      await route.fulfill({ response: await route.fetch(),
                            headers: { 'content-type': 'application/json', 'cache-control': 'no-store' } });
    });
    await page.goto(`${up.server.url}rpncalc.html`);
    const prompt = 'Enter an RPN expression:';
    assert.deepEqual((await settled(page)).screen, [prompt]);
    const box = await page.locator('.xterm-screen').boundingBox();
    const count = await page.evaluate(() => window.drills.rows());
    await page.mouse.click(box.x + 2, box.y + 0.5 * (box.height / count));
    assert.equal(await page.locator('p.where').textContent(), `The line "${prompt}": where it`
                 + ' was written is not known yet, the source map still loading');
    release();
    const at = await marked(page);
    assert.deepEqual([at.path, at.line], ['rpncalc/Projects/pr_05/rpn.cpp', 48]);
    assert.equal(at.words, `The line "${prompt}" was written out by the flush at rpn.cpp:48,`
                 + ' in main, before the program read what follows it');
    assert.deepEqual(errors, []);
  }));
