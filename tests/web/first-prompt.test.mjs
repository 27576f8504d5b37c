// How soon each page shows its program's first prompt: loaded as a reader
// loads it the first time (a context of its own, nothing in its cache),
// from the start of the navigation until the program waits for input, or
// has ended, with the terminal showing what it wrote. It takes about 0.2 s
// here and 0.4 s on two processors, and must take under a second; CTest runs
// this alone (web.first-prompt), so that the time is the page's own, and the
// test fails only past twice that, so that a machine busy with something else
// does not fail it while the time printed still shows a page grown slow.
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { browserAndSite, isolatedContext, settings, settled } from './helpers.mjs';

// rpncalc's page, and the page that is the most to load: the largest (the
// source it shows is the most of it; every page loads the same scripts).
const largest = readdirSync(settings.site).filter((file) => file.endsWith('.html'))
  .map((file) => [statSync(join(settings.site, file)).size, file.replace(/\.html$/, '')])
  .sort(([a], [b]) => b - a)[0][1];
const PAGES = ['rpncalc', largest];
const TARGET_MS = 1000;
const LIMIT_MS = 2 * TARGET_MS;

const up = browserAndSite();

test('a page shows its first prompt soon: within a second on a machine at rest', async (t) => {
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
      assert.deepEqual(foreign, [], 'requests to another origin');
    } finally {
      await context.close();
    }
  }
  const shown = Object.entries(times).map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`);
  t.diagnostic(`the first prompt, from the start of the navigation: ${shown.join(', ')}`
               + ` (to be under ${TARGET_MS} ms)`);
  const slow = Object.entries(times).filter(([, ms]) => ms >= LIMIT_MS);
  assert.deepEqual(slow, [], `pages slower than ${LIMIT_MS} ms`);
});
