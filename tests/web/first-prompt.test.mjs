// How soon each page shows its program's first prompt, and how soon
// rpncalc's page shows a key typed into it. The first prompt: each page
// loaded as a reader loads it the first time (a context of its own, nothing
// in its cache), from the start of the navigation until the program waits
// for input, or has ended, with the terminal showing what it wrote. The
// echo: once rpncalc's page waits for its first input, keys typed one at a
// time, each from its keydown until the terminal's rows (the elements it
// draws, not its buffer) show it, in the frame that paints it. The test
// prints the times; it fails only on a page that cannot run, that never
// shows a prompt (helpers.mjs's settled(), which gives up after a step), or
// a key that is never shown (within a step). How fast is the benchmark's to
// judge: bench/bench.py runs this file and holds the times against their
// goals (the first prompt under half a second, about 0.2 s here; each echo
// within a frame, 16.7 ms), where a busy machine cannot fail a test.
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { STEP_MS, browserAndSite, isolatedContext, settings, settled } from './helpers.mjs';

// rpncalc's page, and the page that is the most to load: the largest (the
// source it shows is the most of it; every page loads the same scripts).
const largest = readdirSync(settings.site).filter((file) => file.endsWith('.html'))
  .map((file) => [statSync(join(settings.site, file)).size, file.replace(/\.html$/, '')])
  .sort(([a], [b]) => b - a)[0][1];
const PAGES = [...new Set(['rpncalc', largest])];

const up = browserAndSite();

test('rpncalc\'s page and the largest show their first prompt: how long it took', async (t) => {
  const times = {};
  for (const name of PAGES) {
    const { context, foreign } = await isolatedContext(up.browser, up.server);
    try {
      const page = await context.newPage();
      await page.goto(`${up.server.url}${name}.html`);
      const shown = await settled(page);
      assert.equal(shown.problem, null, `${name}.html cannot run`);
      assert.ok(shown.screen.length > 0, `${name}.html shows nothing`);
      times[name] = await page.evaluate(() => window.drills.firstSettled);
      assert.equal(typeof times[name], 'number', `${name}.html gives no time`);
      assert.deepEqual(foreign, [], 'requests to another origin');
    } finally {
      await context.close();
    }
  }
  // bench/bench.py reads this line.
  const shown = Object.entries(times).map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`);
  t.diagnostic(`the first prompt, from the start of the navigation: ${shown.join(', ')}`);
});

// The keys of the echo: digits and blanks, a line of rpncalc's that does not
// wrap after its prompt.
const KEYS = [...'1 2 3 4 5 6 7 8 9 0 '];

test('rpncalc\'s page shows each key typed into it: how long each took', async (t) => {
  const { context, foreign } = await isolatedContext(up.browser, up.server);
  const times = [];
  try {
    const page = await context.newPage();
    await page.goto(`${up.server.url}rpncalc.html`);
    const shown = await settled(page);
    assert.equal(shown.problem, null, 'rpncalc.html cannot run');
    assert.equal(shown.status, null, 'rpncalc ended before its first input');
    // The prompt as the buffer has it, which the rows may show a frame later.
    const [row, column] = shown.cursor;
    const prompt = (shown.screen[row] ?? '').padEnd(column).slice(0, column);
    assert.ok(await page.evaluate(watchEcho, { prompt, limit: STEP_MS }),
              `the terminal's rows never show the prompt ${JSON.stringify(prompt)}`);
    for (const [i, key] of KEYS.entries()) {
      await page.keyboard.press(key);
      const ms = await page.evaluate((limit) => window.echo.shown(limit), STEP_MS);
      assert.notEqual(ms, null, `key ${i + 1} of ${JSON.stringify(KEYS.join(''))}`
                      + ` (${JSON.stringify(key)}) not shown within ${STEP_MS} ms`);
      times.push(ms);
    }
    assert.deepEqual(foreign, [], 'requests to another origin');
  } finally {
    await context.close();
  }
  const sorted = [...times].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  // bench/bench.py reads this line.
  t.diagnostic(`the echo of a key, from its keydown to the frame that shows it: rpncalc`
               + ` worst ${sorted[sorted.length - 1].toFixed(1)} ms,`
               + ` median ${median.toFixed(1)} ms, of ${times.length} keys`);
});

