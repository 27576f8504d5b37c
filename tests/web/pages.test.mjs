// The site's pages in headless chromium, beyond what each program's page
// shows (programs.test.mjs): the index against ./run, the terminal's line
// discipline (Backspace, over a wrapped line too, Ctrl-D, Ctrl-U, Ctrl-C),
// running again, a runner's page that names its routine, and the message
// of a page that cannot run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  browserAndSite, isolatedContext, screens, settings, settled, typeChunk,
} from './helpers.mjs';

const up = browserAndSite();

// rpncalc's cases (rpncalc/tests/main.cases), as the dialogue driver gives
// them, by name: what the keys typed below must show.
const [rpncalcCases] = screens([join(settings.root, 'rpncalc/tests/main.cases')]);
function rpncalcCase(name) {
  const found = rpncalcCases.cases.find((c) => c.name === name);
  if (!found || found.not_run)
    throw new Error(`${rpncalcCases.file}: no case ${name} that a page can type`);
  return found;
}

// A page of the site in a context of its own; the test fails on a request
// to another origin or an error of the page's scripts.
async function open(t, path, { routes = [] } = {}) {
  const { context, foreign } = await isolatedContext(up.browser, up.server);
  for (const [pattern, handler] of routes)
    await context.route(pattern, handler);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  t.after(async () => {
    // A route still fetching (the page's icon, say) ends quietly with it.
    await context.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
    assert.deepEqual(foreign, [], 'requests to another origin');
    assert.deepEqual(errors, [], 'errors of the page');
  });
  const response = await page.goto(new URL(path, up.server.url).href);
  assert.equal(response.status(), 200, `${path}: HTTP status`);
  return page;
}

