// The site's archive (tools/site_archive.py, the target site-archive):
// every file of the site under one directory, and nothing else, the same
// bytes for the same site however its files were written. A copy of the
// site, its files made anew (other times), gives the very same archive.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { settings } from './helpers.mjs';

const TOP = 'console-drills-site-1.0.0';

function archive(site, into) {
  const [python, ...options] = settings.python;
  const file = join(into, `${TOP}.tar.gz`);
  execFileSync(python, [...options, join(settings.root, 'tools', 'site_archive.py'), site, file]);
  return file;
}

test('the site\'s archive holds its files alone, the same bytes from a copy', (t) => {
  const work = mkdtempSync(join(tmpdir(), 'site-archive-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const copy = join(work, 'copy');
  cpSync(settings.site, copy, { recursive: true });
  const made = archive(settings.site, work);
  const again = archive(copy, copy);
  assert.ok(readFileSync(made).equals(readFileSync(again)), 'the copy\'s archive differs');

  const site = readdirSync(settings.site, { recursive: true, withFileTypes: true })
    .map((entry) => {
      const path = join(entry.parentPath ?? entry.path, entry.name).slice(settings.site.length + 1);
      return `${TOP}/${path}${entry.isDirectory() ? '/' : ''}`;
    });
  const listed = execFileSync('tar', ['-tzvf', made], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(listed.map((line) => line.split(/\s+/).slice(5).join(' ')),
                   [`${TOP}/`, ...site.sort()]);
  // Every entry with the same owner, mode and time.
  for (const line of listed) {
    const [mode, owner, , date] = line.split(/\s+/);
    assert.match(mode, /^(-rw-r--r--|drwxr-xr-x)$/, line);
    assert.equal(owner, '0/0', line);
    assert.equal(date, '1970-01-01', line);
  }
  // A file's bytes as the site's.
  const index = execFileSync('tar', ['-xzOf', made, `${TOP}/index.html`]);
  assert.ok(index.equals(readFileSync(join(settings.site, 'index.html'))));
});
