// The dialogue cases typed into the site's pages: each program's main
// cases, and one routine's cases for each runner. Each chunk of input is
// typed once the program waits for it, the screen compared with the one
// the case gives before it (tools/driver/screens.py, through dialogue.py),
// and at the end the screen and the exit status the page shows. A case no
// keyboard can type is reported as skipped, with the reason.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  isolatedContext, launch, pageOf, screens, serve, settings, settled, typeChunk,
} from './helpers.mjs';

// The end of the input, after everything is typed, for a program still
// reading: Ctrl-D at the start of a line, pressed again while it reads on.
const MOST_CTRL_D = 3;

let browser;
let server;
let context;
let foreign;
before(async () => {
  [browser, server] = await Promise.all([launch(), serve(settings.site)]);
  ({ context, foreign } = await isolatedContext(browser, server));
});
after(async () => {
  await browser?.close();
  await server?.close();
  assert.deepEqual(foreign, [], 'requests to another origin');
});

const files = screens(settings.cases);

test('the dialogue cases, typed into the pages', { concurrency: 3 }, async (t) => {
  await Promise.all(files.map((entry) =>
    t.test(`${entry.file.slice(settings.root.length + 1)} on ${pageOf(entry)}`, async (t) => {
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
        await page.close();
      }
      assert.ok(ran > 0, `no case of ${entry.file} could be typed`);
      assert.deepEqual(errors, [], 'errors on the page');
    })));
});

async function typeCase(page, c) {
  for (const [i, step] of c.steps.entries()) {
    const shown = await settled(page);
    assert.equal(shown.problem, null, 'the page cannot run');
    assert.deepEqual(shown.screen, step.screen,
                     `the screen before typing chunk ${i + 1}, ${JSON.stringify(step.type)}`);
    assert.equal(shown.status, null, `the program ended before chunk ${i + 1} was typed`);
    await typeChunk(page, step.type);
  }
  let shown = await settled(page);
  for (let i = 0; i < MOST_CTRL_D && shown.status === null && shown.problem === null; i++) {
    await page.keyboard.press('Control+D');
    shown = await settled(page);
  }
  assert.equal(shown.problem, null, 'the page cannot run');
  assert.deepEqual(shown.screen, c.screen, 'the screen once the program ended');
  assert.equal(shown.status, c.status, 'the exit status shown');
}