// Expressions typed into rpncalc's page, each line answered by a prompt,
// its read marked in the source pane.
const EXPRESSIONS = Array.from({ length: 10 }, (_, i) => `${i} ${i + 1} + =\n`);

test('rpncalc\'s page marks the read of each prompt in its source: how long each took',
     async (t) => {
  const { context, foreign } = await isolatedContext(up.browser, up.server);
  let timing;
  try {
    const page = await context.newPage();
    await page.goto(`${up.server.url}rpncalc.html`);
    for (const line of EXPRESSIONS) {
      const shown = await settled(page);
      assert.equal(shown.status, null, 'rpncalc ended before its input');
      assert.notEqual((await page.evaluate(() => window.drills.marked())).line, null,
                      'no line marked');
      await page.keyboard.insertText(line.trim());
      await page.keyboard.press('Enter');
    }
    await settled(page);
    await page.evaluate(() => window.drills.marked());
    timing = await page.evaluate(() => window.drills.marking());
    assert.deepEqual(foreign, [], 'requests to another origin');
  } finally {
    await context.close();
  }
  assert.ok(timing.count > EXPRESSIONS.length, `${timing.count} places marked`);
  // bench/bench.py reads this line.
  t.diagnostic(`the mark of a read: rpncalc lookup ${timing.lookup.toFixed(2)} ms, marked and said`
               + ` ${timing.worst.toFixed(2)} ms, the worst of ${timing.count}; the table made in`
               + ` ${timing.made.toFixed(1)} ms`);
});

// In the page: resolves, once the text before the cursor on the cursor's
// row is the prompt, to true (false after limit ms); from then on,
// window.echo.shown(limit) resolves, once the key last pressed is on the
// terminal's rows, to the ms from its keydown (null after limit ms). A key
// is shown when the text before the cursor is the prompt and every key
// since. The keydown is noted as the event reaches the window, before the
// terminal handles it; the rows are looked at as soon as they change, which
// the terminal does in a frame's rendering, just before the frame is
// painted.
function watchEcho({ prompt, limit }) {
  const rows = document.querySelector('.xterm-rows');
  const beforeCursor = () => {
    const cursor = rows.querySelector('.xterm-cursor');
    let text = '';
    for (const node of cursor?.parentNode.childNodes ?? []) {
      if (node === cursor)
        return text.replace(/\u00a0/g, ' ');
      text += node.textContent;
    }
    return null;
  };
  let typed = '';
  let down = null;          // when the key not yet shown went down
  let ms = null;            // how long the last key took to show
  let done = null;          // resolves shown()'s promise
  let ready = null;         // resolves watchEcho's promise
  const look = () => {
    if (ready && beforeCursor() === prompt) {
      ready(true);
      ready = null;
    }
    if (down === null || beforeCursor() !== prompt + typed)
      return;
    ms = performance.now() - down;
    down = null;
    done?.(ms);
  };
  window.addEventListener('keydown', (event) => {
    typed += event.key;
    ms = null;
    down = performance.now();
    look();
  }, true);
  new MutationObserver(look).observe(rows, { childList: true, subtree: true,
                                             characterData: true });
  window.echo = {
    shown: (within) => new Promise((resolve) => {
      if (ms !== null) {
        resolve(ms);
        return;
      }
      done = resolve;
      setTimeout(() => resolve(null), within);
    }),
  };
  return new Promise((resolve) => {
    ready = resolve;
    look();
    setTimeout(() => resolve(false), limit);
  });
}
