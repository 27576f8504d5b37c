// The terminal's line discipline, as a terminal in canonical mode has it:
// what is typed is echoed and edited on a line of its own, and reaches the
// program only as a whole line, on Enter, or when Ctrl-D delivers it.
//
//   Enter          ends the line: echoed as a new line, delivered with "\n"
//   Backspace      erases the last character of the line (Ctrl-H too)
//   Ctrl-W         erases the last word: the blanks before the cursor, then
//                  the characters up to the blank before them
//   Ctrl-U         erases the whole line
//   Ctrl-D         at the start of a line, the end of the input: the read
//                  waiting for it returns nothing; elsewhere it delivers the
//                  line typed so far, without a newline, and echoes nothing
//   Ctrl-C         stops the program (onInterrupt), at once: what was typed
//                  and not handled yet is dropped
//
// Other control characters and the sequences of the cursor and function
// keys are dropped; a tab is typed as it is. A read takes at most one line
// (or what is left of one), as a read from a terminal does.
//
// A character is what a reader sees as one (a grapheme cluster: "e" and a
// combining accent are one, so are a wide character's two cells), and it is
// erased whole, from the line and from the screen. Where each character
// begins on the screen is taken from the terminal's own buffer once it has
// shown what came before it, so that tabs, wide characters and rows that
// wrap are where the terminal put them; erasing moves the cursor back
// there and clears what follows.
//
// Everything the terminal shows while the line discipline runs goes through
// it, the program's output too (written()), in the order it came: an edit
// that needs to know the screen waits until the terminal has shown all that
// was written before it, and what comes after it waits behind it. When the
// program's output lands in the middle of a line (typed ahead), the line
// goes on after the output; an erase that reaches back before the output
// types what is left of the line again after it, where it can be edited.

const EOF = Symbol('end of input');

const encoder = new TextEncoder();
const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

