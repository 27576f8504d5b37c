// How soon each page shows its program's first prompt: loaded as a reader
// loads it the first time (a context of its own, nothing in its cache),
// from the start of the navigation until the program waits for input, or
// has ended, with the terminal showing what it wrote. The test prints the
// times; it fails only on a page that cannot run, or that never shows a
// prompt (helpers.mjs's settled(), which gives up after a step). How fast
// is the benchmark's to judge: bench/bench.py runs this file and holds the
// times against their goal (about 0.2 s here, 0.4 s on two processors; the
// goal is under a second), where a busy machine cannot fail a test.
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
