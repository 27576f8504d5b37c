// The terminal's line discipline (site/line-discipline.js) on a real
// terminal's buffer, the page's terminal without a screen (@xterm/headless,
// the same version as the page's @xterm/xterm): what the screen shows of a
// line being edited must be what the program receives for it.
//
// The check of a line: the screen just before Enter, every row and the
// cursor, must be the screen of a terminal of the same width that was only
// written the prompt and the bytes the program then received, as if they
// had been typed without a mistake. Named cases first, then random ones
// (seeded, so that a failure can be run again) at several widths.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { importSiteModule } from './site-module.mjs';

const { LineDiscipline } = await importSiteModule('line-discipline.js');
const { Terminal } = createRequire(import.meta.url)('@xterm/headless');

const decoder = new TextDecoder();

// The page's terminal has its buffer and markers without asking; this one
// counts them among the proposed parts of its interface.
function terminal(cols, rows) {
  return new Terminal({ cols, rows, convertEol: true, scrollback: 1000, allowProposedApi: true });
}

// A terminal with the line discipline on it, the prompt written, as the page
// has them: { term, discipline, keys(...), output(text), idle(), delivered(),
// interrupted }.
async function session(cols, prompt, rows = 60) {
  const term = terminal(cols, rows);
  const s = { term, interrupted: 0 };
  const discipline = new LineDiscipline(term, (data, done) => term.write(data, done), {
    onInterrupt: () => s.interrupted++,
  });
  s.discipline = discipline;
  s.keys = (...keys) => { for (const key of keys) discipline.receive(key); };
  s.output = (text) => discipline.written(new TextEncoder().encode(text));
  // Once the discipline has handled all it was given and the terminal shown it.
  s.idle = async () => {
    do
      await new Promise((resolve) => term.write('', resolve));
    while (discipline.busy());
  };
  // The bytes delivered so far, each read whole.
  s.delivered = () => {
    const reads = [];
    for (let got; (got = discipline.read(1 << 20)) !== null;)
      reads.push(decoder.decode(got));
    return reads;
  };
  s.output(prompt);
  await s.idle();
  return s;
}

function screenOf(term) {
  const buffer = term.buffer.active;
  const rows = [];
  for (let y = 0; y < buffer.length; y++)
    rows.push(buffer.getLine(y).translateToString(true));
  while (rows.length && !rows[rows.length - 1])
    rows.pop();
  return { rows, cursor: [buffer.cursorX, buffer.baseY + buffer.cursorY] };
}

async function written(cols, rows, text) {
  const term = terminal(cols, rows);
  await new Promise((resolve) => term.write(text, resolve));
  return screenOf(term);
}

// Enter pressed on the line being edited: its screen just before must be
// that of the prompt and what was delivered, written. The line delivered.
async function enter(s, prompt, what) {
  await s.idle();
  const before = screenOf(s.term);
  s.keys('\r');
  await s.idle();
  const [line, ...more] = s.delivered();
  assert.deepEqual(more, [], `${what}: one line delivered`);
  assert.ok(line.endsWith('\n'), `${what}: the line ends with a newline`);
  assert.deepEqual(before, await written(s.term.cols, s.term.rows, prompt + line.slice(0, -1)),
                   `${what}: the screen before Enter, against the line delivered`);
  return line;
}

const BS = '\x7f';
const CTRL_U = '\x15';
const CTRL_W = '\x17';
const SUM = '1 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 7';
const PROMPT_25 = 'enter an expression (q): ';

