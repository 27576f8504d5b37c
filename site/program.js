// A program's page: the program in a terminal, run again at will, and for
// a routine runner a routine chosen from its listing. The page's own data
// (the script element "page-data", written by tools/site.py) names the
// program, its module and, for a runner, the routines it lists.
//
// The program runs in a worker (worker.js) and waits there for its input on
// a SharedArrayBuffer, which the browser gives only to a page that is
// cross-origin isolated: the server must send Cross-Origin-Opener-Policy:
// same-origin and Cross-Origin-Embedder-Policy: require-corp. Where it
// cannot run, the page says why in place of the terminal.
//
// window.drills is the page's handle for its tests and for a reader's
// console: settled() resolves once the program waits for input with nothing
// typed for it, or has ended, and the terminal has shown all it was given,
// with what the page then shows: the terminal's lines (screen(): scrollback
// included, each without the blanks that end it) and the status line.

import { Terminal } from './xterm/xterm.mjs';
import { LineDiscipline } from './line-discipline.js';

const page = JSON.parse(document.getElementById('page-data').textContent);
const COLUMNS = page.columns;
const ROWS = 24;

const statusLine = document.getElementById('status');
const again = document.getElementById('again');
const routineChoice = document.getElementById('routine');

let term = null;
let compiled = null;
let current = null;     // the run on the terminal now
let starting = 0;       // runs being started, not on the terminal yet
let waiting = [];       // settled() promises to resolve

window.drills = {
  settled,
  screen,
  firstSettled: null,   // ms from the start of the navigation to the first prompt
  typing: null,         // a sample session being typed: resolves once it is
  problem: null,        // why the program cannot run, when it cannot
};

function cannotRun(message) {
  window.drills.problem = message;
  window.showProblem(message);
  statusLine.textContent = 'cannot run';
  again.disabled = true;
  if (routineChoice)
    routineChoice.disabled = true;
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

function chosenArguments() {
  return routineChoice && routineChoice.value ? [routineChoice.value] : [];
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
    previous.worker.terminate();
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
    reading: null,      // the size of the read the program waits on
    writing: 0,
    ended: false,
    discipline: null,
  };
  run.discipline = new LineDiscipline(term, (data, done) => show(run, data, done), {
    onInterrupt: () => stop(run),
    onDelivered: () => deliver(run),
  });
  current = run;
  statusLine.textContent = `${[page.name, ...args].join(' ')} is running`;
  delete statusLine.dataset.exitStatus;
  run.worker.onmessage = ({ data }) => {
    if (run !== current || run.ended)
      return;
    if (data.type === 'write') {
      run.discipline.written(data.bytes);
    } else if (data.type === 'read') {
      run.reading = data.max;
      deliver(run);
    } else if (data.type === 'exit') {
      finish(run, data.status);
    } else if (data.type === 'failed') {
      cannotRun(`${page.name} cannot run: ${data.message}.`);
    }
  };
  if (run.worker.broken) {
    cannotRun(`${page.name} cannot run: its worker did not start (${run.worker.broken}).`);
    return;
  }
  run.worker.postMessage({ module: compiled, args: { program: page.name, arguments: args }, control });
  term.focus();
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
  show(run, '\x1b[?25l');   // no cursor where nothing is read any more
  resolveSettled();
}

// Ctrl-C: the program is stopped where it is, as by a signal; it has no
// exit status of its own.
function stop(run) {
  if (run.ended)
    return;
  show(run, '^C');
  run.ended = true;
  run.worker.terminate();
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
  if (session.arguments.length && routineChoice)
    routineChoice.value = session.arguments[0];
  await start();
  const run = current;
  for (const chunk of session.input) {
    await settled();
    if (run !== current || run.ended)
      return;
    typed(chunk.replace(/\n/g, '\r') + (chunk.endsWith('\n') ? '' : '\x04'));
  }
}

async function main() {
  if (!window.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    cannotRun(`${page.name} cannot run here: the page is not cross-origin isolated, and`
              + ' without that the browser gives the terminal no way to hand the program'
              + ' what is typed. The server must send the headers'
              + ' Cross-Origin-Opener-Policy: same-origin and'
              + ' Cross-Origin-Embedder-Policy: require-corp.');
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
    cols: COLUMNS,
    rows: ROWS,
    convertEol: true,
    scrollback: 10000,
    cursorBlink: true,
    fontFamily: 'DejaVu Sans Mono, Liberation Mono, monospace',
    fontSize: 14,
    lineHeight: 1.15,   // room below the baseline for an underscore
  });
  term.open(document.getElementById('terminal'));
  term.onData(typed);
  again.addEventListener('click', () => start());
  if (routineChoice) {
    const wanted = new URLSearchParams(location.search).get('routine');
    if (wanted && page.routines.some(([name]) => name === wanted))
      routineChoice.value = wanted;
    routineChoice.addEventListener('change', () => {
      const url = new URL(location.href);
      if (routineChoice.value)
        url.searchParams.set('routine', routineChoice.value);
      else
        url.searchParams.delete('routine');
      history.replaceState(null, '', url);
      start();
    });
  }
  for (const button of document.querySelectorAll('button[data-session]'))
    button.addEventListener('click', () => {
      window.drills.typing = typeSession(page.sessions[Number(button.dataset.session)]);
    });
  await start();
}

main().catch((e) => cannotRun(`${page.name} cannot run: ${e.message}.`));
