// Every page of the site checked by axe-core (the npm package, as
// package-lock.json pins it, given to the page by the test and copied into
// nothing): the index and each program's page, as the build wrote them, in
// a wide window and then in a phone's, to which the page refits as it
// would on a phone turned; no violation that axe-core rates serious or
// critical. Each program's page is checked once its first prompt shows and
// its sources are coloured.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { test } from 'node:test';
import { browserAndSite, requireInstalled, settings, settled } from './helpers.mjs';

const axeSource = readFileSync(requireInstalled.resolve('axe-core/axe.min.js'), 'utf8');
const PAGES = readdirSync(settings.site).filter((file) => file.endsWith('.html')).sort();
const WINDOWS = [{ width: 1366, height: 768 }, { width: 390, height: 844 }];

const up = browserAndSite({ pages: 3 });

// What axe-core rates serious or critical on the page as it is now.
async function serious(page) {
  const { violations } = await page.evaluate(() => window.axe.run({ resultTypes: ['violations'] }));
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// The page laid out anew after its window changed: two frames on.
const relaidOut = (page) => page.evaluate(
  () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

test('axe-core finds no serious or critical violation on any page, wide or narrow',
     { concurrency: 3 }, async (t) => {
  assert.equal(PAGES.length, Object.keys(settings.pages).length + 1, 'the pages written');
  await Promise.all(PAGES.map((file) => t.test(file, () => up.pages.use(async (page) => {
    const [wide, narrow] = WINDOWS;
    await page.setViewportSize(wide);
    await page.goto(`${up.server.url}${file}`);
    if (file !== 'index.html') {
      assert.equal((await settled(page)).problem, null, `${file} cannot run`);
      assert.ok(await page.evaluate(() => window.drills.coloured) > 0, `${file} not coloured`);
    }
    await page.evaluate(axeSource);
    assert.deepEqual(await serious(page), [], `at ${wide.width}x${wide.height}`);
    await page.setViewportSize(narrow);
    await relaidOut(page);
    if (file !== 'index.html')
      assert.ok(await page.evaluate(() => window.drills.columns()) < 80, 'the terminal not refitted');
    assert.deepEqual(await serious(page), [], `at ${narrow.width}x${narrow.height}`);
  }))));
});
