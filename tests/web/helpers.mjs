// What the browser tests of the site share: their settings, the browser,
// the server, the cases as the dialogue driver gives them, and typing into
// a page's terminal (which has the focus from the start of each run).
//
// WEB_SETTINGS names the settings file the build writes
// (build/wasm32/web-settings.json): where the site, the modules and the
// tools are, and which cases files are typed. ctest sets it (web.browser).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';

if (!process.env.WEB_SETTINGS)
  throw new Error('WEB_SETTINGS is not set: run the test through ctest (web.browser),'
                  + ' or set it to build/wasm32/web-settings.json');
export const settings = JSON.parse(readFileSync(process.env.WEB_SETTINGS, 'utf8'));

// The build's npm packages (settings.node_modules, where its npm ci put
// them, beside its copy of package.json): required from there, whatever
// directory the tests are in.
export const requireInstalled = createRequire(join(settings.node_modules, '..', 'package.json'));
const { chromium } = requireInstalled('playwright-core');

// The terminal's width on every page (page-data's "columns").
export const COLUMNS = 80;

// The window of every page a test opens, unless it sets another.
export const VIEWPORT = { width: 1500, height: 900 };

// Every wait of a test on a page has this limit; a page that does nothing
// fails at it rather than hanging the run.
export const STEP_MS = 20000;

// The cases of the files named, as tools/driver/screens.py gives them for
// the programs of the site, those of the wasm32 build, on a terminal of
// the width (COLUMNS unless given).
export function screens(files, width = COLUMNS) {
  const [python, ...options] = settings.python;
  const out = execFileSync(python, [...options, settings.driver, 'screens', '--width',
                                    String(width), ...files],
                           { encoding: 'utf8', maxBuffer: 64 << 20,
                             env: { ...process.env, DIALOGUE_PLATFORM: 'wasm32' } });
  return JSON.parse(out);
}

