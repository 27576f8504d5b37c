// A program's page: the program in a terminal, run again at will, and for
// a routine runner the routine its address names (?routine=NAME), each
// routine a link of the page. The page's own data
// (the script element "page-data", written by tools/site.py) names the
// program, its module and, for a runner, the routines it lists.
//
// The program runs in a worker (worker.js) and waits there for its input on
// a SharedArrayBuffer, which the browser gives only to a page that is
// cross-origin isolated: the server sends Cross-Origin-Opener-Policy:
// same-origin and Cross-Origin-Embedder-Policy: require-corp, or the site's
// service worker adds them (isolation.js, the page's first script). Where
// it cannot run, the page says why in place of the terminal.
//
// window.drills is the page's handle for its tests and for a reader's
// console: settled() resolves once the program waits for input with nothing
// typed for it, or has ended, and the terminal has shown all it was given,
// with what the page then shows: the terminal's lines (screen(): scrollback
// included, each without the blanks that end it), where its cursor is and
// the status line; columns() and rows() are the terminal's width and height
// now. marked() says what the source panes mark (see where.js).

import { Terminal } from './xterm/xterm.mjs';
import { FitAddon } from './xterm/addon-fit.mjs';
import { LineDiscipline } from './line-discipline.js';
import { colourSources } from './colour.js';
import { Where } from './where.js';

const page = JSON.parse(document.getElementById('page-data').textContent);
const COLUMNS = page.columns;
// A runner's page has rows enough for its whole listing and the line after.
const ROWS = page.routines ? Math.max(24, page.routines.length + 2) : 24;

const statusLine = document.getElementById('status');
const again = document.getElementById('again');
const routineLinks = document.querySelectorAll('a[data-routine]');
let routine = null;     // the routine the runner runs, by its name, or none

let term = null;
let compiled = null;
let current = null;     // the run on the terminal now
let starting = 0;       // runs being started, not on the terminal yet
let waiting = [];       // settled() promises to resolve
const [words, picker] = placeWords();
const where = new Where(page, words, () => routine);

window.drills = {
  settled,
  screen,
  columns: () => term?.cols ?? null,
  rows: () => term?.rows ?? null,
  marking: () => where.timing,
  firstSettled: null,   // ms from the start of the navigation to the first prompt
  typing: null,         // a sample session being typed: resolves once it is
  problem: null,        // why the program cannot run, when it cannot
  marked,               // where the source is marked: resolves once it can be
};

// The words of where the program is, above its sources, read out by a
// screen reader as they change: at each read, at the end, and for a line
// of the terminal clicked or picked; after them, the button that picks a
// line by keyboard (see where.js): [words, picker].
function placeWords() {
  const words = document.createElement('p');
  words.className = 'where';
  words.setAttribute('role', 'status');
  const picker = document.createElement('button');
  picker.type = 'button';
  picker.className = 'pick';
  picker.textContent = 'Pick a line of the terminal';
  picker.title = 'Up and Down pick a line, Enter marks the statement that wrote it,'
    + ' Escape goes back to the terminal; or click a line of the terminal';
  picker.setAttribute('aria-pressed', 'false');
  document.querySelector('section.source h2')?.after(words, picker);
  return [words, picker];
}

// The line marked and the words, once the page has its source map: { path,
// line, text, words, frames } (path and line null where nothing is marked;
// frames those the worker gave, see worker.js).
async function marked() {
  await where.load();
  const line = document.querySelector('code[data-path] .line[aria-current="true"]');
  return {
    path: line?.closest('code').dataset.path ?? null,
    line: line ? Number(line.dataset.line) : null,
    text: line?.textContent ?? null,
    words: where.words.textContent,
    frames: where.latest?.frames ?? null,
  };
}

function cannotRun(message) {
  window.drills.problem = message;
  window.showProblem(message);
  statusLine.textContent = 'cannot run';
  again.disabled = true;
  for (const button of document.querySelectorAll('button[data-session]'))
    button.disabled = true;
  resolveSettled();
}

function settled() {
  return new Promise((resolve) => {
    waiting.push(() => resolve(shown()));
    resolveSettled();
  });
}

// What the page shows: the terminal's lines, and the status line with the
// exit status it gives, if any.
function shown() {
  const status = statusLine.dataset.exitStatus;
  return {
    screen: screen(),
    status: status === undefined ? null : Number(status),
    statusLine: statusLine.textContent,
    cursor: cursor(),
    problem: window.drills.problem,
  };
}

