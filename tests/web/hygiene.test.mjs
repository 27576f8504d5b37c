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
import { browserAndSite, paste, settings, settled } from './helpers.mjs';

// The pages the checks open a page of the site in, three tabs of a context
// that notes every violation of its policy (from the start of each
// document).
const up = browserAndSite({
  pages: 3,
  prepare: (context) => context.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.violations.push(`${event.effectiveDirective} ${event.blockedURI}`
                             + ` ${event.sourceFile}:${event.lineNumber}`);
    });
  }),
});

// Every page of the site: the index, each program's page and its manual page.
const PAGES = ['index.html', ...Object.keys(settings.pages).flatMap(
  (name) => [`${name}.html`, `man/${name}.1.html`])];

// CHECK(page, response, errors) run on PATH opened in one of the tabs,
// with ROUTES (pairs of a pattern and a handler) set for it first; the
// errors of the page are noted in errors, for the check to look at.
function open(path, check, { routes = [] } = {}) {
  return up.pages.use(async (page, errors) => {
    for (const [pattern, handler] of routes)
      await page.route(pattern, handler);
    const response = await page.goto(new URL(path, up.server.url).href);
    assert.equal(response.status(), 200, `${path}: HTTP status`);
    return check(page, response, errors);
  });
}

// A file of the site replaced by BODY, served with the headers the server
// gives the file itself but those DROPPED names, and with the browser told
// to keep no copy: a page opened next in the tab would revalidate a copy
// with the server, which would answer that it is still the file.
function replaced(body, dropped = []) {
  return async (route) => {
    const response = await route.fetch();
    const headers = Object.fromEntries(Object.entries(response.headers())
      .filter(([name]) => !dropped.includes(name)));
    headers['cache-control'] = 'no-store';
    await route.fulfill({ response, headers, body });
  };
}

describe('the hygiene of the pages', { concurrency: 4 }, () => {
  test('every page has the server\'s policy in its meta, no script of its own, and breaks'
       + ' no rule of it while its program runs', { concurrency: 3 }, async (t) => {
    await Promise.all(PAGES.map((path) => t.test(path, () => open(path, async (page, response, errors) => {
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
    }))));
  });

  test('an inline script or handler put in a page is refused by its meta alone', async () => {
    const built = readFileSync(join(settings.site, 'index.html'), 'utf8');
    const tampered = built.replace('</body>', '<script>window.ran = "script";</script>\n'
                                   + '<img src="assets/icon.svg" onload="window.ran = \'handler\'">\n'
                                   + '</body>');
    // A host that sends no policy of its own.
    const withoutHeader = replaced(tampered, ['content-security-policy']);
    await open('index.html', async (page, response, errors) => {
      await page.waitForFunction(() => window.violations.length >= 2);
      assert.equal(await page.evaluate(() => window.ran), undefined);
      assert.deepEqual((await page.evaluate(() => window.violations)).map((v) => v.split(' ')[0]).sort(),
                       ['script-src-attr', 'script-src-elem']);
      assert.deepEqual(errors, []);
    }, { routes: [['**/index.html', withoutHeader]] });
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
      await t.test(what, () => open('rpncalc.html', async (page, response, errors) => {
        const alert = page.getByRole('alert');
        await alert.waitFor({ state: 'visible' });
        assert.equal(await alert.textContent(), 'This page cannot run the program: one of its'
                     + ` scripts failed while the page was starting (${cause}).`);
        assert.equal(await page.locator('#terminal').isVisible(), false);
        assert.equal(await page.locator('#status').textContent(), 'cannot run');
        assert.equal(errors.length, 1, 'the error itself, of the page');
      }, { routes: [['**/assets/line-discipline.js', replaced(body)]] }));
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
       + ' on its own', () => open('rpncalc.html', async (page, response, errors) => {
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
  }, { routes: [['**/assets/worker.js', replaced(SPLIT)]] }));
});
