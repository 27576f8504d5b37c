// Where the program is in its sources, shown in its panes: the line of the
// program's own source that holds the read it waits on, and once it has
// ended, the line where it ended, marked (aria-current="true" on the line's
// element of its pane, the pane scrolled to it) and said in words: the
// file, the line and the function ("rpn.cpp:50, in main"; on a runner's
// page, the routine).
//
// The worker gives the module's frames of the stack at each read and at
// exit() (worker.js): each a function's name and the offset in the module
// of the call it is in. The module's source map (bin/NAME.wasm.map, a
// SourceLines table made once) gives each offset's file and line; the
// line marked is that of the first frame, from the innermost, in a file
// the page shows, so the program's scanf and not the C library inside
// it. Where main returns, no frame is left: the mark goes to the end of
// main (of the routine, on a runner's page), the last line of its file
// that code of its body, found in the module's code section, comes from.
//
// The table, its module (source-map.js) and the module's bytes are fetched
// once the first prompt is on the screen: until then, the latest place is
// kept, and shown when they come.

// A name as the program's source gives it: without its parameters
// ("pr_08()" as the module's names give it), a simple Itanium-mangled C++
// name (_Z5pr_08v, _ZN3ns1fEv, _ZL6helperv) demangled to its name; the
// program's main in a routine runner (renamed NAME_program_main) and
// emscripten's __original_main as main.
export function demangled(name) {
  name = name.replace(/\(.*$/s, '');
  if (name === '__original_main' || /^\w+_program_main$/.test(name))
    return 'main';
  const m = /^_Z(L?)(N?)/.exec(name);
  if (!m || !name.startsWith('_Z'))
    return name;
  let at = m[0].length;
  const parts = [];
  for (;;) {
    const length = /^\d+/.exec(name.slice(at));
    if (!length)
      break;
    at += length[0].length;
    parts.push(name.slice(at, at + Number(length[0])));
    at += Number(length[0]);
    if (!m[2])
      break;
  }
  return parts.length ? parts.join('::') : name;
}

// The bodies of the module's functions, from its bytes: { bodies, names },
// bodies[i] = [start, end) the offsets of the body of the function whose
// index is imported + i; names a Map of function index to name (the name
// section).
export function functions(bytes) {
  let at = 8;
  const leb = () => {
    let value = 0;
    let shift = 0;
    let byte;
    do {
      byte = bytes[at++];
      value += (byte & 127) * 2 ** shift;
      shift += 7;
    } while (byte & 128);
    return value;
  };
  const text = (length) => new TextDecoder().decode(bytes.subarray(at, at += length));
  let imported = 0;
  const bodies = [];
  const names = new Map();
  while (at < bytes.length) {
    const id = bytes[at++];
    const size = leb();
    const end = at + size;
    if (id === 2) {
      for (let count = leb(); count > 0; count--) {
        text(leb());
        text(leb());
        const kind = bytes[at++];
        if (kind === 0) {
          imported++;
          leb();
        } else if (kind === 1) {
          at++;
          const flags = leb();
          leb();
          if (flags & 1)
            leb();
        } else if (kind === 2) {
          const flags = leb();
          leb();
          if (flags & 1)
            leb();
        } else {
          at += 2;
        }
      }
    } else if (id === 10) {
      for (let count = leb(); count > 0; count--) {
        const length = leb();
        bodies.push([at, at + length]);
        at += length;
      }
    } else if (id === 0 && text(leb()) === 'name') {
      while (at < end) {
        const kind = bytes[at++];
        const length = leb();
        const next = at + length;
        if (kind === 1)
          for (let count = leb(); count > 0; count--)
            names.set(leb(), text(leb()));
        at = next;
      }
    }
    at = end;
  }
  return { imported, bodies, names };
}

// A place as the words give it: its file's name and its line (rpn.cpp:50).
function fileLine(at) {
  return `${at.path.slice(at.path.lastIndexOf('/') + 1)}:${at.line}`;
}

// How many lines after the one the line table gives a call is looked for.
const LOOKAHEAD = 4;

// The rows of the terminal's buffer the marker rows are counted from may
// fall behind the cursor before it is moved on (see counted()).
const KEPT = 2000;

export class Where {
  // page: the page's data (its module and name); words: the element the
  // place is said in; routine(): the routine the runner runs, or null.
  constructor(page, words, routine) {
    this.page = page;
    this.words = words;
    this.routine = routine;
    this.panes = new Map();     // path -> its code element
    for (const code of document.querySelectorAll('code[data-path]'))
      this.panes.set(code.dataset.path, code);
    this.table = null;
    this.bodies = null;
    this.latest = null;         // the place to show: { kind, frames, status }
    this.marked = null;
    this.loading = null;
    this.failed = null;         // why the map could not be had, if it could not
    this.records = new Map();   // row counted from the run's start -> who wrote it
    this.lost = false;          // whether records were dropped with lines still shown
    this.frames = [];           // the frames of the latest write
    this.last = null;           // the record of the line the latest write left unfinished
    this.anchor = null;         // the marker counted rows are counted from
    this.count = 0;             // the count of the anchor's row
    this.term = null;
    this.picked = null;         // the row picked by keyboard
    this.asked = 0;             // the lines asked for, counted (see statement())
    // How long the table took to make, the longest a place took to find in
    // it (lookup), and to find, mark and say (worst), of how many (a
    // benchmark's figures).
    this.timing = { made: null, lookup: 0, worst: 0, count: 0 };
  }

  // Fetches the map and the module's bytes, once; where they do not come,
  // says so in place of where the program is.
  load() {
    this.loading ??= (async () => {
      const [{ SourceLines }, map, module] = await Promise.all([
        import('./source-map.js'),
        fetch(`${this.page.module}.map`).then((r) => (r.ok ? r.json() : null)),
        fetch(this.page.module).then((r) => (r.ok ? r.arrayBuffer() : null)),
      ]);
      if (!map || !module)
        throw new Error(`${map ? this.page.module : `${this.page.module}.map`} did not load`);
      const begun = performance.now();
      this.table = new SourceLines(map);
      this.bodies = functions(new Uint8Array(module));
      this.timing.made = performance.now() - begun;
      if (this.latest)
        this.show(this.latest);
    })().catch((e) => {
      this.failed = `Where the program is in its source cannot be shown: ${e.message}.`;
      this.words.textContent = this.failed;
    });
    return this.loading;
  }

  // The first frame in a file the page shows: { path, line, name }, or null.
  place(frames) {
    for (let i = 0; i + 1 < frames.length; i += 2) {
      const found = this.table.lookup(frames[i + 1]);
      if (found && this.panes.has(found.source)) {
        const line = i ? this.call(found.source, found.line, frames[i - 2]) : found.line;
        return { path: found.source, line, name: demangled(frames[i]),
                 callee: i ? demangled(frames[i - 2]) : null };
      }
    }
    return null;
  }

  // The line of the call of callee that the line table gives as line: the
  // optimiser may leave the code that calls it under the statement before
  // (the arguments of a scanf of many, under the fflush before it). The
  // line itself where it names callee (a printf as the C library's
  // iprintf), else the first of the few lines after it, up to the end of
  // the function, that does; else line.
  call(path, line, callee) {
    const name = demangled(callee).replace(/^i(?=(?:f|s|sn)?printf$|(?:f|s)?scanf$)/, '')
      .replace(/^si(?=scanf$)/, 's');
    const calls = new RegExp(`\\b${name.replace(/\W/g, '')}\\s*\\(`);
    const text = this.text(path);
    for (let n = line; n <= Math.min(text.length, line + LOOKAHEAD); n++) {
      if (calls.test(text[n - 1]))
        return n;
      if (n > line && /^\}/.test(text[n - 1]))
        break;
    }
    return line;
  }

  // The lines of a pane's file.
  text(path) {
    this.texts ??= new Map();
    if (!this.texts.has(path))
      this.texts.set(path, this.panes.get(path).textContent.split('\n'));
    return this.texts.get(path);
  }

  // The end of the function named (demangled) name: the last line of its
  // body, from the line it begins on (the first of its code in the module's
  // code section, the line of its name) to the brace that closes it (the
  // first line after that which begins with one), that code of its body is
  // compiled from, so that a routine inlined into it from further down the
  // file is not taken for it; its closing brace where none is. { path,
  // line, name }, or null where it has no body of its own in a file the
  // page shows.
  end(name) {
    const { imported, bodies, names } = this.bodies;
    let index = -1;
    for (const [i, found] of names)
      if (demangled(found) === name && i >= imported && (index < 0 || found !== 'main'))
        index = i;
    if (index < 0)
      return null;
    const [start, stop] = bodies[index - imported];
    let file = null;
    let first = 0;
    let close = 0;
    let last = 0;
    for (const { source, line } of this.table.between(start, stop)) {
      if (!source || !this.panes.has(source))
        continue;
      if (file === null) {
        file = source;
        first = line;
        const text = this.text(file);
        close = first;
        while (close < text.length && !/^\}/.test(text[close - 1]))
          close++;
      }
      if (source === file && line >= first && line <= close)
        last = Math.max(last, line);
    }
    return file === null ? null : { path: file, line: last || close, name };
  }

  // The program waits on a read (kind 'read') or has ended ('exit', with
  // its status): marks where, and says it.
  show(latest) {
    this.latest = latest;
    if (!this.table)
      return;
    const begun = performance.now();
    this.shown(latest);
    const ms = performance.now() - begun;
    this.timing.worst = Math.max(this.timing.worst, ms);
    this.timing.count++;
  }

  // The place found in the sources, marked and said.
  shown(latest) {
    const { kind, status } = latest;
    const frames = latest.frames ?? [];
    const begun = performance.now();
    let at = this.place(frames);
    this.timing.lookup = Math.max(this.timing.lookup, performance.now() - begun);
    // Where main returned, or a runner's routine returned to the runner,
    // whose source the page does not show, and it ended the program.
    const returned = !at && kind === 'exit' && latest.frames !== null;
    if (returned)
      at = this.end(this.routine() ?? 'main');
    this.mark(at);
    const line = at && fileLine(at);
    const file = at && `${line}, in ${at.name}`;
    let text;
    if (kind === 'read')
      text = at ? `Waiting for input at ${file}` : 'Waiting for input';
    else if (!at)
      text = `Ended, exit status ${status}`;
    else if (!returned)
      text = `Ended at ${file}, exit status ${status}`;
    else
      text = `Ended at the end of ${at.name}, ${line}, exit status ${status}`;
    this.words.textContent = text;
  }

  // The run stopped by Ctrl-C, waiting on a read (reading) or not: the
  // read stays marked, or nothing is.
  stopped(reading) {
    const read = reading && this.latest?.kind === 'read' && this.table ? this.latest : null;
    this.latest = null;
    this.mark(null);
    let text = 'Stopped by Ctrl-C';
    if (read) {
      this.shown(read);
      text += this.words.textContent.replace(/^Waiting for input/, '');
    }
    this.words.textContent = text;
  }

  // A new run: nothing marked until it reads or ends, no line of its
  // output recorded.
  clear() {
    this.asked++;
    this.latest = null;
    this.mark(null);
    this.words.textContent = this.failed ?? '';
    this.records.clear();
    this.lost = false;
    this.frames = [];
    this.last = null;
    this.anchor?.dispose();
    this.anchor = null;
    this.count = 0;
  }

  // The terminal the program's output is shown on, and the control that
  // picks one of its lines by keyboard.
  attach(term, picker) {
    this.term = term;
    term.onResize(() => {
      // Its lines are laid out anew: what was recorded of them goes.
      this.records.clear();
      this.lost = true;
      this.anchor?.dispose();
      this.anchor = null;
    });
    term.element.addEventListener('click', (event) => {
      if (term.hasSelection())
        return;
      const box = term.element.querySelector('.xterm-screen').getBoundingClientRect();
      const row = Math.floor((event.clientY - box.top) / (box.height / term.rows));
      const column = Math.floor((event.clientX - box.left) / (box.width / term.cols));
      if (row >= 0 && row < term.rows)
        this.statement(term.buffer.active.viewportY + row, column);
    });
    picker.addEventListener('click', () => this.pick(picker));
    picker.addEventListener('keydown', (event) => this.picking(event, picker));
    picker.addEventListener('blur', () => {
      this.picked = null;
      picker.setAttribute('aria-pressed', 'false');
    });
  }

  // The number, counted from the run's start, of the row of the terminal's
  // buffer: the buffer drops its first rows as it grows past its scrollback,
  // counted here by a marker of the terminal's, moved on before it is
  // dropped itself (the records of what it dropped with it).
  counted(row) {
    const buffer = this.term.buffer.active;
    if (this.anchor?.isDisposed) {
      this.records.clear();
      this.lost = true;
      this.anchor = null;
    }
    const cursor = buffer.baseY + buffer.cursorY;
    if (!this.anchor || (this.anchor.line < KEPT && cursor > this.anchor.line + KEPT)) {
      const dropped = this.anchor ? this.count - this.anchor.line : 0;
      this.anchor?.dispose();
      this.anchor = this.term.registerMarker(0);
      if (!this.anchor)
        return row;
      this.count = dropped + this.anchor.line;
      for (const key of this.records.keys())
        if (key < dropped)
          this.records.delete(key);
    }
    return row + this.count - this.anchor.line;
  }

  // The terminal has shown text the program wrote, by the write whose
  // frames are given (those of the write before, if none): each line it
  // ended is recorded as written out by it, and the line it leaves
  // unfinished as written so far by it, up to the cursor's column.
  wrote(frames, text) {
    if (frames)
      this.frames = frames;
    const buffer = this.term.buffer.active;
    let row = buffer.baseY + buffer.cursorY;
    this.last = null;
    if (!text.endsWith('\n')) {
      this.last = { frames: this.frames, ended: false, column: buffer.cursorX };
      this.records.set(this.counted(row), this.last);
    }
    let ended = 0;
    for (let at = text.indexOf('\n'); at >= 0 && ended <= buffer.length; at = text.indexOf('\n', at + 1))
      ended++;
    for (; ended > 0 && row > 0; ended--) {
      row--;
      this.records.set(this.counted(row), { frames: this.frames, ended: true });
      while (row > 0 && buffer.getLine(row)?.isWrapped)
        row--;
    }
  }

  // What the terminal's row (of its buffer) is, and who wrote it: marks the
  // statement that wrote it out and says so; column, where given, is the
  // one clicked.
  statement(row, column = null) {
    const buffer = this.term.buffer.active;
    let last = row;
    while (buffer.getLine(last + 1)?.isWrapped)
      last++;
    let first = row;
    while (first > 0 && buffer.getLine(first)?.isWrapped)
      first--;
    const text = [];
    for (let r = first; r <= last; r++)
      text.push(buffer.getLine(r).translateToString(true));
    const line = text.join('').replace(/\s+$/, '');
    const record = this.table ? this.records.get(this.counted(last)) : null;
    const quoted = `The line "${line}"`;
    if (!this.table) {
      // Picked before the map came: said once it has (unless another line
      // is picked, or another run starts, meanwhile).
      this.say(`${quoted}: where it was written is not known yet, the source map still loading`);
      const asked = ++this.asked;
      this.load().then(() => {
        if (this.table && asked === this.asked)
          this.statement(row, column);
      });
      return;
    }
    this.asked++;
    if (!record) {
      this.mark(null);
      if (this.lost)
        this.say(`${quoted}: who wrote it is not known, the terminal having laid out its lines`
                 + ' anew since');
      else
        this.say(line ? `${quoted} is what was typed: input, not the program's output`
          : 'An empty line, of no output');
      return;
    }
    const at = this.place(record.frames);
    this.mark(at);
    const file = at && `${fileLine(at)}, in ${at.name}`;
    // Where no frame is in a pane: the C library's flush at the end, after
    // main returned, or code of the runner's own.
    const outer = demangled(record.frames[record.frames.length - 2] ?? '');
    let by = `by the statement at ${file}`;
    if (!at)
      by = !outer || /exit/.test(outer) ? 'by the C library as the program ended'
        : `by ${outer}, whose source this page does not show`;
    else if (/flush/.test(at.callee))
      by = `by the flush at ${file}`;
    const own = buffer.getLine(last).translateToString(true, 0, record.column ?? undefined)
      .replace(/\s+$/, '');
    if (record.ended)
      this.say(`${quoted} was written out ${by}`);
    else if (column !== null && last === row && column >= record.column && own !== line)
      this.say(`${quoted}: this part is what was typed, input, not the program's output`);
    else if (own !== line)
      this.say(`The line "${own}" was written out ${by}, before the program read the rest of`
               + ` it, which was typed: "${line.slice(own.length).trim()}"`);
    else if (record === this.last && this.latest?.kind === 'exit')
      this.say(`${quoted} was written out ${by}, without a line's end, as the program ended`);
    else
      this.say(`${quoted} was written out ${by}, before the program read what follows it`);
  }

  say(text) {
    this.words.textContent = text;
  }

  // Picking a line by keyboard, on the picker (a button, pressed to begin):
  // Up and Down move a row, which is selected and said, Enter marks who
  // wrote it, Escape goes back to the terminal (Tab leaves as ever).
  pick(picker) {
    const buffer = this.term.buffer.active;
    let row = buffer.baseY + buffer.cursorY;
    while (row > 0 && !buffer.getLine(row).translateToString(true).trim())
      row--;
    this.picked = row;
    picker.setAttribute('aria-pressed', 'true');
    this.pickRow(row);
  }

  // Says the row picked, its number and its text.
  pickRow(row) {
    const buffer = this.term.buffer.active;
    this.picked = Math.max(0, Math.min(row, buffer.length - 1));
    this.term.select(0, this.picked, this.term.cols);
    this.term.scrollToLine(Math.max(0, this.picked - Math.floor(this.term.rows / 2)));
    const text = buffer.getLine(this.picked).translateToString(true).replace(/\s+$/, '');
    this.say(`Line ${this.picked + 1} of the terminal: "${text}". Enter marks the statement`
             + ' that wrote it');
  }

  picking(event, picker) {
    if (this.picked === null)
      return;
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      this.pickRow(this.picked + (event.key === 'ArrowUp' ? -1 : 1));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      this.statement(this.picked);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.picked = null;
      picker.setAttribute('aria-pressed', 'false');
      this.term.clearSelection();
      this.term.focus();
    }
  }

  mark(at) {
    if (this.marked) {
      this.marked.removeAttribute('aria-current');
      this.marked = null;
    }
    const line = at && this.panes.get(at.path).querySelector(`.line[data-line="${at.line}"]`);
    if (!line)
      return;
    line.setAttribute('aria-current', 'true');
    this.marked = line;
    // The pane's own box scrolled, never the window, the focus left where it is.
    const box = line.closest('.lines');
    const top = line.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    const height = line.getBoundingClientRect().height;
    if (top < box.scrollTop || top + height > box.scrollTop + box.clientHeight)
      box.scrollTop = Math.max(0, top - (box.clientHeight - height) / 2);
  }
}