// The tests run side by side, each on pages of its own.
describe('the pages of the site', { concurrency: 4 }, () => {
  test('the index lists what ./run lists, each linked to its page and manual page', async (t) => {
    const listed = execFileSync('sh', [join(settings.root, 'run')], { encoding: 'utf8' })
      .split('\n').filter((line) => line.startsWith('  '))
      .map((line) => line.trim().split(/ {2,}/));
    assert.deepEqual(listed.map(([name]) => name).sort(), Object.keys(settings.pages).sort());
    const page = await open(t, 'index.html');
    const rows = await page.locator('table.programs tbody tr').evaluateAll((trs) => trs.map((tr) => ({
      cells: [...tr.cells].map((cell) => cell.textContent),
      links: [...tr.querySelectorAll('a')].map((a) => a.getAttribute('href')),
    })));
    assert.deepEqual(rows.map((row) => row.cells.slice(0, 2)), listed);
    for (const { cells: [name], links } of rows)
      assert.deepEqual(links, [`${name}.html`, `man/${name}.1.html`]);
  });

  // Keys typed into rpncalc, each delivering what a case of its cases types
  // (its one chunk), whose screen and exit status they must then give. Text
  // goes in as typed text, the rest as keys pressed.
  const KEYS = [
    ['Backspace erases the last character, Ctrl-D at the start of a line ends the input',
     ['4 5 +', 'Backspace', '* =', 'Enter', 'Control+D'], 'end-of-input-at-a-prompt'],
    ['Backspace at the start of the line erases nothing of the prompt',
     ['Backspace', 'Backspace', '12+q', 'Enter'], 'digits-need-no-blanks'],
    ['Backspace over a tab goes back over the blanks it took',
     ['8', 'Tab', '9', 'Backspace', 'Backspace', ' x 2 ? Q - q', 'Enter'],
     'other-characters-are-skipped'],
    ['Ctrl-D in the middle of a line delivers it without a newline',
     ['4 5 *', 'Control+D', 'Control+D'], 'end-of-input-inside-an-expression'],
    ['the line goes on after Ctrl-D delivered its start, which Backspace no longer erases',
     ['1 0', 'Control+D', 'Backspace', ' / q', 'Enter'], 'division-by-zero'],
    ['Ctrl-U erases the whole line',
     ['9 9 *', 'Control+U', '5 + q', 'Enter'], 'operator-with-one-operand'],
  ];
  const KEY_NAMES = new Set(['Backspace', 'Enter', 'Tab', 'Control+D', 'Control+U', 'Control+C']);

  test('the terminal edits and delivers the line as a terminal does', async (t) => {
    const page = await open(t, 'rpncalc.html');
    const press = async (keys) => {
      await page.dispatchEvent('#again', 'click');
      await settled(page);
      for (const key of keys) {
        if (KEY_NAMES.has(key))
          await page.keyboard.press(key);
        else
          await page.keyboard.insertText(key);
      }
      return settled(page);
    };
    await t.test('Backspace goes back over the row a long line wrapped onto', async () => {
      // 25 columns of prompt and 63 of line: 8 on the second row, and 12
      // Backspaces take the line back onto the first; "=" pops the 4 pushed last.
      const line = '1 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 1 + 2 + 3 + 4 + 5 + 6 + 7';
      const shown = await press([line, ...Array(12).fill('Backspace'), ' =', 'Enter', 'Control+D']);
      assert.deepEqual(shown.screen, [
        'Enter an RPN expression: 1 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 1 + 2 + 3 + 4 =',
        'Value of expression: 4',
        'Enter an RPN expression: End of input before q!',
      ]);
      assert.equal(shown.status, 1);
    });
    for (const [what, keys, name] of KEYS) {
      await t.test(what, async () => {
        const c = rpncalcCase(name);
        const shown = await press(keys);
        assert.deepEqual(shown.screen, c.screen);
        assert.equal(shown.status, c.status);
      });
    }
    // A case's line typed, and Ctrl-C before Enter: the line as typed so far.
    await t.test('Ctrl-C stops the program where it waits, which then has no exit status',
                 async () => {
      const c = rpncalcCase('digits-need-no-blanks');
      const shown = await press([c.steps[0].type.replace(/\n$/, ''), 'Control+C']);
      assert.deepEqual(shown.screen, [`${c.screen[0]}^C`]);
      assert.equal(shown.status, null);
    });
  });

  test('a runner\'s page named with ?routine= runs that routine at once', async (t) => {
    const [entry] = screens([join(settings.root, 'arith/tests/pr_01.cases')]);
    const c = entry.cases.find((one) => !one.not_run);
    const page = await open(t, 'arith-routine.html?routine=pr_01');
    assert.equal(await page.locator('#routine').inputValue(), 'pr_01');
    assert.deepEqual((await settled(page)).screen, c.steps[0].screen);
  });

  test('Run again starts the program anew, while it waits and once it has ended', async (t) => {
    const page = await open(t, 'rpncalc.html');
    // Cut short after its first chunk, a case of several; then whole, a case
    // of one, and one that types nothing, each anew.
    const several = rpncalcCase('three-expressions');
    const again = async () => {
      await page.dispatchEvent('#again', 'click');
      const shown = await settled(page);
      assert.deepEqual(shown.screen, several.steps[0].screen);
      assert.equal(shown.status, null);
      assert.equal(shown.statusLine, 'rpncalc is running');
    };
    await settled(page);
    await typeChunk(page, several.steps[0].type);
    assert.deepEqual((await settled(page)).screen, several.steps[1].screen);
    for (const c of [rpncalcCase('digits-need-no-blanks'), rpncalcCase('empty-input')]) {
      await again();
      for (const step of c.steps)
        await typeChunk(page, step.type);
      if (!c.steps.length)
        await page.keyboard.press('Control+D');
      const shown = await settled(page);
      assert.deepEqual(shown.screen, c.screen);
      assert.equal(shown.status, c.status);
    }
  });

  // A module of one function imported from env.fork, which no C library here calls.
  const FORKING = Buffer.from([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0,
                               2, 12, 1, 3, 101, 110, 118, 4, 102, 111, 114, 107, 0, 0]);
  const notFound = (route) => route.fulfill({ status: 404, body: 'not found' });
  const wasm = (body) => (route) => route.fulfill({ contentType: 'application/wasm', body });
  // A host that does not send the headers of cross-origin isolation.
  async function withoutIsolation(route) {
    const response = await route.fetch();
    const headers = response.headers();
    delete headers['cross-origin-opener-policy'];
    delete headers['cross-origin-embedder-policy'];
    await route.fulfill({ response, headers });
  }
  const REFUSALS = [
    ['a host without the headers of cross-origin isolation', ['**/*', withoutIsolation],
     /cannot run here: the page is not cross-origin isolated.*Cross-Origin-Opener-Policy: same-origin.*Cross-Origin-Embedder-Policy: require-corp/],
    ['a module that is not there', ['**/bin/rpncalc.wasm', notFound],
     /cannot run: its module bin\/rpncalc\.wasm did not load \(404/],
    ['a module that is no module', ['**/bin/rpncalc.wasm', wasm('int main()')],
     /cannot run: bin\/rpncalc\.wasm is not a module this browser can compile/],
    ['a module that needs what the page does not provide', ['**/bin/rpncalc.wasm', wasm(FORKING)],
     /cannot run: the module needs env\.fork, which the page does not provide/],
    ['the terminal\'s script missing', ['**/assets/xterm/xterm.mjs', notFound],
     /its script assets\/program\.js, or a module it imports, did not load/],
    ['the worker\'s script missing', ['**/assets/worker.js', notFound],
     /cannot run: its worker did not start/],
  ];

  test('a page that cannot run says why in place of its terminal', async (t) => {
    for (const [what, route, message] of REFUSALS) {
      await t.test(what, async (t) => {
        const page = await open(t, 'rpncalc.html', { routes: [route] });
        const alert = page.getByRole('alert');
        await alert.waitFor({ state: 'visible' });
        assert.match(await alert.textContent(), message);
        assert.equal(await page.locator('#terminal').isVisible(), false);
        assert.equal(await page.locator('#status').textContent(), 'cannot run');
      });
    }
  });
});
