// The terminal's line discipline, as a terminal in canonical mode has it:
// what is typed is echoed and edited on a line of its own, and reaches the
// program only as a whole line, on Enter, or when Ctrl-D delivers it.
//
//   Enter          ends the line: echoed as a new line, delivered with "\n"
//   Backspace      erases the last character of the line (Ctrl-H too)
//   Ctrl-U         erases the whole line
//   Ctrl-D         at the start of a line, the end of the input: the read
//                  waiting for it returns nothing; elsewhere it delivers the
//                  line typed so far, without a newline, and echoes nothing
//   Ctrl-C         stops the program (onInterrupt)
//
// Other control characters and the sequences of the cursor and function
// keys are dropped; a tab is typed as it is. A read takes at most one line
// (or what is left of one), as a read from a terminal does.
//
// The discipline also follows the column of the cursor through everything
// written, the program's output included (written()), so that erasing a tab
// goes back over the blanks it took.

const EOF = Symbol('end of input');

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const TAB_STOP = 8;

export class LineDiscipline {
  // echo(text): writes text on the terminal. columns: its width.
  constructor(echo, columns, onInterrupt = () => {}) {
    this.echo = echo;
    this.columns = columns;
    this.onInterrupt = onInterrupt;
    this.line = [];           // the characters typed on the line so far
    this.lineColumn = 0;      // the cursor's column where the line began
    this.column = 0;          // the cursor's column now
    this.queue = [];          // what was delivered and not read yet: bytes, or EOF
  }

  // What the terminal sends for the keys typed (a string: xterm's onData).
  receive(keys) {
    for (let i = 0; i < keys.length;) {
      const escape = /^\x1b(?:\[[0-?]*[ -/]*[@-~]|O.|.)?/s.exec(keys.slice(i));
      if (escape) {
        i += escape[0].length;
        continue;
      }
      const c = String.fromCodePoint(keys.codePointAt(i));
      i += c.length;
      if (c === '\r' || c === '\n') {
        this.line.push('\n');
        this.deliver();
        this.show('\r\n');
      } else if (c === '\x7f' || c === '\b') {
        this.erase();
      } else if (c === '\x15') {
        while (this.line.length)
          this.erase();
      } else if (c === '\x04') {
        if (this.line.length)
          this.deliver();
        else
          this.queue.push(EOF);
      } else if (c === '\x03') {
        this.onInterrupt();
      } else if (c >= ' ' || c === '\t') {
        if (!this.line.length)
          this.lineColumn = this.column;
        this.line.push(c);
        this.show(c);
      }
    }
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

  // The program wrote bytes on the terminal: the column moves.
  written(bytes) {
    this.advance(decoder.decode(bytes));
  }

  deliver() {
    this.queue.push(encoder.encode(this.line.join('')));
    this.line = [];
  }

  erase() {
    if (!this.line.length)
      return;
    this.line.pop();
    // Where the cursor was before the erased character: the line's own
    // characters from where it began, a tab up to its stop.
    let column = this.lineColumn;
    for (const c of this.line)
      column = next(column, c, this.columns);
    const back = Math.max(0, this.column - column);
    // A character is blanked out; a tab left no glyph, only blanks.
    this.show(back === 1 ? '\b \b' : '\b'.repeat(back));
  }

  show(text) {
    this.advance(text);
    this.echo(text);
  }

  advance(text) {
    for (const c of text)
      this.column = next(this.column, c, this.columns);
  }
}

// The cursor's column after c is written at column, on a terminal of that
// width that starts a line anew on a newline (its output is translated so).
function next(column, c, columns) {
  if (c === '\n' || c === '\r')
    return 0;
  if (c === '\b')
    return Math.max(0, column - 1);
  if (c === '\t')
    return Math.min(columns - 1, (Math.floor(column / TAB_STOP) + 1) * TAB_STOP);
  return c >= ' ' ? (column + 1) % columns : column;
}
