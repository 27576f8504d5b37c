// A program's page, its first script (a classic one, run as the head is
// read; its element's data-module names the program's module). It starts
// what takes longest, the program's worker and the fetch and compiling of
// its module, while the rest of the page loads: program.js takes both from
// window.early. And it says why the program cannot run, in place of its
// terminal, when program.js or a module it imports does not load, or fails
// while the page is still starting.

function showProblem(message) {
  var problem = document.getElementById('problem');
  problem.textContent = message;
  problem.hidden = false;
  document.getElementById('terminal').hidden = true;
  document.getElementById('status').textContent = 'cannot run';
}

// A worker whose script does not load says so as soon as a run is given it.
function startWorker() {
  var worker = new Worker('assets/worker.js', { type: 'module' });
  worker.addEventListener('error', function (event) {
    event.preventDefault();
    worker.broken = event.message || 'worker.js did not load';
    if (worker.onbroken)
      worker.onbroken();
  });
  return worker;
}

// Whether the page has not got past "starting": no run begun, no problem
// shown yet.
function stillStarting() {
  var status = document.getElementById('status');
  return status !== null && status.textContent === 'starting'
    && !(window.drills && window.drills.problem);
}

// A script that does not load fires an error at its element, which reaches
// the window only on the way down.
window.addEventListener('error', function (event) {
  var element = event.target;
  if (element instanceof HTMLScriptElement && element.type === 'module' && stillStarting())
    showProblem('This page cannot run the program: its script assets/program.js, or a'
                + ' module it imports, did not load.');
}, true);

// An exception thrown while the page's scripts run their first part.
window.addEventListener('error', function (event) {
  if (event.target === window && stillStarting())
    showProblem('This page cannot run the program: one of its scripts failed while the'
                + ' page was starting (' + (event.message || 'an error without a message')
                + ').');
});

var early = { worker: startWorker(), module: fetch(document.currentScript.dataset.module) };
early.compiled = early.module.then(function (response) {
  return response.ok ? response.arrayBuffer().then(WebAssembly.compile) : null;
});
early.compiled.catch(function () {});
