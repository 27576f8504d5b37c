// The site's pages in headless chromium: the index against ./run, each
// page's module and sources byte for byte, its manual page, the terminal's
// line discipline (Backspace, Ctrl-D, Ctrl-U), running again, a routine
// chosen from a runner's listing, the README's sessions, the time to the
// first prompt, and the message of a page that cannot run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  isolatedContext, launch, screens, serve, settings, settled, typeChunk,
} from './helpers.mjs';

// What each page shows as its sources: what the program is built from, the
// header rpncalc's sources include, and for a runner its program's main.cpp.
const SOURCES = {
  starter: ['starter/main.cpp'],
  printscan: ['printscan/main.cpp'],
  arith: ['arith/main.cpp'],
  branching: ['branching/main.cpp'],
  monthname: ['monthname/Projects/monthname.cpp'],
  macrodemo: ['macrodemo/main.cpp'],
  rpncalc: ['rpncalc/Projects/pr_05/rpn.cpp', 'rpncalc/Projects/pr_05/stack.cpp',
            'rpncalc/Projects/pr_05/stack.h'],
  datecompare: ['datecompare/Projects/pr_06/whichfirst.cpp'],
  reminders: ['reminders/Projects/pr_07/remind2.cpp'],
  'starter-routine': ['starter/main.cpp'],
  'printscan-routine': ['printscan/main.cpp'],
  'arith-routine': ['arith/main.cpp'],
  'branching-routine': ['branching/main.cpp'],
};

