// The dialogue cases typed into the site's pages: each program's main
// cases, and one routine's cases for each runner. Each chunk of input is
// typed once the program waits for it, the screen compared with the one
// the case gives before it (tools/driver/screens.py, through dialogue.py),
// and at the end the screen and the exit status the page shows. A case no
// keyboard can type is reported as skipped, with the reason.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  isolatedContext, launch, pageOf, screen, screens, serve, settings, settled,
  shownStatus, typeChunk,
} from './helpers.mjs';

// The end of the input, after everything is typed, for a program still
// reading: Ctrl-D at the start of a line, pressed again while it reads on.
const MOST_CTRL_D = 3;

let browser;
let server;
before(async () => {
  [browser, server] = await Promise.all([launch(), serve(settings.site)]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const files = screens(settings.cases);

test('the dialogue cases, typed into the pages', { concurrency: 3 }, async (t) => {
  await Promise.all(files.map((entry) =>
    t.test(`${entry.file.slice(settings.root.length + 1)} on ${pageOf(entry)}`, async (t) => {
      const { context, foreign } = await isolatedContext(browser, server);
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      let loaded = false;
      let ran = 0;
      try {
        for (const c of entry.cases) {
          if (c.not_run) {
            await t.test(c.name, { skip: c.not_run }, () => {});
            continue;
          }
          await t.test(c.name, async () => {
            if (!loaded) {
              await page.goto(server.url + pageOf(entry));
              loaded = true;
            } else {
              await page.dispatchEvent('#again', 'click');
            }
            await typeCase(page, c);
          });
          ran++;
        }
      } finally {
        await context.close();
      }
      assert.ok(ran > 0, `no case of ${entry.file} could be typed`);
      assert.deepEqual(errors, [], 'errors on the page');
      assert.deepEqual(foreign, [], 'requests to another origin');
    })));
});

async function typeCase(page, c) {
  assert.equal(await page.evaluate(() => window.drills.problem), null, 'the page cannot run');
  for (const [i, step] of c.steps.entries()) {
    await settled(page);
    assert.deepEqual(await screen(page), step.screen,
                     `the screen before typing chunk ${i + 1}, ${JSON.stringify(step.type)}`);
    assert.equal(await shownStatus(page), null,
                 `the program ended before chunk ${i + 1} was typed`);
    await typeChunk(page, step.type);
  }
  await settled(page);
  for (let i = 0; i < MOST_CTRL_D && await shownStatus(page) === null; i++) {
    await page.keyboard.press('Control+D');
    await settled(page);
  }
  assert.deepEqual(await screen(page), c.screen, 'the screen once the program ended');
  assert.equal(await shownStatus(page), c.status, 'the exit status shown');
}
