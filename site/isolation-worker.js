// The site's service worker, for a host that does not send the headers of
// cross-origin isolation (isolation.js registers it only there). It passes
// every request for the site's own files to the network and gives the page
// the answer with
//   Cross-Origin-Opener-Policy: same-origin
//   Cross-Origin-Embedder-Policy: require-corp
//   Cross-Origin-Resource-Policy: same-origin
// added, which makes a page it serves cross-origin isolated, as a server
// that sends them would.
//
// Each answer is also kept in the cache of this build, and when the network
// gives none the cached one is served: once a page has been opened, the
// site works offline. Each page it serves also has it fetch the site's
// files it does not hold yet (SITE.files), so that every page works
// offline, not only those opened. The build writes SITE below: its identity
// (a hash of the site's files) names the cache, with the site's path, so that a new build is a new
// worker, which the browser installs in place of this one; its activation
// deletes the caches of the builds before it.

const SITE = { build: 'unbuilt', files: [] };

// The caches of this site are those of its scope: other sites of the same
// origin, under other paths, keep theirs.
const scope = new URL(self.registration.scope);
const SITE_CACHES = `console-drills ${scope.pathname} `;
const CACHE = SITE_CACHES + SITE.build;

// The first worker of the site takes over at once, its cache filled as
// pages are opened; a new build's worker first fills its cache, which the
// pages then need offline in place of the old one (a fill that fails, as
// when the network goes, leaves the old worker in place).
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    if (names.some((name) => name !== CACHE && name.startsWith(SITE_CACHES)))
      await fill(true);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== CACHE && name.startsWith(SITE_CACHES))
        await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(scope.href))
    return;
  event.respondWith(answer(event));
  if (request.mode === 'navigate')
    event.waitUntil(keepSite());
});

// The response with the headers of isolation added; one the page cannot
// read (an opaque one, a redirect a navigation follows itself) as it is.
function isolated(response) {
  if (response.type !== 'basic' && response.type !== 'default')
    return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, {
    status: response.status,
    statusText: response.statusText,
    headers,
  });
}

async function answer(event) {
  const request = event.request;
  let response;
  try {
    response = await fetch(request);
  } catch (e) {
    const kept = await caches.match(request, { cacheName: CACHE })
      ?? (request.mode === 'navigate'
        ? await caches.match(request, { cacheName: CACHE, ignoreSearch: true })
        : undefined);
    if (kept)
      return kept;
    throw e;
  }
  const served = isolated(response);
  if (served !== response && response.status === 200 && !response.headers.has('Content-Range')) {
    const copy = served.clone();
    event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
  }
  return served;
}

// Every file of the site into the cache, those it does not hold yet, one
// at a time, beside the page's own requests; one filling at a time.
let keeping = null;

function keepSite() {
  keeping ??= fill(false).catch(() => {}).finally(() => {
    keeping = null;
  });
  return keeping;
}

// Every file of the site that the cache does not hold yet, fetched into
// it; a file that cannot be fetched stops the fill, an error when all are
// needed, otherwise left for the next.
async function fill(all) {
  const cache = await caches.open(CACHE);
  for (const file of SITE.files) {
    const url = new URL(file, scope).href;
    if (await cache.match(url))
      continue;
    const response = await fetch(url, { cache: 'no-cache' });
    if (!response.ok) {
      if (all)
        throw new Error(`${file}: ${response.status}`);
      return;
    }
    await cache.put(url, isolated(response));
  }
}
