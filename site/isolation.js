// The first script of every page: it makes the page cross-origin isolated
// where the host does not, and says so where that cannot be done.
//
// A program's page (its script element marked data-isolate) runs the
// program only when the page is cross-origin isolated (see program.js). A
// host that sends the headers of isolation makes it so, and nothing more is
// needed. On a host that does not, this script registers the site's service
// worker (isolation-worker.js, at the top of the site), which adds them to
// every file of the site it serves, and reloads the page once the worker
// controls it: the page comes back isolated. The reload happens once a tab
// (sessionStorage): a page that is still not isolated after it is not
// reloaded again. Other pages only register the worker, which then serves
// the pages opened next, and keeps the site's files for offline use.
//
// window.isolation resolves with why the page is not isolated (a reason
// below), or with null once it is; program.js waits for it, and says the
// reason to the reader. It never resolves while the page is reloading.

(function () {
  var script = document.currentScript;
  var needed = script.hasAttribute('data-isolate');
  var RELOADED = 'isolation-reloaded';
  var top = new URL('../', script.src);

  function settle(reason) {
    window.isolation = Promise.resolve(reason);
  }

  // sessionStorage, which a browser may refuse: then nothing is noted.
  function note(value) {
    try {
      if (value)
        sessionStorage.setItem(RELOADED, value);
      else
        sessionStorage.removeItem(RELOADED);
      return true;
    } catch (e) {
      return false;
    }
  }
  function noted() {
    try {
      return sessionStorage.getItem(RELOADED) !== null;
    } catch (e) {
      return true;      // a reload that could not be noted is not made
    }
  }

  if (window.crossOriginIsolated) {
    note(null);
    settle(null);
    // A page the worker serves has it look for a new build at once (a
    // browser does so on its own, but may take its time).
    if (navigator.serviceWorker && navigator.serviceWorker.controller) {
      navigator.serviceWorker.getRegistration(top.href).then(function (registration) {
        if (registration)
          return registration.update();
      }).catch(function () {});
    }
    return;
  }
  if (location.protocol === 'file:') {
    settle('file');
    if (needed)
      showFileProblem();
    return;
  }
  if (!window.isSecureContext || !('serviceWorker' in navigator)) {
    settle('no-worker');
    return;
  }
  var done;
  window.isolation = new Promise(function (resolve) { done = resolve; });
  var workers = navigator.serviceWorker;
  var controlled = workers.controller !== null;
  workers.register(new URL('isolation-worker.js', top).href, { scope: top.href })
    .then(active)
    .then(function () {
      if (!needed)
        return done('not-needed');
      if (controlled || noted() || !note('1')) {
        // The worker served this page, or the page was reloaded for it
        // already, and it is still not isolated: another reload would not
        // help. (Otherwise the reload is served by the worker, now active.)
        note(null);
        return done('worker-failed');
      }
      location.reload();
    })
    .catch(function () {
      done('no-worker');
    });

  // Resolves once a worker of the registration is active: the newest that
  // does not fail.
  function active(registration) {
    return new Promise(function (resolve, reject) {
      function watch(worker) {
        if (!worker)
          return reject(new Error('no worker'));
        if (worker.state === 'activated')
          return resolve();
        if (worker.state === 'redundant') {
          var next = registration.installing || registration.waiting || registration.active;
          return next === worker ? reject(new Error('no worker')) : watch(next);
        }
        worker.addEventListener('statechange', function () { watch(worker); }, { once: true });
      }
      if (!registration)
        return reject(new Error('no registration'));
      watch(registration.installing || registration.waiting || registration.active);
    });
  }

  // A page opened as a file runs no module script: program.js, which would
  // say why, never runs, and the browser reports only that it did not
  // load. This says why in its place, once the page is there and again once
  // its scripts have failed (which may write their own message).
  function showFileProblem() {
    var text = 'The program cannot run in a page opened as a file. Browsers run the'
      + ' program only in a page that a web server gives them, and only when that'
      + ' server keeps the page apart from other sites ("cross-origin isolated"),'
      + ' so that the terminal and the program can share what you type. Serve the'
      + ' site from a terminal in the workspace with ./run web, and open the'
      + ' address it prints (http://127.0.0.1:8000/).';
    function show() {
      var problem = document.getElementById('problem');
      if (!problem)
        return;
      problem.textContent = text;
      problem.hidden = false;
      document.getElementById('terminal').hidden = true;
      document.getElementById('status').textContent = 'cannot run';
    }
    document.addEventListener('DOMContentLoaded', show);
    window.addEventListener('load', show);
  }
})();
