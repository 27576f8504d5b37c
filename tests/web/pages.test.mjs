// The site's pages in headless chromium, beyond what each program's page
// shows (programs.test.mjs): the index against ./run, the terminal's line
// discipline (Backspace, over a wrapped line too, Ctrl-D, Ctrl-U, Ctrl-C), the keyboard and paste,
// what a screen reader is given, running again, a runner's page that names
// its routine, a narrow window, a page whose highlighter does not load, and
// the message of a page that cannot run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  browserAndSite, paste, screens, settings, settled, typeChunk,
} from './helpers.mjs';

// The tests run side by side, each on a tab of its own, of three that the
// file's tests share.
const up = browserAndSite({ pages: 3 });

// rpncalc's cases (rpncalc/tests/main.cases), as the dialogue driver gives
// them, by name: what the keys typed below must show.
const [rpncalcCases] = screens([join(settings.root, 'rpncalc/tests/main.cases')]);
function rpncalcCase(name) {
  const found = rpncalcCases.cases.find((c) => c.name === name);
  if (!found || found.not_run)
    throw new Error(`${rpncalcCases.file}: no case ${name} that a page can type`);
  return found;
}

// A page of the site in one of the file's tabs, with ROUTES (pairs of a
// pattern and a handler) and in a window of VIEWPORT where given; the test
// fails on an error of the page's scripts.
async function open(t, path, { routes = [], viewport = null } = {}) {
  const { page, errors, done } = await up.pages.take();
  t.after(async () => {
    await done();
    assert.deepEqual(errors, [], 'errors of the page');
  });
  for (const [pattern, handler] of routes)
    await page.route(pattern, handler);
  if (viewport)
    await page.setViewportSize(viewport);
  const response = await page.goto(new URL(path, up.server.url).href);
  assert.equal(response.status(), 200, `${path}: HTTP status`);
  return page;
}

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
  // goes in as typed text, a tab pasted, the rest as keys pressed.
  const KEYS = [
    ['Backspace erases the last character, Ctrl-D at the start of a line ends the input',
     ['4 5 +', 'Backspace', '* =', 'Enter', 'Control+D'], 'end-of-input-at-a-prompt'],
    ['Backspace at the start of the line erases nothing of the prompt',
     ['Backspace', 'Backspace', '12+q', 'Enter'], 'digits-need-no-blanks'],
    ['Backspace over a tab goes back over the blanks it took',
     ['8', '\t', '9', 'Backspace', 'Backspace', ' x 2 ? Q - q', 'Enter'],
     'other-characters-are-skipped'],
    ['Ctrl-D in the middle of a line delivers it without a newline',
     ['4 5 *', 'Control+D', 'Control+D'], 'end-of-input-inside-an-expression'],
    ['the line goes on after Ctrl-D delivered its start, which Backspace no longer erases',
     ['1 0', 'Control+D', 'Backspace', ' / q', 'Enter'], 'division-by-zero'],
    ['Ctrl-U erases the whole line',
     ['9 9 *', 'Control+U', '5 + q', 'Enter'], 'operator-with-one-operand'],
  ];
  const KEY_NAMES = new Set(['Backspace', 'Enter', 'Control+D', 'Control+U', 'Control+C']);

  test('the terminal edits and delivers the line as a terminal does', async (t) => {
    const page = await open(t, 'rpncalc.html');
    const press = async (keys) => {
      await page.dispatchEvent('#again', 'click');
      await settled(page);
      for (const key of keys) {
        if (KEY_NAMES.has(key))
          await page.keyboard.press(key);
        else if (key === '\t')
          await paste(page, key);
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
        assert.deepEqual(shown.cursor, c.cursor);
        assert.equal(shown.status, c.status);
      });
    }
    // A case's line typed, and Ctrl-C before Enter: the line as typed so far.
    await t.test('Ctrl-C stops the program where it waits: "^C" after the line, the status'
                 + ' line says so, and no exit status shows', async () => {
      const c = rpncalcCase('digits-need-no-blanks');
      const shown = await press([c.steps[0].type.replace(/\n$/, ''), 'Control+C']);
      assert.deepEqual(shown.screen, [`${c.screen[0]}^C`]);
      assert.equal(shown.statusLine, 'stopped by Ctrl-C');
      assert.equal(shown.status, null);
      // Nothing typed reaches it any more.
      await page.keyboard.insertText('1 q');
      await page.keyboard.press('Enter');
      assert.deepEqual((await settled(page)).screen, [`${c.screen[0]}^C`]);
    });
  });

  test('a runner\'s page named with ?routine= runs that routine at once, its link marked;'
       + ' arrow keys on the links start nothing', async (t) => {
    const [entry] = screens([join(settings.root, 'arith/tests/pr_01.cases')]);
    const c = entry.cases.find((one) => !one.not_run);
    const page = await open(t, 'arith-routine.html?routine=pr_01');
    assert.deepEqual((await settled(page)).screen, c.steps[0].screen);
    assert.equal(await page.locator('a[aria-current="page"]').getAttribute('data-routine'), 'pr_01');
    await page.focus('a[data-routine="pr_01"]');
    for (const key of ['ArrowDown', 'ArrowUp', 'ArrowDown'])
      await page.keyboard.press(key);
    const shown = await settled(page);
    assert.deepEqual(shown.screen, c.steps[0].screen);
    assert.equal(shown.statusLine, 'arith-routine pr_01 is running');
    assert.match(page.url(), /\/arith-routine\.html\?routine=pr_01$/);
  });

  test('a source scrolled to its end and sideways still has each line\'s number beside it',
       async (t) => {
    const page = await open(t, 'branching-routine.html');
    const region = page.locator('.lines').first();
    const found = await region.evaluate((lines) => {
      lines.scrollTop = lines.scrollHeight;
      lines.scrollLeft = lines.scrollWidth;
      const numbers = lines.querySelector('.numbers');
      const code = lines.querySelector('.code');
      const box = lines.getBoundingClientRect();
      const shown = numbers.getBoundingClientRect();
      // The last number: in view, and within the numbers' box, whose
      // background hides the code scrolled under it.
      const last = document.createRange();
      last.selectNodeContents(numbers.firstChild);
      last.setStart(numbers.firstChild, numbers.textContent.lastIndexOf('\n') + 1);
      const place = last.getBoundingClientRect();
      return {
        scrolled: [lines.scrollTop > 0, lines.scrollLeft > 0],
        heights: [numbers.offsetHeight, numbers.scrollHeight, code.offsetHeight],
        left: Math.round(shown.left - box.left),
        inBox: place.bottom <= shown.bottom,
        lastShown: place.bottom <= box.bottom && place.top >= box.top,
        focusable: lines.tabIndex,
        name: lines.getAttribute('aria-label'),
      };
    });
    assert.deepEqual(found.scrolled, [true, true], 'the source neither long nor wide enough');
    const [box, numbers, code] = found.heights;
    assert.deepEqual([box, code], [numbers, numbers], 'the numbers\' box ends before them');
    assert.deepEqual([found.left, found.inBox, found.lastShown], [1, true, true]);
    assert.equal(found.focusable, 0);
    assert.match(found.name, /^branching\/main\.cpp, \d+ lines$/);
  });

  // Where the focus is, and what it shows: the element focused, and
  // whether the terminal has its ring.
  const focus = (page) => page.evaluate(() => ({
    focused: document.activeElement.dataset.session ?? document.activeElement.className,
    ring: getComputedStyle(document.getElementById('terminal')).outlineStyle !== 'none',
  }));

  test('Tab and Shift+Tab move the focus out of the terminal and back, typing nothing;'
       + ' the terminal shows a ring while it has the focus, also once the program ended',
       async (t) => {
    const page = await open(t, 'rpncalc.html');
    const c = rpncalcCase('digits-need-no-blanks');
    assert.deepEqual((await settled(page)).screen, c.steps[0].screen);
    assert.deepEqual(await focus(page), { focused: 'xterm-helper-textarea', ring: true });
    await page.keyboard.press('Tab');
    assert.deepEqual(await focus(page), { focused: '0', ring: false });
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focus(page), { focused: 'xterm-helper-textarea', ring: true });
    await page.keyboard.press('Shift+Tab');
    assert.notEqual((await focus(page)).focused, 'xterm-helper-textarea');
    await page.keyboard.press('Tab');
    await typeChunk(page, c.steps[0].type);
    const shown = await settled(page);
    assert.deepEqual([shown.screen, shown.status], [c.screen, c.status]);
    assert.deepEqual(await focus(page), { focused: 'xterm-helper-textarea', ring: true });
  });

  // Lines pasted at once, a tab among them, reach the program in order: as
  // rpncalc's case of three expressions types them, one after another.
  test('Ctrl+V and Shift+Insert paste from the clipboard, each line delivered in order',
       async (t) => {
    const page = await open(t, 'rpncalc.html');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const c = rpncalcCase('three-expressions');
    const typed = c.steps.map((step) => step.type).join('');
    assert.ok(typed.split('\n').length > 2, 'the case types one line');
    for (const key of ['Control+V', 'Shift+Insert']) {
      await t.test(key, async () => {
        await page.dispatchEvent('#again', 'click');
        await settled(page);
        await page.evaluate((text) => navigator.clipboard.writeText(text),
                            typed.replace(' ', '\t'));
        await page.keyboard.press(key);
        let shown = await settled(page);
        for (let i = 0; i < 3 && shown.status === null; i++) {
          await page.keyboard.press('Control+D');
          shown = await settled(page);
        }
        // The lines pasted are echoed at once, as typed ahead; the answers
        // come in the order of the lines.
        const answers = (lines) => lines.join('\n').match(/Value of expression: \S+/g);
        assert.deepEqual(answers(shown.screen), answers(c.screen));
        assert.match(shown.screen[0], /Enter an RPN expression: 1\s+2 3 \* \+ =/);
        assert.equal(shown.status, c.status);
      });
    }
    assert.match(await page.locator('.keys').textContent(), /Ctrl\+V, Shift\+Insert or Ctrl\+Shift\+V pastes/);
  });

  test('a screen reader is given the terminal\'s rows, and each prompt once in a live region',
       async (t) => {
    const page = await open(t, 'rpncalc.html');
    // Listened to from the moment the terminal is made, which may come
    // after the page's load: before the program has written anything.
    await page.evaluate(() => new Promise((resolve) => {
      window.announced = [];
      const listen = () => {
        const region = document.querySelector('.xterm .live-region');
        if (!region)
          return false;
        new MutationObserver(() => window.announced.push(region.textContent))
          .observe(region, { subtree: true, childList: true, characterData: true });
        resolve();
        return true;
      };
      if (!listen()) {
        const made = new MutationObserver(() => listen() && made.disconnect());
        made.observe(document.body, { subtree: true, childList: true });
      }
    }));
    const c = rpncalcCase('digits-need-no-blanks');
    const [prompt] = c.steps[0].screen;
    await settled(page);
    await page.waitForFunction((text) => window.announced.join('').includes(text), prompt);
    await page.waitForFunction((text) => document.querySelector('.xterm-accessibility-tree')
      .textContent.includes(text), prompt);
    const heard = await page.evaluate(() => window.announced.join(''));
    assert.equal(heard.split(prompt).length - 1, 1, `heard: ${heard}`);
  });

  test('in a window 360 pixels wide, nothing scrolls sideways and every control is on screen;'
       + ' the terminal fits, with 12-pixel letters, and takes 80 columns once the window'
       + ' is wide again', async (t) => {
    const page = await open(t, 'index.html', { viewport: { width: 360, height: 740 } });
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 360,
                 'the index\'s width');
    await page.goto(new URL('branching-routine.html?routine=pr_06', up.server.url).href);
    const measure = () => page.evaluate(() => {
      const screenBox = document.querySelector('.xterm-screen').getBoundingClientRect();
      const outside = [...document.querySelectorAll('main button, main a, .xterm-screen')]
        .filter((e) => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > innerWidth; })
        .map((e) => e.outerHTML.slice(0, 60));
      return {
        sideways: document.documentElement.scrollWidth > innerWidth,
        outside,
        font: parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize),
        width: screenBox.width,
      };
    });
    const [entry] = screens([join(settings.root, 'branching/tests/pr_06.cases')]);
    const c = entry.cases.find((one) => !one.not_run);
    await settled(page);
    const narrow = await measure();
    assert.deepEqual([narrow.sideways, narrow.outside], [false, []]);
    assert.ok(narrow.font >= 12, `${narrow.font} px`);
    const columns = await page.evaluate(() => window.drills.columns());
    assert.ok(columns < 80 && columns >= 30, `${columns} columns`);
    // What wraps is the terminal's: the program's screens at that width.
    const [atWidth] = screens([join(settings.root, 'branching/tests/pr_06.cases')], columns);
    const same = atWidth.cases.find((one) => one.name === c.name);
    for (const step of same.steps) {
      await settled(page);
      await typeChunk(page, step.type);
    }
    const shown = await settled(page);
    assert.deepEqual([shown.screen, shown.cursor, shown.status], [same.screen, same.cursor, same.status]);
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.waitForFunction(() => window.drills.columns() === 80);
    assert.deepEqual((await measure()).sideways, false);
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
  // (Neither kept by the browser, for the pages the tab opens next.)
  const notFound = (route) => route.fulfill({ status: 404, body: 'not found',
                                              headers: { 'cache-control': 'no-store' } });
  const wasm = (body) => (route) => route.fulfill({ contentType: 'application/wasm', body,
                                                    headers: { 'cache-control': 'no-store' } });
  // (A host without the headers of cross-origin isolation: host.test.mjs.)
  const REFUSALS = [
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

  test('a page whose highlighter does not load runs, its sources plain', async (t) => {
    const page = await open(t, 'rpncalc.html', { routes: [['**/assets/highlight/*', notFound]] });
    const shown = await settled(page);
    assert.deepEqual(shown.screen, rpncalcCase('digits-need-no-blanks').steps[0].screen);
    assert.equal(await page.evaluate(() => window.drills.coloured), 0);
    assert.deepEqual(await page.locator('code[data-path] span:not(.line)').count(), 0);
    assert.equal(await page.locator('#status').textContent(), 'rpncalc is running');
  });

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
