// A script of the site (site/FILE), imported under node as the browser
// imports it. The site's scripts are modules of the browser, which node
// would read as CommonJS from their directory: the file is imported as it
// is, copied to a name that says it is a module.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function importSiteModule(file) {
  const copy = mkdtempSync(join(tmpdir(), 'site-module-'));
  try {
    const named = join(copy, file.replace(/\.js$/, '.mjs'));
    copyFileSync(new URL(`../../site/${file}`, import.meta.url), named);
    return await import(pathToFileURL(named).href);
  } finally {
    rmSync(copy, { recursive: true });
  }
}
