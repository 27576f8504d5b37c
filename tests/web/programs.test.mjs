// Each program's page, as a reader meets it: the module it runs, byte for
// byte the build's; its sources, each the file's bytes with a number for
// each line; its manual page; for a runner, the routines it offers against
// its own listing, run in the page, each a link, and one chosen; then the
// dialogue cases typed into its terminal (each program's main cases, one
// routine's for each runner) and the README's sessions typed by a click.
//
// Each chunk of a case's input is typed once the program waits for it, the
// screen compared with the one the case gives before it (dialogue.py
// screens), and at the end the screen and the exit status the page shows;
// each screen with where its cursor is.
// A case no keyboard can type is reported as skipped, with the reason.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { test } from 'node:test';
import {
  browserAndSite, coloured, screens, settings, settled, typeChunk,
} from './helpers.mjs';
import { markedAtEnd, markedAtRead } from './where.mjs';

// What a page shows as its sources: what the build says its executable is
// built from (the settings' pages), then each header they include with
// quotes, found beside the file that includes it, once, in the order met.
function sourcesShown(name) {
  const shown = [];
  const pending = settings.pages[name].map((path) => relative(settings.root, path));
  while (pending.length) {
    const path = pending.shift();
    if (shown.includes(path))
      continue;
    shown.push(path);
    const text = readFileSync(join(settings.root, path), 'utf8');
    for (const [, header] of text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
      const found = join(dirname(path), header);
      if (existsSync(join(settings.root, found)))
        pending.push(found);
    }
  }
  return shown;
}

// The end of the input, after everything is typed, for a program still
// reading: Ctrl-D at the start of a line, pressed again while it reads on.
const MOST_CTRL_D = 3;

// The programs' pages are opened three at a time, each in a tab of one
// context.
const up = browserAndSite({ pages: 3 });

const files = screens(settings.cases);

test('each program\'s page', { concurrency: 3 }, async (t) => {
  assert.deepEqual(files.map((entry) => entry.program).sort(), Object.keys(settings.pages).sort(),
                   'the cases files typed are not one a page');
  await Promise.all(files.map((entry) => t.test(entry.program, (t) => up.pages.use(async (page, errors) => {
    const module = page.waitForResponse((r) => r.url().endsWith(`/bin/${entry.program}.wasm`));
    await page.goto(`${up.server.url}${entry.program}.html`);
    const built = readFileSync(join(settings.bin, `${entry.program}.wasm`));
    assert.ok(built.equals(await (await module).body()),
              `the page's bin/${entry.program}.wasm is not the build's`);
    let shown = await settled(page);
    assert.equal(shown.problem, null, 'the page cannot run');

    await t.test('its sources, each its file\'s bytes numbered line by line, and its manual page',
                 () => sourcesAndManual(page, entry.program));
    await t.test('its sources coloured, line by line, each line still its file\'s',
                 () => sourcesColoured(page));
    if (entry.arguments.length) {
      await t.test('its listing, which its links give, routine by routine, and one followed',
                   async () => {
        // Run with no routine, the runner lists them: a line for each routine
        // of the page's data (its listing as tools/site.py read it), with its
        // words, and the page has a link for each, with the same.
        const { routines } = await page.evaluate(
          () => JSON.parse(document.getElementById('page-data').textContent));
        const words = (text) => text.trim().split(/\s+/).join(' ');
        assert.ok(routines.length > 1);
        assert.deepEqual(shown.screen.map(words), routines.map((pair) => words(pair.join(' '))));
        assert.equal(shown.status, 0);
        // The terminal has rows for the whole listing: none scrolled off.
        const rows = await page.locator('.xterm-rows > div').allTextContents();
        assert.equal(words(rows[0]), words(shown.screen[0]), 'the first line scrolled off');
        const links = await page.locator('a[data-routine]').evaluateAll(
          (all) => all.map((a) => [a.getAttribute('href'), a.parentElement.textContent]));
        assert.deepEqual(links, [[`${entry.program}.html`, 'none: the runner lists its routines'],
          ...routines.map(([name, about]) => [`?routine=${name}`, `${name}: ${about}`])]);
        await page.click(`a[data-routine="${entry.arguments[0]}"]`);
        await page.waitForURL(new RegExp(`/${entry.program}\\.html\\?routine=${entry.arguments[0]}$`));
        assert.equal(await page.locator('a[aria-current="page"]').getAttribute('data-routine'),
                     entry.arguments[0]);
      });
    }

    let ran = 0;
    for (const c of entry.cases) {
      if (c.not_run) {
        await t.test(c.name, { skip: c.not_run }, () => {});
        continue;
      }
      await t.test(`the case ${c.name}, typed: each screen, cursor and exit status as it gives them`,
                   async () => {
        if (ran++ > 0 || !entry.arguments.length)
          await page.dispatchEvent('#again', 'click');
        await typeCase(page, c, entry.arguments[0] ?? null);
      });
    }
    assert.ok(ran > 0, `no case of ${entry.file} could be typed`);

    const sessions = await page.evaluate(
      () => JSON.parse(document.getElementById('page-data').textContent).sessions);
    for (const [i, session] of sessions.entries()) {
      await t.test(`the README's session ${session.name}, typed by a click: its screen,`
                   + ' cursor and exit status', async () => {
        const [found] = screens([join(settings.root, session.file)]);
        const c = found.cases.find((one) => one.name === session.name);
        await page.click(`button[data-session="${i}"]`);
        await page.evaluate(() => window.drills.typing);
        shown = await settled(page);
        assert.deepEqual(shown.screen, c.screen);
        assert.deepEqual(shown.cursor, c.cursor);
        assert.equal(shown.status, c.status);
      });
    }
    assert.deepEqual(errors, [], 'errors of the page');
  }))));
});

