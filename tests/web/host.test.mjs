// The site on hosts other than ./run web: a static server that sends no
// headers at all (python3 -m http.server), where the site's service worker
// isolates the pages and then keeps them running offline; a page opened as
// a file; and a host without isolation where the worker is not allowed.
// Each says, where it cannot run, what to do instead.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { launch, pythonServer, screens, settings, settled, STEP_MS, typeChunk } from './helpers.mjs';

// A copy of the site, which the test of a new build rewrites.
const site = mkdtempSync(join(tmpdir(), 'site-host-'));
cpSync(settings.site, site, { recursive: true });

// What the build wrote into the site's service worker: its identity and files.
const WORKER = 'isolation-worker.js';
function builtInto(worker) {
  const line = /^const SITE = (\{.*\});$/m.exec(worker);
  assert.ok(line, `${WORKER}: no SITE written by the build`);
  return JSON.parse(line[1]);
}
const built = builtInto(readFileSync(join(site, WORKER), 'utf8'));

// python3 -m http.server on the copy, at a port of the system's choosing:
// no header of its own beyond the type of each file. { url, close }.
function plainServer(directory) {
  return pythonServer('http.server', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                      '--directory', directory], (line) => {
    const port = / port (\d+) /.exec(line)?.[1];
    return port && `http://127.0.0.1:${port}/`;
  }, 'ignore');
}

let browser;
let server;
before(async () => {
  [browser, server] = await Promise.all([launch(), plainServer(site)]);
});
after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(site, { recursive: true, force: true });
});

const [rpncalcCases] = screens([join(settings.root, 'rpncalc/tests/main.cases')]);
const typed = rpncalcCases.cases.find((c) => c.name === 'three-expressions');

// A case typed into rpncalc's page, which must give its screen and status.
async function runsACase(page) {
  await page.dispatchEvent('#again', 'click');
  for (const step of typed.steps) {
    const shown = await settled(page);
    assert.equal(shown.problem, null, 'the page cannot run');
    assert.deepEqual(shown.screen, step.screen);
    await typeChunk(page, step.type);
  }
  const shown = await settled(page);
  assert.deepEqual(shown.screen, typed.screen);
  assert.equal(shown.status, typed.status);
}

// Once the page is isolated (after the reload the worker may need).
function isolated(page) {
  return page.waitForFunction(() => window.crossOriginIsolated && window.drills);
}

// The origin's caches, and the files the build listed that the site's own
// (named by its path and the build's identity) lacks, once that cache is
// the one left and holds them all, or once a step's time is up.
async function kept(page, identity) {
  const name = `console-drills / ${identity}`;
  const state = await page.evaluate(async ({ name, files, limit }) => {
    const end = performance.now() + limit;
    for (;;) {
      const names = await caches.keys();
      const cache = names.includes(name) ? await caches.open(name) : null;
      const held = new Set(cache ? (await cache.keys()).map((request) => request.url) : []);
      const missing = files.filter((file) => !held.has(new URL(file, document.baseURI).href));
      if ((names.length === 1 && cache && !missing.length) || performance.now() > end)
        return { names, missing };
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }, { name, files: built.files, limit: STEP_MS });
  assert.deepEqual(state, { names: [name], missing: [] });
}

describe('a host that sends no headers', () => {
  let context;
  let page;
  const navigations = [];
  const errors = [];
  before(async () => {
    context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
    context.setDefaultTimeout(STEP_MS);
    page = await context.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame())
        navigations.push(frame.url());
    });
  });
  after(() => context?.close());

  test('a program\'s page reloads once under the site\'s worker, isolated, and runs', async () => {
    const url = `${server.url}rpncalc.html`;
    const response = await page.goto(url);
    assert.equal(response.headers()['cross-origin-embedder-policy'], undefined,
                 'the server sends the headers itself');
    await isolated(page);
    await runsACase(page);
    assert.deepEqual(navigations, [url, url], 'the navigations of the page');
    assert.deepEqual(errors, [], 'errors of the page');
  });

  test('the worker keeps the site\'s files; a new build\'s worker replaces them', async () => {
    await kept(page, built.build);
    // A new build: another identity, and a page that differs.
    const next = { ...built, build: 'next' };
    const worker = readFileSync(join(site, WORKER), 'utf8');
    writeFileSync(join(site, WORKER),
                  worker.replace(/^const SITE = .*$/m, `const SITE = ${JSON.stringify(next)};`));
    const html = readFileSync(join(site, 'rpncalc.html'), 'utf8');
    writeFileSync(join(site, 'rpncalc.html'),
                  html.replace('<title>rpncalc:', '<title>rpncalc, built anew:'));
    // Later than the copy's to the second, which is all that http.server's
    // Last-Modified tells: else the browser, revalidating, keeps the old.
    const later = new Date(Date.now() + 2000);
    for (const file of [WORKER, 'rpncalc.html'])
      utimesSync(join(site, file), later, later);
    await page.reload();
    await kept(page, 'next');
  });

  test('with the server gone, the pages run from the worker\'s cache, the new build\'s',
       async () => {
    await server.close();
    await page.reload();
    await isolated(page);
    assert.match(await page.title(), /^rpncalc, built anew:/);
    await runsACase(page);
    // A page never opened before, and the index.
    await page.goto(`${server.url}arith.html`);
    await isolated(page);
    const shown = await settled(page);
    assert.equal(shown.problem, null, 'arith\'s page cannot run');
    assert.equal(shown.statusLine, 'arith is running');
    await page.goto(server.url);
    assert.equal(await page.locator('table.programs tbody tr').count(),
                 Object.keys(settings.pages).length);
    assert.deepEqual(errors, [], 'errors of the page');
  });
});

