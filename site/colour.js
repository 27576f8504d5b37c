// The sources of a page coloured by their syntax, with highlight.js (its ES
// modules, the core and its C++, in assets/highlight/). tools/site.py
// writes each source's <code data-path> as a span for each line, <span
// class="line" data-line="N">, with the newline after it; colouring keeps
// every line's span, and puts its colours inside it: a comment or a string
// that goes on over lines is a span on each line. The code's text stays the
// file's: a line whose coloured text would differ from it by a character
// stays as it is.
//
// None of it delays the program: the highlighter is imported once the
// program waits for its first input, or has ended (settled(), given by the
// page), or after IMPORT_AFTER_MS at the latest, and each source is
// coloured when the page is idle. colourSources() resolves once all are,
// to the count of sources coloured (none where the highlighter did not
// load).

const IMPORT_AFTER_MS = 2000;
const IDLE_WITHIN_MS = 500;

export function colourSources(settled) {
  const codes = [...document.querySelectorAll('code[data-path]')];
  if (!codes.length)
    return Promise.resolve(0);
  const later = new Promise((resolve) => setTimeout(resolve, IMPORT_AFTER_MS));
  return Promise.race([settled(), later])
    .then(() => Promise.all([import('./highlight/core.min.js'),
                             import('./highlight/cpp.min.js')]))
    .then(async ([{ default: hljs }, { default: cpp }]) => {
      hljs.registerLanguage('cpp', cpp);
      // The grammar compiled first, in an idle time of its own: it takes
      // about as long as colouring a long source.
      await idle();
      hljs.highlight('', { language: 'cpp' });
      let coloured = 0;
      for (const code of codes) {
        await idle();
        if (colour(hljs, code))
          coloured++;
      }
      return coloured;
    })
    .catch(() => 0);   // no highlighter: the sources stay as they are, plain
}

function idle() {
  return new Promise((resolve) => {
    if (window.requestIdleCallback)
      requestIdleCallback(resolve, { timeout: IDLE_WITHIN_MS });
    else
      setTimeout(resolve, 0);
  });
}

// Colours one source: true once its lines are coloured.
function colour(hljs, code) {
  const spans = code.querySelectorAll(':scope > .line');
  const text = code.textContent;
  let lines;
  try {
    lines = byLine(hljs.highlight(text, { language: 'cpp', ignoreIllegals: true }).value);
  } catch {
    return false;
  }
  if (text.endsWith('\n'))
    lines.pop();     // what follows the last newline: nothing
  if (lines.length !== spans.length)
    return false;
  spans.forEach((span, i) => {
    if (lines[i].textContent === span.textContent)
      span.replaceChildren(lines[i]);
  });
  return true;
}

// The highlighter's HTML for a whole text, as a fragment for each of its
// lines: each span of it open at a newline is closed there and opened again
// on the next line, where it goes on. The nodes are made here, each span
// with the class the highlighter gave it and each text as text: the HTML is
// parsed in a template, whose content is never rendered nor run, and only
// read.
function byLine(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  const lines = [];
  // The spans open where the walk is, outermost first: each one's class,
  // and its element on the line now, made once some text goes into it.
  const open = [];
  let line = null;
  const newLine = () => {
    line = document.createDocumentFragment();
    lines.push(line);
    for (const span of open)
      span.element = null;
  };
  const addText = (data) => {
    let into = line;
    for (const span of open) {
      if (!span.element) {
        span.element = document.createElement('span');
        span.element.className = span.className;
        into.append(span.element);
      }
      into = span.element;
    }
    into.append(document.createTextNode(data));
  };
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        child.data.split('\n').forEach((part, i) => {
          if (i > 0)
            newLine();
          if (part)
            addText(part);
        });
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        open.push({ className: child.className, element: null });
        walk(child);
        open.pop();
      }
    }
  };
  newLine();
  walk(template.content);
  return lines;
}