async function sourcesAndManual(page, name) {
  const panels = await page.locator('code[data-path]').evaluateAll((codes) => codes.map((code) => ({
    path: code.dataset.path,
    text: code.textContent,
    numbers: code.closest('.lines').querySelector('.numbers').textContent,
  })));
  assert.deepEqual(panels.map((p) => p.path), sourcesShown(name));
  for (const { path, text, numbers } of panels) {
    const bytes = readFileSync(join(settings.root, path));
    assert.ok(Buffer.from(text, 'utf8').equals(bytes), `the panel of ${path} is not its bytes`);
    const lines = bytes.toString('utf8').split('\n').length - (bytes.at(-1) === 10 ? 1 : 0);
    assert.equal(numbers, Array.from({ length: lines }, (_, i) => i + 1).join('\n'));
    const copy = await page.request.get(`${up.server.url}src/${path}`);
    assert.ok((await copy.body()).equals(bytes), `src/${path} is not the file's bytes`);
  }
  // The manual page it links, as mandoc renders it.
  const href = await page.locator('a.manual').getAttribute('href');
  assert.equal(href, `man/${name}.1.html`);
  const manual = await (await page.request.get(new URL(href, page.url()).href)).text();
  assert.match(manual, new RegExp(`<td class="head-ltitle">${name.toUpperCase()}\\(1\\)</td>`));
  assert.match(manual, new RegExp('<div class="manual-text">\\s*<section class="Sh">\\s*'
                                  + `<h1 class="Sh" id="NAME">.*\\s*<p class="Pp"><code class="Nm">${name}</code>`));
}

// Once the page has coloured its sources (its own promise, within a step):
// every one of them, each line still a span of its own holding that line of
// the file, the colours inside it, none across lines; and the page shows a
// keyword, a string and a comment in colours of their own.
async function sourcesColoured(page) {
  const count = await coloured(page);
  const panels = await page.locator('code[data-path]').evaluateAll((codes) => codes.map((code) => ({
    path: code.dataset.path,
    // Each child of the code: a line's span, [its number, its text], or
    // the text between them.
    children: [...code.childNodes].map((node) => (node.nodeName === 'SPAN' && node.classList.contains('line')
      ? [node.dataset.line, node.textContent] : node.nodeName === '#text' ? node.data : node.nodeName)),
  })));
  // The colour of the code, and of the first keyword, string and comment
  // in a line of it.
  const colours = await page.evaluate(() => Object.fromEntries(
    ['plain', 'keyword', 'string', 'comment'].map((kind) => {
      const found = document.querySelector(kind === 'plain' ? 'code[data-path]'
                                           : `code[data-path] > .line .hljs-${kind}`);
      return [kind, found && getComputedStyle(found).color];
    })));
  assert.equal(count, panels.length, 'the sources coloured, once the page says so');
  for (const { path, children } of panels) {
    const text = readFileSync(join(settings.root, path), 'utf8');
    const lines = text.split('\n');
    if (text.endsWith('\n'))
      lines.pop();
    assert.deepEqual(children, lines.flatMap((line, i) => [[String(i + 1), line],
      ...(i < lines.length - 1 || text.endsWith('\n') ? ['\n'] : [])]), path);
  }
  for (const kind of ['keyword', 'string', 'comment'])
    assert.ok(colours[kind] && colours[kind] !== colours.plain, `no ${kind} in a colour of its own`);
}

// At each prompt and at the end, the source pane marks where the program
// is: a read in the function that runs (the routine, on a runner's page),
// and where it ended.
async function typeCase(page, c, routine) {
  for (const [i, step] of c.steps.entries()) {
    const shown = await settled(page);
    assert.equal(shown.problem, null, 'the page cannot run');
    assert.deepEqual(shown.screen, step.screen,
                     `the screen before typing chunk ${i + 1}, ${JSON.stringify(step.type)}`);
    assert.deepEqual(shown.cursor, step.cursor, `the cursor before typing chunk ${i + 1}`);
    assert.equal(shown.status, null, `the program ended before chunk ${i + 1} was typed`);
    await markedAtRead(page, routine, `before typing chunk ${i + 1}`);
    await typeChunk(page, step.type);
  }
  let shown = await settled(page);
  for (let i = 0; i < MOST_CTRL_D && shown.status === null && shown.problem === null; i++) {
    await page.keyboard.press('Control+D');
    shown = await settled(page);
  }
  assert.equal(shown.problem, null, 'the page cannot run');
  assert.deepEqual(shown.screen, c.screen, 'the screen once the program ended');
  assert.deepEqual(shown.cursor, c.cursor, 'the cursor once the program ended');
  assert.equal(shown.status, c.status, 'the exit status shown');
  await markedAtEnd(page, routine, c.status);
}
