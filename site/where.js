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
// name (_Z5pr_08v, _ZN3ns1fEv, _ZL6helperv) demangled to its name; the program's main in a routine runner (renamed
// NAME_program_main) and emscripten's __original_main as main.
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

// How many lines after the one the line table gives a call is looked for.
const LOOKAHEAD = 4;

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
    this.ready = null;          // resolves once the table is made
  }

  // Fetches the map and the module's bytes, once.
  load() {
    this.loading ??= (async () => {
      const [{ SourceLines }, map, module] = await Promise.all([
        import('./source-map.js'),
        fetch(`${this.page.module}.map`).then((r) => (r.ok ? r.json() : null)),
        fetch(this.page.module).then((r) => (r.ok ? r.arrayBuffer() : null)),
      ]);
      if (!map || !module)
        return;
      this.table = new SourceLines(map);
      this.bodies = functions(new Uint8Array(module));
      if (this.latest)
        this.show(this.latest);
    })().catch(() => {});
    return this.loading;
  }

  // The first frame in a file the page shows: { path, line, name }, or null.
  place(frames) {
    for (let i = 0; i + 1 < frames.length; i += 2) {
      const found = this.table.lookup(frames[i + 1]);
      if (found && this.panes.has(found.source)) {
        const line = i ? this.call(found.source, found.line, frames[i - 2]) : found.line;
        return { path: found.source, line, name: demangled(frames[i]) };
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
    const { offsets, files, lines, sources } = this.table;
    let low = 0;
    let high = offsets.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (offsets[middle] < start)
        low = middle + 1;
      else
        high = middle;
    }
    let file = -1;
    let first = 0;
    let close = 0;
    let last = 0;
    for (let i = low; i < offsets.length && offsets[i] < stop; i++) {
      if (files[i] < 0 || !this.panes.has(sources[files[i]]))
        continue;
      if (file < 0) {
        file = files[i];
        first = lines[i];
        const text = this.text(sources[file]);
        close = first;
        while (close < text.length && !/^\}/.test(text[close - 1]))
          close++;
      }
      if (files[i] === file && lines[i] >= first && lines[i] <= close)
        last = Math.max(last, lines[i]);
    }
    return file < 0 ? null : { path: sources[file], line: last || close, name };
  }

  // The program waits on a read (kind 'read') or has ended ('exit', with
  // its status): marks where, and says it.
  show(latest) {
    this.latest = latest;
    if (!this.table)
      return;
    const { kind, status } = latest;
    const frames = latest.frames ?? [];
    let at = this.place(frames);
    // Where main returned, or a runner's routine returned to the runner,
    // whose source the page does not show, and it ended the program.
    const returned = !at && kind === 'exit';
    if (returned)
      at = this.end(this.routine() ?? 'main');
    this.mark(at);
    const file = at && `${at.path.slice(at.path.lastIndexOf('/') + 1)}:${at.line}, in ${at.name}`;
    let text;
    if (kind === 'read')
      text = at ? `Waiting for input at ${file}` : 'Waiting for input';
    else if (!at)
      text = `Ended, exit status ${status}`;
    else if (!returned)
      text = `Ended at ${file}, exit status ${status}`;
    else
      text = `Ended at the end of ${at.name}, ${file}, exit status ${status}`;
    this.words.textContent = text;
    this.words.dataset.where = at ? `${at.path}:${at.line}` : '';
  }

  // A new run: nothing marked until it reads or ends.
  clear() {
    this.latest = null;
    this.mark(null);
    this.words.textContent = '';
    delete this.words.dataset.where;
  }

  mark(at) {
    if (this.marked) {
      this.marked.removeAttribute('aria-current');
      this.marked.classList.remove('marked');
      this.marked = null;
    }
    const line = at && this.panes.get(at.path).querySelector(`.line[data-line="${at.line}"]`);
    if (!line)
      return;
    line.setAttribute('aria-current', 'true');
    line.classList.add('marked');
    this.marked = line;
    // The pane's own box scrolled, never the window, the focus left where it is.
    const box = line.closest('.lines');
    const top = line.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    const height = line.getBoundingClientRect().height;
    if (top < box.scrollTop || top + height > box.scrollTop + box.clientHeight)
      box.scrollTop = Math.max(0, top - (box.clientHeight - height) / 2);
  }
}