function isSettled() {
  if (window.drills.problem !== null)
    return true;
  if (starting > 0 || !current || current.writing > 0 || current.discipline.busy())
    return false;
  return current.ended || (current.reading !== null && !current.discipline.pending());
}

function resolveSettled() {
  if (!isSettled())
    return;
  if (window.drills.firstSettled === null && window.drills.problem === null)
    window.drills.firstSettled = performance.now();
  const resolved = waiting;
  waiting = [];
  for (const resolve of resolved)
    resolve();
}

function screen() {
  if (!term)
    return [];
  const buffer = term.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; i++)
    lines.push(buffer.getLine(i).translateToString(true).replace(/ +$/, ''));
  while (lines.length && !lines[lines.length - 1])
    lines.pop();
  return lines;
}

// Where the cursor is: its line, counted as screen() counts them, and its
// column, which is the width after a line that fills its row.
function cursor() {
  if (!term)
    return null;
  const buffer = term.buffer.active;
  return [buffer.baseY + buffer.cursorY, buffer.cursorX];
}

// Writes on the terminal, counted until the terminal has shown them; done,
// if given, is called then.
function show(run, data, done) {
  run.writing++;
  term.write(data, () => {
    run.writing--;
    done?.();
    if (run === current)
      resolveSettled();
  });
}

// COUNT bytes of what the program wrote are on the terminal: the worker may
// post as much again (see worker.js on flow control).
function credit(run, count) {
  Atomics.sub(run.flow, 0, count);
  Atomics.notify(run.flow, 0);
}

// A run's worker ended at once, wherever its program waits: told so and
// woken, it leaves its wait for its event loop, where terminate() ends it
// (see worker.js).
function halt(run) {
  Atomics.store(run.flow, 1, 1);
  Atomics.add(run.flow, 0, 1 << 30);
  Atomics.store(run.handshake, 0, 1);
  Atomics.notify(run.flow, 0);
  Atomics.notify(run.handshake, 0);
  run.worker.terminate();
}

function chosenArguments() {
  return routine === null ? [] : [routine];
}

// A worker to run the program in, started before it is needed: the one
// whose program last ended normally, or a new one (startWorker, of the
// page's first script, which started the first).
let spare = null;

function takeWorker() {
  const worker = spare ?? window.startWorker();
  spare = null;
  worker.onbroken = () => {
    if (current?.worker === worker)
      cannotRun(`${page.name} cannot run: its worker did not start (${worker.broken}).`);
  };
  return worker;
}

let starts = 0;          // the starts asked for: the last one asked wins

async function start() {
  const asked = ++starts;
  starting++;
  const previous = current;
  if (previous && !previous.ended) {
    previous.ended = true;
    halt(previous);
  }
  if (previous) {
    previous.discipline.close();
    // What the terminal still had to show of the last run goes first.
    await new Promise((resolve) => term.write('', resolve));
  }
  starting--;
  if (asked !== starts)
    return;
  if (previous)
    term.reset();
  const args = chosenArguments();
  const control = new SharedArrayBuffer(8 + 4096);
  const run = {
    worker: takeWorker(),
    handshake: new Int32Array(control, 0, 2),
    data: new Uint8Array(control, 8),
    flow: new Int32Array(new SharedArrayBuffer(8)),   // bytes posted, not shown; stopped
    reading: null,      // the size of the read the program waits on
    writing: 0,
    ended: false,
    discipline: null,
    decoders: {},       // a TextDecoder for each stream it writes on
  };
  run.discipline = new LineDiscipline(term, (data, done) => show(run, data, done), {
    onInterrupt: () => stop(run),
    onDelivered: () => deliver(run),
  });
  current = run;
  where.clear();
  statusLine.textContent = `${[page.name, ...args].join(' ')} is running`;
  delete statusLine.dataset.exitStatus;
  run.worker.onmessage = ({ data }) => {
    if (run !== current || run.ended)
      return;
    if (data.type === 'write') {
      const text = decoded(run, data.fd, data.bytes);
      const count = data.bytes.length;
      run.discipline.written(encoder.encode(text), () => {
        credit(run, count);
        where.wrote(data.frames, text);
      });
    } else if (data.type === 'read') {
      run.reading = data.max;
      where.show({ kind: 'read', frames: data.frames });
      deliver(run);
    } else if (data.type === 'exit') {
      where.show({ kind: 'exit', frames: data.frames, status: data.status });
      finish(run, data.status);
    } else if (data.type === 'failed') {
      cannotRun(`${page.name} cannot run: ${data.message}.`);
    }
  };
  if (run.worker.broken) {
    cannotRun(`${page.name} cannot run: its worker did not start (${run.worker.broken}).`);
    return;
  }
  run.worker.postMessage({ module: compiled, args: { program: page.name, arguments: args }, control,
                          flow: run.flow.buffer });
  term.focus();
}