test('what is erased goes from the screen and from the line alike', async (t) => {
  // [what, width, prompt, keys, the line the program receives]
  const CASES = [
    ['Backspace over a line wrapped after a long prompt', 80, PROMPT_25,
     [SUM, ...Array(12).fill(BS), ' ='], `${SUM.slice(0, -12)} =`],
    ['Backspace back over the row it wrapped onto', 20, '> ',
     ['abcdefghijklmnopqrstuvwxyz', ...Array(9).fill(BS)], 'abcdefghijklmnopq'],
    ['Ctrl-U on a line of three rows', 20, '> ', ['x'.repeat(50), CTRL_U, '1 q'], '1 q'],
    ['a wide character and Backspace', 80, '> ', ['中', BS, '1 q'], '1 q'],
    ['a wide character wrapped to the next row, erased', 10, '> ', ['abcdefg中', BS, 'h'],
     'abcdefgh'],
    ['a combining accent typed after its letter, erased with it', 80, '> ',
     ['cafe', '\u0301', BS], 'caf'],
    ['a letter and its accent typed at once, erased as one', 80, '> ', ['cafe\u0301!', BS, BS],
     'caf'],
    ['a tab, erased whole, after a full row', 10, '0123456789', ['ab\t', BS, 'c'], 'abc'],
    ['Ctrl-W erases the blanks, then the word before them', 80, '> ', ['4 5 *  ', CTRL_W, '+'],
     '4 5 +'],
    ['Ctrl-W over a tab and a wide word', 80, '> ', ['1 2\t中文', CTRL_W, CTRL_W, '3'], '1 3'],
    ['Ctrl-W with nothing but blanks erases them all', 80, '> ', ['  \t ', CTRL_W, 'q'], 'q'],
    ['Backspace, Ctrl-U and Ctrl-W on an empty line erase nothing of the prompt', 80, '> ',
     [BS, CTRL_W, CTRL_U, 'q'], 'q'],
    ['keys typed at once, as a paste gives them', 20, '> ',
     [`12345678901234567890${BS}${BS}中${CTRL_W}x y${CTRL_W}z`], 'x z'],
    ['escape sequences of the cursor keys are dropped', 80, '> ', ['1\x1b[D2\x1bOA3'], '123'],
  ];
  for (const [what, cols, prompt, keys, line] of CASES) {
    await t.test(what, async () => {
      const s = await session(cols, prompt);
      s.keys(...keys);
      assert.equal(await enter(s, prompt, what), `${line}\n`);
    });
  }
});

test('Ctrl-U on a line whose start has scrolled off: the line is begun again below', async () => {
  const s = await session(10, '> ', 3);
  s.keys('x'.repeat(45), CTRL_U, 'q');
  await s.idle();
  const { rows, cursor } = screenOf(s.term);
  assert.deepEqual(rows.slice(-2), ['xxxxxxx', 'q']);
  assert.deepEqual(cursor, [1, rows.length - 1]);
  s.keys('\r');
  assert.deepEqual(s.delivered(), ['q\n']);
});

test('output that lands in the middle of a line typed ahead', async (t) => {
  await t.test('the line goes on after it, and erasing back before it types the rest again',
               async () => {
    const s = await session(80, '> ');
    s.keys('12');
    s.output('= 3\n> ');
    s.keys('3');
    await s.idle();
    assert.deepEqual(screenOf(s.term), { rows: ['> 12= 3', '> 3'], cursor: [3, 1] });
    s.keys(BS);                       // typed after the output: erased in place
    await s.idle();
    assert.deepEqual(screenOf(s.term), { rows: ['> 12= 3', '> '], cursor: [2, 1] });
    s.keys(BS);                       // typed before it: what is left, typed again
    assert.equal(await enter(s, '> 12= 3\n> ', 'after the output'), '1\n');
  });
  await t.test('an accent typed after it joins its letter before it, and the two are one',
               async () => {
    const s = await session(80, '> ');
    s.keys('cafe');
    s.output('!\n> ');
    s.keys('\u0301');
    assert.equal(await enter(s, '> cafe!\n> ', 'the accent'), 'cafe\u0301\n');
  });
  await t.test('keys and output handled in the order they came, while the terminal is behind',
               async () => {
    // The key before the output: the erase is done in place, then the output.
    let s = await session(80, '> ');
    s.keys('ab');
    s.keys(BS);
    s.output('XY');
    await s.idle();
    assert.deepEqual(screenOf(s.term), { rows: ['> aXY'], cursor: [5, 0] });
    // The output before the key: the erase reaches back before it.
    s = await session(80, '> ');
    s.keys('ab');
    s.output('XY');
    s.keys(BS, 'c');
    await s.idle();
    assert.deepEqual(screenOf(s.term), { rows: ['> abXYac'], cursor: [8, 0] });
    s.keys('\r');
    assert.deepEqual(s.delivered(), ['ac\n']);
  });
});

