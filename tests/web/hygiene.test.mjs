// What every page of the site holds to, whatever it runs: one
// Content-Security-Policy, the same in its <meta> and in the server's
// header, no script or handler of its own in the page and nothing the
// policy refuses while it loads and runs its program; a page whose own
// inline script would be refused even on a host that sends no header; a
// script that fails while the page starts said in words; and the
// program's output decoded as a stream for each of its two streams.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserAndSite, isolatedContext, paste, settings, settled } from './helpers.mjs';

const up = browserAndSite();

// Every page of the site: the index, each program's page and its manual page.
const PAGES = ['index.html', ...Object.keys(settings.pages).flatMap(
  (name) => [`${name}.html`, `man/${name}.1.html`])];

// A page in a context of its own that notes every violation of its policy
// (from the start of the document); the test fails on a request to another
// origin. Errors of the page are noted in errors, for the test to check.
async function open(t, path, { routes = [] } = {}) {
  const { context, foreign } = await isolatedContext(up.browser, up.server);
  for (const [pattern, handler] of routes)
    await context.route(pattern, handler);
  await context.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.violations.push(`${event.effectiveDirective} ${event.blockedURI}`
                             + ` ${event.sourceFile}:${event.lineNumber}`);
    });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  t.after(async () => {
    await context.close();
    assert.deepEqual(foreign, [], 'requests to another origin');
  });
  const response = await page.goto(new URL(path, up.server.url).href);
  assert.equal(response.status(), 200, `${path}: HTTP status`);
  return { page, response, errors };
}

// A script of the site replaced by BODY, served with the headers the
// server gives the script itself.
function replaced(body) {
  return async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body });
  };
}

describe('the hygiene of the pages', { concurrency: 4 }, () => {
  test('every page has the server\'s policy in its meta, no script of its own, and breaks'
       + ' no rule of it while its program runs', async (t) => {
    for (const path of PAGES) {
      await t.test(path, async (t) => {
        const { page, response, errors } = await open(t, path);
        const header = response.headers()['content-security-policy'];
        const metas = await page.locator('meta[http-equiv="Content-Security-Policy"]')
          .evaluateAll((found) => found.map((meta) => meta.content));
        assert.deepEqual(metas, [header]);
        assert.match(header, /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval';/);
        // A script is a file of the site, or data that is not run.
        const own = await page.evaluate(() => [
          ...[...document.scripts].filter((s) => !s.src && s.type !== 'application/json')
            .map((s) => s.outerHTML),
          ...[...document.querySelectorAll('*')].flatMap(
            (e) => e.getAttributeNames().filter((name) => name.startsWith('on'))
              .map((name) => `${e.tagName} ${name}`)),
        ]);
        assert.deepEqual(own, []);
        if (!path.startsWith('man/') && path !== 'index.html') {
          const shown = await settled(page);
          assert.equal(shown.problem, null);
        }
        assert.deepEqual(await page.evaluate(() => window.violations), []);
        assert.deepEqual(errors, []);
      });
    }
  });

  test('an inline script or handler put in a page is refused by its meta alone', async (t) => {
    const built = readFileSync(join(settings.site, 'index.html'), 'utf8');
    const tampered = built.replace('</body>', '<script>window.ran = "script";</script>\n'
                                   + '<img src="assets/icon.svg" onload="window.ran = \'handler\'">\n'
                                   + '</body>');
    // A host that sends no policy of its own.
    const withoutHeader = async (route) => {
      const response = await route.fetch();
      const headers = response.headers();
      delete headers['content-security-policy'];
      await route.fulfill({ response, headers, body: tampered });
    };
    const { page, errors } = await open(t, 'index.html', { routes: [['**/index.html', withoutHeader]] });
    await page.waitForFunction(() => window.violations.length >= 2);
    assert.equal(await page.evaluate(() => window.ran), undefined);
    assert.deepEqual((await page.evaluate(() => window.violations)).map((v) => v.split(' ')[0]).sort(),
                     ['script-src-attr', 'script-src-elem']);
    assert.deepEqual(errors, []);
  });

  // A module of the page in place of line-discipline.js, and what the page
  // says of it.
  const BROKEN = [
    ['a module that throws as it runs',
     'export class LineDiscipline {}\nthrow new Error("broken on purpose");\n',
     'Uncaught Error: broken on purpose'],
    ['a module without what program.js imports of it', 'export const other = 1;\n',
     'Uncaught SyntaxError: The requested module \'./line-discipline.js\' does not provide'
     + ' an export named \'LineDiscipline\''],
  ];

  test('a script that fails while the page starts is said in place of the terminal',
       async (t) => {
    for (const [what, body, cause] of BROKEN) {
      await t.test(what, async (t) => {
        const { page, errors } = await open(t, 'rpncalc.html', {
          routes: [['**/assets/line-discipline.js', replaced(body)]],
        });
        const alert = page.getByRole('alert');
        await alert.waitFor({ state: 'visible' });
        assert.equal(await alert.textContent(), 'This page cannot run the program: one of its'
                     + ` scripts failed while the page was starting (${cause}).`);
        assert.equal(await page.locator('#terminal').isVisible(), false);
        assert.equal(await page.locator('#status').textContent(), 'cannot run');
        assert.equal(errors.length, 1, 'the error itself, of the page');
      });
    }
  });

  // A program of its own in place of the page's worker: "ab" and an "é"
  // whose two bytes two writes on standard output share, a "!" on standard
  // error between them; a line read, its length the exit status; and the
  // first byte of a "中" left unfinished at the end.
  const SPLIT = `
self.onmessage = ({ data }) => {
  const handshake = new Int32Array(data.control, 0, 2);
  const write = (fd, ...bytes) => self.postMessage({ type: 'write', fd, bytes: new Uint8Array(bytes) });
  write(1, 0x61, 0x62, 0xc3);
  write(2, 0x21);
  write(1, 0xa9);
  self.postMessage({ type: 'read', max: 4096 });
  Atomics.wait(handshake, 0, 0);
  write(1, 0xe4);
  self.postMessage({ type: 'exit', status: Atomics.load(handshake, 1) });
};
`;

  test('a character split between two writes is one character, each stream decoded'
       + ' on its own', async (t) => {
    const { page, errors } = await open(t, 'rpncalc.html', {
      routes: [['**/assets/worker.js', replaced(SPLIT)]],
    });
    assert.deepEqual((await settled(page)).screen, ['ab!é']);
    // A tab is erased over the columns it took from where the "é" left
    // the cursor.
    await paste(page, '\t');
    await page.keyboard.press('Backspace');
    await page.keyboard.insertText('Z');
    await page.keyboard.press('Enter');
    const shown = await settled(page);
    assert.deepEqual([shown.screen, shown.status], [['ab!éZ', '\ufffd'], 2]);
    assert.deepEqual(errors, []);
  });
});