// What a write of the program on fd says, as text: each stream decoded as
// one, so that a character whose bytes two writes share is one character,
// whatever the other stream writes in between.
const encoder = new TextEncoder();

function decoded(run, fd, bytes) {
  run.decoders[fd] ??= new TextDecoder();
  return run.decoders[fd].decode(bytes, { stream: true });
}

// Hands the program's waiting read what the line discipline has delivered.
function deliver(run) {
  if (run.reading === null)
    return;
  const got = run.discipline.read(Math.min(run.reading, run.data.length));
  if (got === null) {
    resolveSettled();
    return;
  }
  run.data.set(got);
  run.reading = null;
  Atomics.store(run.handshake, 1, got.length);
  Atomics.store(run.handshake, 0, 1);
  Atomics.notify(run.handshake, 0);
}

function finish(run, status) {
  run.ended = true;
  spare?.terminate();
  spare = run.worker;
  statusLine.textContent = `exit status ${status}`;
  statusLine.dataset.exitStatus = String(status);
  for (const decoder of Object.values(run.decoders))
    show(run, decoder.decode());   // a character left unfinished, as U+FFFD
  show(run, '\x1b[?25l');   // no cursor where nothing is read any more
  resolveSettled();
}

// Ctrl-C: the program is stopped where it is, as by a signal; it has no
// exit status of its own.
function stop(run) {
  if (run.ended)
    return;
  show(run, '^C');
  where.stopped(run.reading !== null);
  run.ended = true;
  halt(run);
  statusLine.textContent = 'stopped by Ctrl-C';
  resolveSettled();
}

function typed(keys) {
  if (!current || current.ended)
    return;
  current.discipline.receive(keys);
  deliver(current);
}

// A sample session: the program started anew, and each of its lines typed
// once the program waits for it.
async function typeSession(session) {
  if (session.arguments.length && page.routines)
    chooseRoutine(session.arguments[0]);
  await start();
  const run = current;
  for (const chunk of session.input) {
    await settled();
    if (run !== current || run.ended)
      return;
    typed(chunk.replace(/\n/g, '\r') + (chunk.endsWith('\n') ? '' : '\x04'));
  }
}

// Why the program cannot run on a page that is not cross-origin isolated,
// for the one who opened it, by the reason isolation.js gives.
function notIsolated(reason) {
  const why = `${page.name} cannot run here. The browser runs the program only on a page`
    + ' that is kept apart from other sites ("cross-origin isolated"), so that the'
    + ' terminal can hand the program what you type, and this page is not.';
  const instead = ' You can run the site on your own computer: in a terminal in the'
    + ' workspace, type ./run web and open the address it prints.';
  const host = ' (Whoever hosts the site can also have the web server send the headers'
    + ' Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy:'
    + ' require-corp.)';
  if (reason === 'no-worker') {
    return why + ' The web server does not do it, and the site\'s own helper that does it'
      + ' in the browser (its service worker) is not allowed here: a private window or a'
      + ' setting of the browser may block it. Try a normal window.' + instead + host;
  }
  if (reason === 'worker-failed') {
    return why + ' The web server does not do it, and the site\'s own helper that does it'
      + ' in the browser (its service worker) did not manage to. Reload the page once'
      + ' more; if the program still cannot run,' + instead.replace(' You', ' you') + host;
  }
  return why + instead + host;
}