let browser;
let server;
before(async () => {
  [browser, server] = await Promise.all([launch(), serve(settings.site)]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A page of the site in a context of its own; the test fails on a request
// to another origin or an error of the page's scripts.
async function open(t, path, { routes = [] } = {}) {
  const { context, foreign } = await isolatedContext(browser, server);
  for (const [pattern, handler] of routes)
    await context.route(pattern, handler);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  t.after(async () => {
    await context.close();
    assert.deepEqual(foreign, [], 'requests to another origin');
    assert.deepEqual(errors, [], 'errors of the page');
  });
  const response = await page.goto(new URL(path, server.url).href);
  assert.equal(response.status(), 200, `${path}: HTTP status`);
  return page;
}

// The tests run side by side, each on pages of its own.
describe('the pages of the site', { concurrency: 4 }, () => {
  test('the index lists what ./run lists, each linked to its page and manual page', async (t) => {
    const listed = execFileSync('sh', [join(settings.root, 'run')], { encoding: 'utf8' })
      .split('\n').filter((line) => line.startsWith('  '))
      .map((line) => line.trim().split(/ {2,}/));
    assert.equal(listed.length, 13);
    const page = await open(t, 'index.html');
    const rows = await page.locator('table.programs tbody tr').evaluateAll((trs) => trs.map((tr) => ({
      cells: [...tr.cells].map((cell) => cell.textContent),
      links: [...tr.querySelectorAll('a')].map((a) => a.getAttribute('href')),
    })));
    assert.deepEqual(rows.map((row) => row.cells.slice(0, 2)), listed);
    for (const { cells: [name], links } of rows)
      assert.deepEqual(links, [`${name}.html`, `man/${name}.1.html`]);
  });

  test('each page runs its module, byte for byte, beside its sources and manual page', { concurrency: 4 },
       async (t) => {
    const { context, foreign } = await isolatedContext(browser, server);
    t.after(async () => {
      await context.close();
      assert.deepEqual(foreign, [], 'requests to another origin');
    });
    await Promise.all(Object.entries(SOURCES).map(([name, sources]) => t.test(name, async (t) => {
      const page = await context.newPage();
      t.after(() => page.close());
      const module = page.waitForResponse((r) => r.url().endsWith(`/bin/${name}.wasm`));
      await page.goto(`${server.url}${name}.html`);
      const built = readFileSync(join(settings.bin, `${name}.wasm`));
      assert.ok(built.equals(await (await module).body()), `the page's bin/${name}.wasm is not the build's`);
      const shown = await settled(page);
      assert.equal(shown.problem, null);
      assert.ok(shown.screen.length > 0, 'the terminal shows nothing');

      const panels = await page.locator('code[data-path]').evaluateAll((codes) => codes.map((code) => ({
        path: code.dataset.path,
        text: code.textContent,
        numbers: code.closest('.lines').querySelector('.numbers').textContent,
      })));
      assert.deepEqual(panels.map((p) => p.path), sources);
      for (const { path, text, numbers } of panels) {
        const bytes = readFileSync(join(settings.root, path));
        assert.ok(Buffer.from(text, 'utf8').equals(bytes), `the panel of ${path} is not its bytes`);
        const lines = bytes.toString('utf8').split('\n').length - (bytes.at(-1) === 10 ? 1 : 0);
        assert.equal(numbers, Array.from({ length: lines }, (_, i) => i + 1).join('\n'));
        const copy = await page.request.get(`${server.url}src/${path}`);
        assert.ok((await copy.body()).equals(bytes), `src/${path} is not the file's bytes`);
      }

      // The manual page it links, as mandoc renders it.
      const href = await page.locator('a.manual').getAttribute('href');
      assert.equal(href, `man/${name}.1.html`);
      const manual = await (await page.request.get(new URL(href, page.url()).href)).text();
      assert.match(manual, new RegExp(`<td class="head-ltitle">${name.toUpperCase()}\\(1\\)</td>`));
      assert.match(manual, new RegExp(`<div class="manual-text">\\s*<section class="Sh">\\s*`
                                      + `<h1 class="Sh" id="NAME">.*\\s*<p class="Pp"><code class="Nm">${name}</code>`));
    })));
  });

  // Keys typed into rpncalc, and the screen and status they must give. Text
  // goes in as typed text, the rest as keys pressed.
  const KEYS = [
    ['Backspace erases the last character, Ctrl-D at the start of a line ends the input',
     ['1 2 *', 'Backspace', '+ =', 'Enter', 'Control+D'],
     ['Enter an RPN expression: 1 2 + =', 'Value of expression: 3',
      'Enter an RPN expression: End of input before q!'], 1],
    ['Backspace at the start of the line erases nothing of the prompt',
     ['Backspace', 'Backspace', '4 q', 'Enter'],
     ['Enter an RPN expression: 4 q', 'Value of expression: 4'], 0],
    ['Backspace over a tab goes back over the blanks it took',
     ['1', 'Tab', '9', 'Backspace', 'Backspace', ' 2 + q', 'Enter'],
     ['Enter an RPN expression: 1 2 + q', 'Value of expression: 3'], 0],
    ['Ctrl-D in the middle of a line delivers it without a newline',
     ['5 q', 'Control+D'],
     ['Enter an RPN expression: 5 qValue of expression: 5'], 0],
    ['the line goes on after Ctrl-D delivered its start, which Backspace no longer erases',
     ['1 2', 'Control+D', 'Backspace', ' + q', 'Enter'],
     ['Enter an RPN expression: 1 2 + q', 'Value of expression: 3'], 0],
    ['Ctrl-U erases the whole line',
     ['9 9 *', 'Control+U', '2 q', 'Enter'],
     ['Enter an RPN expression: 2 q', 'Value of expression: 2'], 0],
    ['Ctrl-C stops the program where it waits, which then has no exit status',
     ['1 2', 'Control+C'],
     ['Enter an RPN expression: 1 2^C'], null],
  ];
  const KEY_NAMES = new Set(['Backspace', 'Enter', 'Tab', 'Control+D', 'Control+U', 'Control+C']);

  test('the terminal edits and delivers the line as a terminal does', async (t) => {
    const page = await open(t, 'rpncalc.html');
    for (const [what, keys, want, status] of KEYS) {
      await t.test(what, async () => {
        await page.dispatchEvent('#again', 'click');
        await settled(page);
        for (const key of keys) {
          if (KEY_NAMES.has(key))
            await page.keyboard.press(key);
          else
            await page.keyboard.insertText(key);
        }
        const shown = await settled(page);
        assert.deepEqual(shown.screen, want);
        assert.equal(shown.status, status);
      });
    }
  });

  test('Run again starts the program anew, while it waits and once it has ended', async (t) => {
    const page = await open(t, 'rpncalc.html');
    const again = async () => {
      await page.dispatchEvent('#again', 'click');
      const shown = await settled(page);
      assert.deepEqual(shown.screen, ['Enter an RPN expression:']);
      assert.equal(shown.status, null);
      assert.equal(shown.statusLine, 'rpncalc is running');
    };
    await settled(page);
    await typeChunk(page, '1 2 + =\n');
    assert.equal((await settled(page)).screen.length, 3);
    await again();
    await typeChunk(page, '7 q\n');
    let shown = await settled(page);
    assert.deepEqual(shown.screen, ['Enter an RPN expression: 7 q', 'Value of expression: 7']);
    assert.equal(shown.status, 0);
    await again();
    await page.keyboard.press('Control+D');
    shown = await settled(page);
    assert.deepEqual(shown.screen, ['Enter an RPN expression: End of input before q!']);
    assert.equal(shown.status, 1);
  });

  // A routine of each runner other than those of the dialogue cases.
  const CHOSEN = {
    'starter-routine': 'starter/tests/celsius.cases',
    'printscan-routine': 'printscan/tests/pr_01.cases',
    'arith-routine': 'arith/tests/pr_01.cases',
    'branching-routine': 'branching/tests/pr_08.cases',
  };

  test('a runner lists its routines, and runs the one chosen from that listing', { concurrency: 4 },
       async (t) => {
    const chosen = screens(Object.values(CHOSEN).map((file) => join(settings.root, file)));
    await Promise.all(chosen.map((entry) => t.test(entry.program, async (t) => {
      const page = await open(t, `${entry.program}.html`);
      // Run with no routine, the runner lists them; the choice offers the same.
      let shown = await settled(page);
      const listing = shown.screen.map((line) => line.split(/(?<=^\S+) +/));
      assert.ok(listing.length > 1);
      assert.equal(shown.status, 0);
      const options = await page.locator('#routine option').evaluateAll(
        (all) => all.map((option) => [option.value, option.textContent]));
      assert.deepEqual(options.slice(1), listing.map(([name, words]) => [name, `${name}: ${words}`]));

      const [routine] = entry.arguments;
      const c = entry.cases.find((one) => !one.not_run);
      await page.selectOption('#routine', routine);
      assert.match(page.url(), new RegExp(`\\?routine=${routine}$`));
      for (const step of c.steps) {
        assert.deepEqual((await settled(page)).screen, step.screen);
        await typeChunk(page, step.type);
      }
      shown = await settled(page);
      assert.deepEqual(shown.screen, c.screen);
      assert.equal(shown.status, c.status);
    })));
  });

  test('a click types each README session of a page into its terminal', async (t) => {
    for (const name of ['rpncalc', 'reminders', 'branching', 'monthname']) {
      await t.test(name, async (t) => {
        const page = await open(t, `${name}.html`);
        const sessions = await page.evaluate(
          () => JSON.parse(document.getElementById('page-data').textContent).sessions);
        assert.ok(sessions.length > 0, `${name}.html offers no session`);
        for (const [i, session] of sessions.entries()) {
          const [found] = screens([join(settings.root, session.file)]);
          const c = found.cases.find((one) => one.name === session.name);
          await page.click(`button[data-session="${i}"]`);
          await page.evaluate(() => window.drills.typing);
          const shown = await settled(page);
          assert.deepEqual(shown.screen, c.screen);
          assert.equal(shown.status, c.status);
        }
      });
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
