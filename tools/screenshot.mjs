// The pictures of rpncalc's page that site/README.md shows,
// docs/rpncalc-page.png and, in a phone's window, docs/rpncalc-phone.png:
// the page in headless chromium, its README session typed in by a click.
//
//   WEB_SETTINGS=build/wasm32/web-settings.json node tools/screenshot.mjs docs/rpncalc-page.png
//   WEB_SETTINGS=build/wasm32/web-settings.json node tools/screenshot.mjs docs/rpncalc-phone.png 390x844
//
// The window is 1600x900 unless given as WIDTHxHEIGHT.
// The site must be built (cmake --build --preset wasm32 --target site). Every
// wait is bounded: a page that hangs ends this with an error, and no file.
import { STEP_MS, coloured, isolatedContext, launch, serve, settings, settled }
  from '../tests/web/helpers.mjs';

const [out, size = '1600x900', ...more] = process.argv.slice(2);
const [width, height] = /^\d+x\d+$/.test(size) ? size.split('x').map(Number) : [];
if (!out || !width || more.length) {
  console.error('usage: node tools/screenshot.mjs FILE.png [WIDTHxHEIGHT]');
  process.exit(2);
}
const [browser, server] = await Promise.all([launch(), serve(settings.site)]);
try {
  const { context } = await isolatedContext(browser, server);
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  await page.goto(`${server.url}rpncalc.html`);
  await settled(page);
  await page.click('button[data-session="0"]');
  const typed = await page.evaluate((limit) => Promise.race([
    window.drills.typing.then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), limit)),
  ]), STEP_MS);
  if (!typed)
    throw new Error(`the session was not typed within ${STEP_MS} ms`);
  await settled(page);
  // Its sources coloured, as the page shows them once it is idle.
  await coloured(page);
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  await server.close();
}