async function main() {
  if (!window.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    cannotRun(notIsolated(await window.isolation));
    return;
  }
  spare = window.early.worker;
  let response;
  try {
    response = await window.early.module;
  } catch (e) {
    cannotRun(`${page.name} cannot run: its module ${page.module} did not load (${e.message}).`);
    return;
  }
  if (!response.ok) {
    cannotRun(`${page.name} cannot run: its module ${page.module} did not load`
              + ` (${response.status} ${response.statusText}).`);
    return;
  }
  try {
    compiled = await window.early.compiled;
  } catch (e) {
    cannotRun(`${page.name} cannot run: ${page.module} is not a module this browser can`
              + ` compile (${e.message}).`);
    return;
  }
  term = new Terminal({
    screenReaderMode: true,   // rows a screen reader reads, and a live region
    cols: COLUMNS,
    rows: ROWS,
    convertEol: true,
    scrollback: 10000,
    cursorBlink: true,
    fontFamily: 'DejaVu Sans Mono, Liberation Mono, monospace',
    fontSize: narrow.matches ? 12 : 14,
    lineHeight: 1.15,   // room below the baseline for an underscore
  });
  term.attachCustomKeyEventHandler(pageKeys);
  term.open(document.getElementById('terminal'));
  where.attach(term, picker);
  fitted();
  term.onData(typed);
  textWithoutKeys(term.textarea);
  again.addEventListener('click', () => start());
  if (page.routines)
    chooseRoutine(new URLSearchParams(location.search).get('routine'));
  for (const button of document.querySelectorAll('button[data-session]'))
    button.addEventListener('click', () => {
      window.drills.typing = typeSession(page.sessions[Number(button.dataset.session)]);
    });
  await start();
  // The source map once the first prompt is on the screen: after the frame
  // that draws it.
  settled().then(() => requestAnimationFrame(() => setTimeout(() => where.load())));
}

// The keys that do on the page what they do on any page, which the terminal
// leaves to the browser: Tab and Shift+Tab move the focus to the next or
// the last control (a tab still reaches the program in pasted text), and
// Ctrl+V pastes, as Shift+Insert and Ctrl+Shift+V do.
function pageKeys(event) {
  const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
  if (event.key === 'Tab' && plain)
    return false;
  if (event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey
      && event.key.toLowerCase() === 'v')
    return false;
  return true;
}

// In its screen-reader mode the terminal takes what is typed from the keys
// alone: text that comes with no key pressed for it (as dictation and some
// on-screen keyboards give it) is typed here.
function textWithoutKeys(area) {
  const down = new Set();   // the keys held down
  area.addEventListener('keydown', (event) => down.add(event.code), true);
  area.addEventListener('keyup', (event) => down.delete(event.code), true);
  area.addEventListener('blur', () => down.clear());
  area.addEventListener('input', (event) => {
    if (event.inputType === 'insertText' && event.data && !down.size) {
      typed(event.data);
      area.value = '';
    }
  }, true);
}

// The routine run: the one named, if the runner lists it, or none; its link
// marked as the page's own.
function chooseRoutine(name) {
  routine = page.routines.some(([listed]) => listed === name) ? name : null;
  for (const link of routineLinks) {
    if (link.dataset.routine === (routine ?? ''))
      link.setAttribute('aria-current', 'page');
    else
      link.removeAttribute('aria-current');
  }
}

// The terminal as wide as its box, up to COLUMNS columns, with a smaller
// font in a narrow window; it fits itself anew when the window changes.
// The page lays itself out for a terminal of COLUMNS columns
// (--terminal-width, the width they take in the terminal's font).
const narrow = window.matchMedia('(max-width: 40rem)');
const SCROLLBAR = 14;   // the fit addon leaves this much for the scroll bar

function fitted() {
  const fit = new FitAddon();
  term.loadAddon(fit);
  const box = document.getElementById('terminal');
  const refit = () => {
    if (box.hidden)
      return;
    // The width of a cell as the fit addon takes it (the terminal's own
    // measure), else as the screen shows it.
    const cell = term._core?._renderService?.dimensions?.css?.cell?.width
      || term.element.querySelector('.xterm-screen').getBoundingClientRect().width / term.cols;
    if (cell > 0) {
      document.documentElement.style.setProperty(
        '--terminal-width', `${Math.ceil(cell * COLUMNS) + SCROLLBAR + 1}px`);
    }
    const proposed = fit.proposeDimensions();
    if (!proposed || !Number.isFinite(proposed.cols))
      return;
    const cols = Math.min(COLUMNS, proposed.cols);
    if (cols !== term.cols)
      term.resize(cols, term.rows);
  };
  new ResizeObserver(refit).observe(box);
  narrow.addEventListener('change', () => {
    term.options.fontSize = narrow.matches ? 12 : 14;
    // Once the terminal has measured its new letters.
    requestAnimationFrame(refit);
  });
  document.fonts?.ready.then(refit);
  refit();
}

main().catch((e) => cannotRun(`${page.name} cannot run: ${e.message}.`));
// The sources coloured once the program waits for its first input (colour.js).
window.drills.coloured = colourSources(settled);
