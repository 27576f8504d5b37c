// One run of a program, in a worker of its page: the module the tests run
// under node, instantiated here with the calls its C library makes of the
// system answered as a terminal would answer them.
//
// The page posts { module, args, control, flow } for each run: the
// compiled WebAssembly.Module, the program's arguments, a SharedArrayBuffer
// through which it hands over what is typed, and another for what the
// worker posted and the terminal has not shown yet (below); a worker whose
// program ended may be given the next run. The worker posts, in the order
// they happen:
//   { type: 'write', fd, bytes, frames }  what the program wrote on 1 or 2,
//                                  in pieces of at most PIECE bytes; no
//                                  frames where they are the last write's
//   { type: 'read', max, frames }  the program waits to read at most max bytes
//   { type: 'exit', status, frames }  the program ended
//   { type: 'failed', message }    it could not be run at all
//
// frames says where the program is (at a write, the write of the C
// library that wrote it out): its functions' frames of the stack,
// the innermost first, as [function name, offset in the module, ...] (the
// offset the one of the call it is in); none for the end of main, whose
// frame is gone when the program ends (see where.js), and null for a trap
// whose place is not known.
//
// A read blocks the worker (Atomics.wait) until the page has put what it
// delivers into control: control[0] is set to 1 once control[1] holds the
// number of bytes, 0 for the end of the input, and the bytes follow at
// byte 8. Everything the program wrote before the read has been posted
// before the read is: the page shows it before it waits.
//
// Flow control: a program may write far faster than a terminal shows, and
// without end. The worker adds the length of each piece it posts to
// flow[0] (an Int32Array on the second buffer), and the page takes it off
// once the terminal has shown the piece, and wakes the worker
// (Atomics.notify); a piece that would take it above UNSHOWN waits
// (Atomics.wait) until the terminal has caught up. So the page never holds
// more than UNSHOWN bytes of the program's output that it has not shown,
// nothing of it is dropped, and a program that writes without end waits on
// the page, which stays free to take keys, a Ctrl-C included. A piece ends
// where a character does, so that each holds whole characters of what the
// program wrote as UTF-8.
//
// A stopped run: the page sets flow[1] to 1, changes the values that the
// worker waits on and wakes it, whichever wait it is in or about to enter,
// then terminates it. The worker, which looks at flow[1] before and after
// each wait, gives up the run at once and posts nothing more: it is back in
// its event loop, where the browser ends it without delay (one still
// waiting is ended only after a grace of seconds).
//
// The program ends as it does under node (emscripten's glue, built with
// EXIT_RUNTIME): when main returns or exit() is called, the functions
// registered with atexit run, then the C library's streams are flushed;
// _Exit (proc_exit) ends it at once. A trap ends it with status 1 and the
// same line on standard error as under node.

const EBADF = 8;
const ESPIPE = 70;
const UNSHOWN = 64 * 1024;
const PIECE = 16 * 1024;

class ExitStatus {
  constructor(status, frames = []) {
    this.status = status;
    this.frames = frames;
  }
}

// The module's frames of the stack, from the call of the system that the
// program makes out: a printf's write is some frames below the program's
// own, under those of the worker, hence the limit raised while it is taken.
const DEPTH = 64;

function frames() {
  const limit = Error.stackTraceLimit;
  const prepare = Error.prepareStackTrace;
  Error.stackTraceLimit = DEPTH;
  Error.prepareStackTrace = (_, sites) => sites;
  const holder = {};
  try {
    Error.captureStackTrace(holder, frames);
    const found = [];
    for (const site of holder.stack) {
      // A frame of the module's code: its column is the offset, from 1.
      if (site.getFileName()?.startsWith('wasm://'))
        found.push(site.getFunctionName() ?? '', site.getColumnNumber() - 1);
    }
    return found;
  } finally {
    Error.stackTraceLimit = limit;
    Error.prepareStackTrace = prepare;
  }
}

// The module's frames of the stack where it trapped, from the trap's own
// stack (as V8 prints a frame of it: "at NAME (wasm://wasm/HASH:
// wasm-function[INDEX]:0xOFFSET)"); null where it gives none.
function trapped(error) {
  const found = [];
  for (const [, name, offset] of String(error.stack).matchAll(
    /at (.*?) \(wasm:\/\/wasm\/[^)]*:0x([0-9a-f]+)\)/g))
    found.push(name, parseInt(offset, 16));
  return found.length ? found : null;
}

// Thrown where the worker would wait, once the page has stopped the run.
class Stopped {}

function stopped(flow) {
  if (Atomics.load(flow, 1))
    throw new Stopped();
}

self.onmessage = async ({ data }) => {
  let status;
  let at;
  try {
    ({ status, frames: at } = await run(data.module, data.args, data.control, new Int32Array(data.flow)));
  } catch (e) {
    if (e instanceof Stopped)
      return;
    self.postMessage({ type: 'failed', message: e instanceof Error ? e.message : String(e) });
    return;
  }
  self.postMessage({ type: 'exit', status, frames: at });
};

// The frames last posted with a write: a write from the same place posts
// none, and the page takes those of the write before (a loop writes many
// lines from one statement).
let posted = null;

function same(a, b) {
  if (a === b)
    return true;
  if (!b || a.length !== b.length)
    return false;
  for (let i = 0; i < a.length; i++)
    if (a[i] !== b[i])
      return false;
  return true;
}