test('Enter, Ctrl-D and Ctrl-C deliver and stop as a terminal does', async () => {
  const s = await session(80, '> ');
  s.keys('4 5', '\x04', '\x04', 'x\r', 'long line\r');
  await s.idle();
  // What a read of 4 bytes takes: at most one line, and the rest of it next.
  const reads = [];
  for (let got; (got = s.discipline.read(4)) !== null;)
    reads.push(decoder.decode(got));
  assert.deepEqual(reads, ['4 5', '', 'x\n', 'long', ' lin', 'e\n']);
  s.keys('typed', BS);
  await s.idle();
  s.keys('\x03more');
  assert.equal(s.interrupted, 1);
  await s.idle();
  assert.deepEqual(s.delivered(), []);
  assert.deepEqual(screenOf(s.term).rows.at(-1), 'type');
});

// Random keys: a seeded generator (mulberry32), so that a failing sequence
// can be run again from the seed its message gives.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const TYPED = ['a', 'b', 'x', '1', '7', '+', ' ', ' ', '\t', '中', '文', '한', 'e\u0301',
               '\u0301', '\u0308'];
const EDITS = [BS, BS, BS, '\b', CTRL_U, CTRL_W, CTRL_W];

test('random typing and editing: the screen shows the line delivered', async (t) => {
  for (const cols of [20, 37, 80]) {
    await t.test(`${cols} columns`, async () => {
      for (let seed = 1; seed <= 40; seed++) {
        const random = generator(seed * 1000 + cols);
        const pick = (list) => list[Math.floor(random() * list.length)];
        const prompt = 'p'.repeat(Math.floor(random() * cols * 1.5));
        const s = await session(cols, prompt);
        const keys = [];
        for (let n = Math.floor(random() * 120); n > 0; n--)
          keys.push(random() < 0.8 ? pick(TYPED) : pick(EDITS));
        // Typed a key at a time, the terminal now and then behind, or at once.
        let chunk = '';
        for (const key of keys) {
          chunk += key;
          if (random() < 0.7) {
            s.keys(chunk);
            chunk = '';
            if (random() < 0.5)
              await s.idle();
          }
        }
        s.keys(chunk);
        await enter(s, prompt, `seed ${seed * 1000 + cols}, keys ${JSON.stringify(keys.join(''))}`);
      }
    });
  }
});

test('a line typed when the scrollback is full, whose rows the terminal drops as it wraps',
     async () => {
  // 4 rows and 2 of scrollback, full: every row the line wraps onto drops
  // the oldest, and the line's rows move up under the cursor.
  const s = await session(10, '', 4);
  s.term.options.scrollback = 2;
  s.output('1\n2\n3\n4\n5\n6\n7\n> ');
  s.keys('abcdefghijklmnopqrstuvwxy', ...Array(10).fill(BS));
  await s.idle();
  const { rows, cursor } = screenOf(s.term);
  assert.deepEqual(rows.slice(-3), ['7', '> abcdefgh', 'ijklmno']);
  assert.deepEqual(cursor, [7, rows.length - 1]);
  s.keys('\r');
  assert.deepEqual(s.delivered(), ['abcdefghijklmno\n']);
});

test('a terminal made narrower under a line: the line is begun again below', async () => {
  const s = await session(20, '> ');
  s.keys('abcdefghijklmnopq');
  await s.idle();
  s.term.resize(10, 60);
  s.keys(BS);
  await s.idle();
  const { rows, cursor } = screenOf(s.term);
  // Whatever the terminal made of the rows it had (wrapped again, or cut).
  assert.deepEqual(rows.slice(-2), ['abcdefghij', 'klmnop']);
  assert.deepEqual(cursor, [6, rows.length - 1]);
  s.keys('\r');
  assert.deepEqual(s.delivered(), ['abcdefghijklmnop\n']);
});