// The message in place of the terminal, once the page has loaded.
async function problemOf(page) {
  const alert = page.locator('#problem');
  await alert.waitFor({ state: 'visible' });
  assert.equal(await page.locator('#terminal').isVisible(), false);
  assert.equal(await page.locator('#status').textContent(), 'cannot run');
  return alert.textContent();
}

test('a page opened as a file says to serve the site with ./run web, and why', async (t) => {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(pathToFileURL(join(settings.site, 'rpncalc.html')).href);
  assert.equal(await problemOf(page),
               'The program cannot run in a page opened as a file. Browsers run the program'
               + ' only in a page that a web server gives them, and only when that server keeps'
               + ' the page apart from other sites ("cross-origin isolated"), so that the'
               + ' terminal and the program can share what you type. Serve the site from a'
               + ' terminal in the workspace with ./run web, and open the address it prints'
               + ' (http://127.0.0.1:8000/).');
});

test('a page the worker fails to isolate is reloaded once, not again, and says so', async (t) => {
  // A copy of the site whose worker adds no header of isolation.
  const failing = mkdtempSync(join(tmpdir(), 'site-host-'));
  cpSync(settings.site, failing, { recursive: true });
  const worker = readFileSync(join(failing, WORKER), 'utf8');
  writeFileSync(join(failing, WORKER), worker.replace(/^ *headers\.set\('Cross-Origin-.*$/gm, ''));
  const plain = await plainServer(failing);
  const context = await browser.newContext();
  t.after(async () => {
    await context.close();
    await plain.close();
    rmSync(failing, { recursive: true, force: true });
  });
  const page = await context.newPage();
  const navigations = [];
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame())
      navigations.push(frame.url());
  });
  const url = `${plain.url}rpncalc.html`;
  await page.goto(url);
  assert.match(await problemOf(page),
               /^rpncalc cannot run here\. .* The web server does not do it, and the site's own helper that does it in the browser \(its service worker\) did not manage to\. Reload the page once more; if the program still cannot run, you can run the site on your own computer: in a terminal in the workspace, type \.\/run web /);
  assert.deepEqual(navigations, [url, url], 'the navigations of the page');
  assert.equal(await page.evaluate(() => window.drills.problem),
               await page.locator('#problem').textContent());
});

test('where the host does not isolate the page and its worker is not allowed, the page'
     + ' says what to do', async (t) => {
  const plain = await plainServer(settings.site);
  const context = await browser.newContext({ serviceWorkers: 'block' });
  t.after(async () => {
    await context.close();
    await plain.close();
  });
  const page = await context.newPage();
  await page.goto(`${plain.url}rpncalc.html`);
  assert.equal(await problemOf(page),
               'rpncalc cannot run here. The browser runs the program only on a page that is'
               + ' kept apart from other sites ("cross-origin isolated"), so that the terminal'
               + ' can hand the program what you type, and this page is not. The web server'
               + ' does not do it, and the site\'s own helper that does it in the browser (its'
               + ' service worker) is not allowed here: a private window or a setting of the'
               + ' browser may block it. Try a normal window. You can run the site on your own'
               + ' computer: in a terminal in the workspace, type ./run web and open the address'
               + ' it prints. (Whoever hosts the site can also have the web server send the'
               + ' headers Cross-Origin-Opener-Policy: same-origin and'
               + ' Cross-Origin-Embedder-Policy: require-corp.)');
});