// Posts what the program wrote on fd, a piece at a time, each once the
// terminal has room for it.
function post(fd, bytes, flow, stack = []) {
  for (let at = 0; at < bytes.length;) {
    let end = Math.min(at + PIECE, bytes.length);
    for (let back = 0; end < bytes.length && back < 3 && (bytes[end] & 0xc0) === 0x80; back++)
      end--;
    if ((bytes[end] & 0xc0) === 0x80)
      end = Math.min(at + PIECE, bytes.length);
    const piece = at === 0 && end === bytes.length ? bytes : bytes.slice(at, end);
    for (let now = Atomics.load(flow, 0); now > 0 && now + piece.length > UNSHOWN;
         now = Atomics.load(flow, 0)) {
      stopped(flow);
      Atomics.wait(flow, 0, now);
    }
    Atomics.add(flow, 0, piece.length);
    if (same(stack, posted)) {
      self.postMessage({ type: 'write', fd, bytes: piece }, [piece.buffer]);
    } else {
      self.postMessage({ type: 'write', fd, bytes: piece, frames: stack }, [piece.buffer]);
      posted = stack;
    }
    at = end;
  }
}

async function run(module, args, control, flow) {
  posted = null;
  const handshake = new Int32Array(control, 0, 2);
  const delivered = new Uint8Array(control, 8);
  let memory = null;
  let exports = null;
  const bytes = () => new Uint8Array(memory.buffer);
  const view = () => new DataView(memory.buffer);
  const buffers = (iovs, count) => {
    const found = [];
    for (let i = 0; i < count; i++)
      found.push([view().getUint32(iovs + 8 * i, true), view().getUint32(iovs + 8 * i + 4, true)]);
    return found;
  };
  const write = (fd, text) => post(fd, new TextEncoder().encode(text), flow);

  // exit(), and main's return: as emscripten's exitRuntime, then the status.
  const exit = (status, at = frames()) => {
    exports.__funcs_on_exit?.();
    exports.__stdio_exit?.();
    throw new ExitStatus(status, at);
  };

  const system = {
    fd_write(fd, iovs, count, written) {
      if (fd !== 1 && fd !== 2)
        return EBADF;
      const parts = buffers(iovs, count);
      const total = parts.reduce((sum, [, length]) => sum + length, 0);
      const out = new Uint8Array(total);
      let at = 0;
      for (const [pointer, length] of parts) {
        out.set(bytes().subarray(pointer, pointer + length), at);
        at += length;
      }
      post(fd, out, flow, frames());
      view().setUint32(written, total, true);
      return 0;
    },
    fd_read(fd, iovs, count, read) {
      if (fd !== 0)
        return EBADF;
      const parts = buffers(iovs, count);
      const room = parts.reduce((sum, [, length]) => sum + length, 0);
      let got = 0;
      if (room > 0) {
        Atomics.store(handshake, 0, 0);
        self.postMessage({ type: 'read', max: Math.min(room, delivered.length), frames: frames() });
        stopped(flow);
        Atomics.wait(handshake, 0, 0);
        stopped(flow);
        const length = handshake[1];
        for (const [pointer, size] of parts) {
          const n = Math.min(size, length - got);
          bytes().set(delivered.subarray(got, got + n), pointer);
          got += n;
          if (got === length)
            break;
        }
      }
      view().setUint32(read, got, true);
      return 0;
    },
    // A terminal cannot be sought; nothing else is open.
    fd_seek: () => ESPIPE,
    fd_close: () => 0,
    proc_exit(status) {
      throw new ExitStatus(status, frames());
    },
    exit,
    // The program runs with an empty environment.
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    environ_get: () => 0,
    emscripten_memcpy_big(destination, source, length) {
      bytes().copyWithin(destination, source, source + length);
    },
    // The memory has the fixed size it was linked with, as under node.
    emscripten_resize_heap() {
      write(2, 'Aborted(OOM)\n');
      throw new WebAssembly.RuntimeError('Aborted(OOM). Build with -s ASSERTIONS=1 for more info.');
    },
    setTempRet0() {},
  };

  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function' || !(name in system))
      throw new Error(`the module needs ${from}.${name}, which the page does not provide`);
    (imports[from] ??= {})[name] = system[name];
  }
  const instance = await WebAssembly.instantiate(module, imports);
  exports = instance.exports;
  memory = exports.memory;
  for (const needed of ['memory', 'main', 'stackAlloc', '__wasm_call_ctors'])
    if (!(needed in exports))
      throw new Error(`the module exports no ${needed}`);

  try {
    exports.__wasm_call_ctors();
    const argv = [args.program, ...args.arguments].map((arg) => {
      const encoded = new TextEncoder().encode(arg + '\0');
      const pointer = exports.stackAlloc(encoded.length);
      bytes().set(encoded, pointer);
      return pointer;
    });
    const table = exports.stackAlloc(4 * (argv.length + 1));
    argv.concat(0).forEach((pointer, i) => view().setUint32(table + 4 * i, pointer, true));
    exit(exports.main(argv.length, table), []);
  } catch (e) {
    if (e instanceof ExitStatus)
      return { status: e.status & 255, frames: e.frames };
    if (e instanceof WebAssembly.RuntimeError) {
      write(2, `exiting due to exception: ${e}\n`);
      return { status: 1, frames: trapped(e) };
    }
    throw e;
  }
}
