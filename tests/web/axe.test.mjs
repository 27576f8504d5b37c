// Every page of the site checked by axe-core (the npm package, as
// package-lock.json pins it, given to the page by the test and copied into
// nothing): the index and each program's page, as the build wrote them, in
// a wide window and a phone's; no violation that axe-core rates serious or
// critical. Each program's page is checked once its first prompt shows.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { browserAndSite, isolatedContext, requireInstalled, settings, settled } from './helpers.mjs';

const axeSource = readFileSync(requireInstalled.resolve('axe-core/axe.min.js'), 'utf8');
const PAGES = readdirSync(settings.site).filter((file) => file.endsWith('.html')).sort();
const WINDOWS = [[1366, 768], [390, 844]];

const up = browserAndSite();

test('axe-core finds no serious or critical violation on any page, wide or narrow',
     { concurrency: 4 }, async (t) => {
  assert.equal(PAGES.length, Object.keys(settings.pages).length + 1, 'the pages written');
  for (const [width, height] of WINDOWS) {
    await Promise.all(PAGES.map((file) => t.test(`${file} at ${width}x${height}`, async () => {
      const { context } = await isolatedContext(up.browser, up.server);
      try {
        const page = await context.newPage();
        await page.setViewportSize({ width, height });
        await page.goto(`${up.server.url}${file}`);
        if (file !== 'index.html')
          assert.equal((await settled(page)).problem, null, `${file} cannot run`);
        await page.evaluate(axeSource);
        const { violations } = await page.evaluate(() => window.axe.run({ resultTypes: ['violations'] }));
        const found = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        assert.deepEqual(found, []);
      } finally {
        await context.close();
      }
    })));
  }
});