// Chromium, which finds no host but this machine's 127.0.0.1: a request to
// any other could not leave the machine even if a page made one.
export async function launch() {
  return chromium.launch({
    executablePath: settings.chromium,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
           '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
}

// A server started with python3 ARGUMENTS, whose first line on standard
// output gives its address: { url, close }, url what address(line) makes of
// that line (an error where it makes nothing); named NAME in what goes wrong.
export async function pythonServer(name, args, address, stderr = 'inherit') {
  const [python, ...options] = settings.python;
  const server = spawn(python, [...options, ...args], { stdio: ['ignore', 'pipe', stderr] });
  const ended = new Promise((resolve) => server.once('exit', resolve));
  const line = await Promise.race([
    new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve)),
    ended.then((status) => { throw new Error(`${name} ended with status ${status}`); }),
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${name} gave no address`)),
                                          STEP_MS).unref()),
  ]);
  process.once('exit', () => server.kill());
  const url = address(line);
  if (!url) {
    server.kill();
    throw new Error(`${name} said ${JSON.stringify(line)}`);
  }
  return {
    url,
    close: () => {
      server.kill('SIGTERM');
      return ended;
    },
  };
}

// The site served as ./run web serves it (tools/serve.py, on 127.0.0.1 at
// a port of the system's choosing): { url, close }.
export function serve(directory) {
  return pythonServer('serve.py', [join(settings.root, 'tools', 'serve.py'), directory,
                                   '--port', '0'], (line) => line);
}

// The browser and the served site, started before a file's tests and
// stopped after them: { browser, server }, filled in once they are up;
// with PAGES, also pages, a pagePool of that many tabs, its context made
// ready by PREPARE, and the file fails on a request of theirs to another
// origin.
export function browserAndSite({ pages = 0, prepare } = {}) {
  const up = {};
  before(async () => {
    [up.browser, up.server] = await Promise.all([launch(), serve(settings.site)]);
    if (pages)
      up.pages = await pagePool(up, pages, prepare);
  });
  after(async () => {
    await up.pages?.close();
    await up.browser?.close();
    await up.server?.close();
    assert.deepEqual(up.pages?.foreign ?? [], [], 'requests to another origin');
  });
  return up;
}

// A new context of the browser, which notes in foreign every request its
// pages make of another origin than the server's (the tests fail on one).
// Its pages keep what they load in the browser's cache, as a reader's do.
export async function isolatedContext(browser, server) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const origin = new URL(server.url).origin;
  const foreign = [];
  context.on('request', (request) => {
    if (new URL(request.url()).origin !== origin)
      foreign.push(request.url());
  });
  context.setDefaultTimeout(STEP_MS);
  return { context, foreign };
}

// COUNT pages in one new context (isolatedContext), shared by the checks
// of a file: each check is given a page no other check is using, which it
// opens a page of the site in anew. Going to a page in a tab already open
// starts a new document, as a new tab does, at a fraction of the cost of a
// new tab (each a process of the browser's own). What a check changes of
// its page is undone when it ends: its routes are dropped, and its window
// is set back to VIEWPORT.
//   take(): { page, errors, done }, errors those the page's scripts throw
//     until done() gives the page back;
//   use(check): check(page, errors) run on a page taken, given back after;
//   close(): ends the context; foreign: isolatedContext's.
export async function pagePool(up, count, prepare = async () => {}) {
  const { context, foreign } = await isolatedContext(up.browser, up.server);
  await prepare(context);
  const idle = await Promise.all(Array.from({ length: count }, () => context.newPage()));
  const waiting = [];
  const take = async () => {
    const page = idle.pop() ?? await new Promise((resolve) => waiting.push(resolve));
    const errors = [];
    const noted = (e) => errors.push(e.message);
    page.on('pageerror', noted);
    const done = async () => {
      page.off('pageerror', noted);
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      await page.setViewportSize(VIEWPORT);
      const next = waiting.shift();
      if (next)
        next(page);
      else
        idle.push(page);
    };
    return { page, errors, done };
  };
  return {
    foreign,
    take,
    close: () => context.close(),
    async use(check) {
      const { page, errors, done } = await take();
      try {
        return await check(page, errors);
      } finally {
        await done();
      }
    },
  };
}

// Once the program waits for input with nothing typed for it, or has
// ended, and the terminal shows all it was given (the page's own promise,
// within a step): what the page shows then, { screen, cursor, status,
// statusLine, problem }, status being the exit status shown, or null, and
// cursor the line and column of the terminal's cursor.
export async function settled(page) {
  const shown = await page.evaluate((limit) => Promise.race([
    window.drills.settled(),
    new Promise((resolve) => setTimeout(() => resolve(null), limit)),
  ]), STEP_MS);
  if (!shown)
    throw new Error(`the page did not settle within ${STEP_MS} ms: its program neither`
                    + ' waits for input nor ends');
  if (shown.status !== null && shown.statusLine !== `exit status ${shown.status}`)
    throw new Error(`the page shows "${shown.statusLine}" for the exit status ${shown.status}`);
  return shown;
}

// Once the page has coloured its sources (its own promise, within a step):
// how many it coloured, or null where it did not finish within the step.
export function coloured(page) {
  return page.evaluate((limit) => Promise.race([
    window.drills.coloured,
    new Promise((resolve) => setTimeout(() => resolve(null), limit)),
  ]), STEP_MS);
}

// Types a chunk of a case into the terminal: a line's characters as the
// browser hands typed text to the page (one input event), then the Enter
// key; text after the last newline is sent with Ctrl-D, as a terminal
// sends what is typed without a newline. A chunk of more than a line goes
// in as one paste, so that the program's answer to its first line cannot
// come in between; so does a line with a tab, which the Tab key does not
// type (it moves the focus on, as on any page).
export async function typeChunk(page, text) {
  const newlines = text.split('\n').length - 1;
  const last = text.slice(text.lastIndexOf('\n') + 1);
  if (newlines > 1 || (newlines === 1 && last)) {
    await paste(page, text);
  } else {
    const line = text.replace('\n', '');
    if (line.includes('\t'))
      await paste(page, line);
    else if (line)
      await page.keyboard.insertText(line);
    if (newlines)
      await page.keyboard.press('Enter');
  }
  if (last)
    await page.keyboard.press('Control+D');
}

// A paste into the terminal, as the browser hands it one.
export async function paste(page, text) {
  await page.evaluate((pasted) => {
    const area = document.querySelector('.xterm-helper-textarea');
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true,
                                                      cancelable: true }));
  }, text);
}