const ESCAPE = /^\x1b(?:\[[0-?]*[ -/]*[@-~]|O.|.)?/s;
const TYPED = /^[^\x00-\x08\x0a-\x1f\x7f]+/;   // characters typed as they are, tabs too
// What the terminal puts in no cell of its own, but adds to the one before.
const JOINING = /^[\p{Mn}\p{Me}\u200b-\u200f\u2060-\u2064\ufeff]/u;

export class LineDiscipline {
  // terminal: the terminal the line is edited on (an xterm Terminal: its
  // buffer and its width are read). write(data, done): writes data on it,
  // calling done once the terminal has shown it. onInterrupt: Ctrl-C.
  // onDelivered: a line (or the end of the input) can be read.
  constructor(terminal, write, { onInterrupt = () => {}, onDelivered = () => {} } = {}) {
    this.terminal = terminal;
    this.output = write;
    this.onInterrupt = onInterrupt;
    this.onDelivered = onDelivered;
    this.line = [];           // the characters typed: { text, start }, start where it began
    this.before = 0;          // how many of them came before the program's latest output
    this.events = [];         // keys typed and output written, not handled yet: { keys } or { bytes }
    this.queue = [];          // what was delivered and not read yet: bytes, or EOF
    this.unshown = 0;         // writes the terminal has not shown yet
    this.hooks = [];          // what waits for the latest of them to be shown
    this.marker = null;       // the terminal's marker of the row the cursor was last seen on
    this.markers = [];        // the markers the characters of the line begin on
    this.working = false;
    this.closed = false;
  }

  // What the terminal sends for the keys typed (a string: xterm's onData).
  receive(keys) {
    if (this.closed)
      return;
    const interrupt = keys.indexOf('\x03');
    this.events.push({ keys: interrupt < 0 ? keys : keys.slice(0, interrupt) });
    this.work();
    if (interrupt < 0)
      return;
    // Ctrl-C: the keys not handled yet go, the output the program wrote
    // before it is shown.
    for (const event of this.events.splice(0))
      if (event.bytes)
        this.write(event.bytes, event.done);
    this.line = [];
    this.forget();
    this.onInterrupt();
  }

  // The program wrote bytes on the terminal; done, if given, is called once
  // the terminal has shown them.
  written(bytes, done) {
    if (this.closed)
      return;
    this.events.push({ bytes, done });
    this.work();
  }

  // The next read of at most max bytes: bytes (none for the end of the
  // input), or null while nothing has been delivered.
  read(max) {
    if (!this.queue.length)
      return null;
    const head = this.queue[0];
    if (head === EOF) {
      this.queue.shift();
      return new Uint8Array(0);
    }
    if (head.length <= max) {
      this.queue.shift();
      return head;
    }
    this.queue[0] = head.subarray(max);
    return head.subarray(0, max);
  }

  // Whether a read would find something.
  pending() {
    return this.queue.length > 0;
  }

  // Whether keys or output wait to be handled (the screen will change).
  busy() {
    return this.events.length > 0;
  }

  // The run is over: nothing more is written or handled.
  close() {
    this.closed = true;
    this.events = [];
    this.forget();
  }

  // Handles the events in order, as far as it can without waiting.
  work() {
    if (this.working)
      return;
    this.working = true;
    try {
      while (this.events.length && !this.closed) {
        const event = this.events[0];
        if (event.bytes) {
          this.events.shift();
          this.before = this.line.length;
          this.write(event.bytes, event.done);
          continue;
        }
        if (!event.keys) {
          this.events.shift();
          continue;
        }
        const escape = ESCAPE.exec(event.keys);
        const typed = !escape && TYPED.exec(event.keys);
        const key = escape ? escape[0]
                    : typed ? typed[0] : String.fromCodePoint(event.keys.codePointAt(0));
        if (!this.handle(key, Boolean(typed)))
          return;               // it waits for the terminal, and the rest behind it
        event.keys = event.keys.slice(key.length);
      }
    } finally {
      this.working = false;
    }
  }

  // Handles a key, or the characters typed; false if it must wait until the
  // terminal has shown what was written.
  handle(key, typed) {
    if (typed)
      return this.type(key);
    if (key === '\r' || key === '\n') {
      this.deliver('\n');
      this.write('\r\n');
    } else if (key === '\x7f' || key === '\b') {
      return this.erase(this.line.length - 1);
    } else if (key === '\x17') {
      let start = this.line.length;
      while (start > 0 && blank(this.line[start - 1]))
        start--;
      while (start > 0 && !blank(this.line[start - 1]))
        start--;
      return this.erase(start);
    } else if (key === '\x15') {
      return this.erase(0);
    } else if (key === '\x04') {
      if (this.line.length) {
        this.deliver('');
      } else {
        this.queue.push(EOF);
        this.onDelivered();
      }
    }
    return true;
  }

  // The characters of text typed at the end of the line. A character that
  // joins the last one typed (a combining accent) makes one character with
  // it, written again (the terminal puts them in the same cells). One that
  // would join nothing of the line (an accent at its start, or after a
  // tab) is dropped: the terminal would add it to a cell of what came before.
  type(text) {
    const last = this.line[this.line.length - 1];
    const characters = graphemes((last ? last.text : '') + text);
    if (last) {
      const joined = characters.shift();
      if (joined !== last.text) {
        // The character written again whole, where it began: the terminal
        // adds an accent to the cell before the cursor, and an erase may
        // have left the cursor after cells the character does not hold.
        if (this.line.length <= this.before)
          return this.retype(this.line.length, text);
        if (this.unshown)
          return false;
        const clear = this.clearFrom(last.start);
        if (clear === null)
          return this.retype(this.line.length, text);
        this.write(clear + joined);
        last.text = joined;
      }
    }
    for (const c of characters) {
      if (JOINING.test(c))
        continue;
      const character = { text: c, start: null };
      this.line.push(character);
      this.at((position) => { character.start = position; });
      this.write(c);
    }
    return true;
  }

  // Erases the characters of the line from the index from on, on the
  // screen too; false if it must wait to know where they are.
  erase(from) {
    if (from < 0 || from >= this.line.length)
      return true;
    if (this.unshown)
      return false;
    if (from < this.before)
      return this.retype(from, '');
    const clear = this.clearFrom(this.line[from].start);
    if (clear === null)
      return this.retype(from, '');
    this.line.length = from;
    this.write(clear);
    return true;
  }

  // The line typed again, its first kept characters and then text, after
  // the program's latest output: where its characters after that output
  // began, or at the cursor if none did; on a line of its own if that is out
  // of reach. False if it must wait to know where.
  retype(kept, text) {
    if (this.unshown)
      return false;
    const again = this.line.slice(0, kept).map((c) => c.text).join('') + text;
    const clear = this.before < this.line.length
      ? this.clearFrom(this.line[this.before].start) : '';
    this.line = [];
    this.before = 0;
    this.forget();
    this.write(clear ?? this.rowBelow());
    return this.type(again);
  }

  // What moves the cursor to position and clears the screen from there:
  // null if position is no longer on the screen (scrolled off, or the
  // terminal's width changed since).
  clearFrom(position) {
    const buffer = this.terminal.buffer.active;
    const { cols, rows } = this.terminal;
    const y = position.row.line;
    if (position.cols !== cols || position.row.isDisposed || y < buffer.baseY)
      return null;
    const row = y - buffer.baseY + 1;
    if (position.x < cols)
      return `\x1b[${row};${position.x + 1}H\x1b[J`;
    // Past the end of a full row, where the next character starts the next
    // row: clear the rows below, then write the row's last character again.
    const line = buffer.getLine(y);
    let x = cols - 1;
    if (line.getCell(x).getWidth() === 0)
      x--;
    const last = line.getCell(x).getChars() || ' ';
    return (row < rows ? `\x1b[${row + 1};1H\x1b[J` : '') + `\x1b[${row};${x + 1}H${last}`;
  }

  // What starts a row of its own below all the screen shows: the cursor may
  // be above rows of the line (the terminal puts it so when it is made
  // narrower).
  rowBelow() {
    const buffer = this.terminal.buffer.active;
    const cursor = buffer.baseY + buffer.cursorY;
    let y = buffer.length - 1;
    while (y > cursor && !buffer.getLine(y).translateToString(true))
      y--;
    return (y > cursor ? `\x1b[${y - buffer.baseY + 1};1H` : '') + '\r\n';
  }

  // Calls f with the cursor's position once the terminal has shown all
  // that was written so far.
  at(f) {
    if (this.unshown)
      this.hooks.push(f);
    else
      f(this.cursor());
  }

  // Where the cursor is: its column, and its row as a marker of the
  // terminal, which follows the row when the scrollback, full, drops rows
  // above it (a row's number would then name the one below it).
  cursor() {
    const buffer = this.terminal.buffer.active;
    const y = buffer.baseY + buffer.cursorY;
    if (!this.marker || this.marker.isDisposed || this.marker.line !== y) {
      this.marker = this.terminal.registerMarker(0);
      this.markers.push(this.marker);
    }
    return { x: buffer.cursorX, row: this.marker, cols: this.terminal.cols };
  }

  // The markers of the rows of a line that is no longer edited.
  forget() {
    for (const marker of this.markers)
      marker.dispose();
    this.markers = [];
    this.marker = null;
  }

  write(data, done) {
    const hooks = [];
    this.hooks = hooks;
    this.unshown++;
    this.output(data, () => {
      this.unshown--;
      if (hooks.length) {
        const position = this.cursor();
        for (const f of hooks)
          f(position);
      }
      done?.();
      if (!this.unshown)
        this.work();
    });
  }

  deliver(end) {
    this.queue.push(encoder.encode(this.line.map((c) => c.text).join('') + end));
    this.line = [];
    this.before = 0;
    this.forget();
    this.onDelivered();
  }
}

// The characters of text, a window at a time: a segment of a long text
// costs the whole text (each holds it), and a character is short.
function graphemes(text) {
  const points = [...text];
  const found = [];
  let carried = '';
  for (let i = 0; i < points.length; i += 64) {
    const window = carried + points.slice(i, i + 64).join('');
    const segments = [...segmenter.segment(window)].map((s) => s.segment);
    carried = segments.pop();
    found.push(...segments);
  }
  if (carried)
    found.push(carried);
  return found;
}

function blank(character) {
  return character.text === ' ' || character.text === '\t';
}
