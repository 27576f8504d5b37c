// A page whose program writes far more than its terminal can show at once:
// the page shows all of it, in order, while its memory stays bounded, and
// stays responsive, Ctrl-C and Run again included. The programs are
// modules made for this test (WEB_PROBES, the directory the build puts
// them in: flood.cpp and endless.cpp beside this file), each served in
// place of rpncalc's module on rpncalc's page.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserAndSite, isolatedContext, settled, STEP_MS } from './helpers.mjs';

if (!process.env.WEB_PROBES)
  throw new Error('WEB_PROBES is not set: run the test through ctest (web.flow)');

const up = browserAndSite();

// The page's JavaScript heap (what is left after a collection) may hold
// this much more while a program writes than once its terminal is full:
// a page that keeps what it has not shown yet holds as much as the program
// is ahead of the terminal, some 34 MiB here in the flood below, and
// without end in the endless one.
const HEAP_GROWTH = 12 << 20;

// The lines flood.cpp writes.
const FLOOD_LINES = 200000;

const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MiB`;

// rpncalc's page running the probe NAME; the test fails on an error of the
// page, on the console too (where the terminal reports data it dropped).
async function open(t, name) {
  const { context, foreign } = await isolatedContext(up.browser, up.server);
  const body = readFileSync(join(process.env.WEB_PROBES, `${name}.wasm`));
  await context.route('**/bin/rpncalc.wasm',
                      (route) => route.fulfill({ contentType: 'application/wasm', body }));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (message) => {
    if (message.type() === 'error' || /discarded/.test(message.text()))
      errors.push(message.text());
  });
  t.after(async () => {
    await context.close();
    assert.deepEqual(foreign, [], 'requests to another origin');
    assert.deepEqual(errors, [], 'errors of the page');
  });
  await page.goto(new URL('rpncalc.html', up.server.url).href);
  const cdp = await context.newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  return { page, heap };
}

// The numbers of lines that go 'FIRST<tail>', 'FIRST+1<tail>', ... one
// after the other; throws at a line that breaks the run.
function numbered(lines, tail) {
  const first = Number(lines[0]?.slice(0, -tail.length || undefined));
  lines.forEach((line, i) => assert.equal(line, `${first + i}${tail}`, `line ${i} of the screen`));
  return first;
}

// Waits until the terminal's last whole line starts with a number above
// beyond, and gives that number; moved() is awaited each time the number
// has moved. A program that writes much takes long on a busy machine: the
// wait fails only once the numbers have not moved for a step.
async function until(page, beyond, moved = async () => {}) {
  let at = -1;
  while (at <= beyond) {
    try {
      const now = await page.waitForFunction(([from, most]) => {
        const screen = window.drills.screen();
        const number = (screen.length > 2 && Number(screen.at(-2).split(' ')[0])) || 0;
        return (number !== from || number > most) && { number };
      }, [at, beyond], { timeout: STEP_MS, polling: 100 });
      at = (await now.jsonValue()).number;
    } catch (e) {
      throw new Error(`the lines on the terminal stopped at ${at} for ${STEP_MS} ms (${e.message})`);
    }
    await moved();
  }
  return at;
}

describe('a program that writes more than the terminal shows at once', () => {
  test('a flood of lines is shown to its last, in order, with the heap bounded, and ends',
       async (t) => {
    const { page, heap } = await open(t, 'flood');
    // The heap, measured each time the lines have moved, until the last
    // line but one (the last whole line with another after it) is shown.
    let most = 0;
    await until(page, FLOOD_LINES - 2, async () => { most = Math.max(most, await heap()); });
    const shown = await settled(page);
    const grown = most - await heap();
    t.diagnostic(`the heap at most ${mib(grown)} more than once all is shown`);
    assert.ok(grown < HEAP_GROWTH, `the heap was ${grown} bytes more`);
    assert.equal(shown.status, 0);
    assert.ok(shown.screen.length > 24, `${shown.screen.length} lines`);
    const first = numbered(shown.screen, '');
    assert.equal(first + shown.screen.length - 1, FLOOD_LINES, 'the last line');
  });

  test('an endless writer, with the heap bounded: Ctrl-C stops it after all it wrote, its'
       + ' worker ends, and Run again, once stopped or while it writes, starts it anew',
       async (t) => {
    const { page, heap } = await open(t, 'endless');
    const prompt = 'Enter starts the numbers:';
    const press = async (key) => {
      await page.locator('.xterm-helper-textarea').focus();
      await page.keyboard.press(key);
    };
    // The worker of the run, which must end once the run is stopped.
    const ends = () => {
      assert.equal(page.workers().length, 1, 'the workers of the page');
      const [worker] = page.workers();
      return Promise.race([
        new Promise((resolve) => worker.once('close', resolve)),
        new Promise((_, reject) => setTimeout(() => reject(new Error('the worker of a stopped'
                                                                    + ' run still runs')),
                                              STEP_MS).unref()),
      ]);
    };

    assert.deepEqual((await settled(page)).screen, [prompt]);
    await press('Enter');
    // Once the scrollback is full, a hundred thousand lines more go by with
    // the heap as it was.
    const full = await until(page, 20000);
    const before = await heap();
    await until(page, full + 100000);
    const grown = (await heap()) - before;
    t.diagnostic(`the heap ${mib(before)}, then ${mib(grown)} more`);
    assert.ok(grown < HEAP_GROWTH, `the heap grew by ${grown} bytes`);

    // Ctrl-C stops it: all it wrote before is shown, then ^C.
    let ended = ends();
    let asked = Date.now();
    await press('Control+C');
    const stopped = await settled(page);
    await ended;
    t.diagnostic(`stopped, its worker ended, in ${Date.now() - asked} ms`);
    assert.equal(stopped.statusLine, 'stopped by Ctrl-C');
    const last = stopped.screen.at(-1);
    assert.match(last, /\^C$/);
    const first = numbered(stopped.screen.slice(0, -1), ' ·');
    assert.ok(`${first + stopped.screen.length - 1} ·`.startsWith(last.replace(/\^C$/, '')),
              `the last line, ${last}`);

    // Run again, once it was stopped and while it writes: the new run's
    // prompt alone, then its numbers; the run it replaces ends.
    for (const when of ['stopped', 'writing']) {
      ended = when === 'writing' ? ends() : null;
      asked = Date.now();
      await page.click('#again');
      assert.deepEqual((await settled(page)).screen, [prompt], `run again when ${when}`);
      await ended;
      t.diagnostic(`run again when ${when}: the prompt in ${Date.now() - asked} ms`);
      await press('Enter');
      await until(page, 1000);
    }
  });
});
