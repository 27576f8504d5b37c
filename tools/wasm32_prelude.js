// Linked before the code of every program of the wasm32 build (--pre-js),
// which node runs: what emscripten's start-up does otherwise than a native
// program's.

// The program's environment is node's own, as a native program's is that of
// whatever started it. Without this, getenv would see emscripten's fixed
// defaults (USER=web_user, HOME=/home/web_user and the like) and nothing
// that the caller set. ENV exists only in a program that reads its
// environment.
Module['preRun'] = [function () {
  if (typeof ENV == 'undefined')
    return;
  ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_'].forEach(function (name) {
    ENV[name] = undefined;
  });
  Object.assign(ENV, process.env);
}];

// emscripten makes its /dev/random as each program starts, from the
// crypto object where there is one: node's is made on first use, and made so
// at start-up it cost a tenth of a run. No program reads /dev/random; this
// one asks node's crypto module only when one does.
var crypto = {
  getRandomValues: function (array) {
    return require('crypto').randomFillSync(array);
  }
};
