#!/usr/bin/env python3
"""Writes the site of a wasm32 build as one archive, to put on any host.

    site_archive.py SITE ARCHIVE

ARCHIVE (a .tar.gz) holds every file of the directory SITE under one
directory named as ARCHIVE without ".tar.gz", and nothing else. The same
site gives the same bytes: the names in sorted order, every file with mode
0644 (every directory 0755), owner 0, no owner name, and the time 0.

Run by the target "site-archive" of a wasm32 build (cmake/Site.cmake).
"""

import gzip
import io
import os
import sys
import tarfile

SUFFIX = ".tar.gz"


def entry(name, size=0, directory=False):
    info = tarfile.TarInfo(name)
    info.size = size
    info.mtime = 0
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.type = tarfile.DIRTYPE if directory else tarfile.REGTYPE
    info.mode = 0o755 if directory else 0o644
    return info


def site_files(site):
    """The files and directories of site, relative to it, in sorted order."""
    found = []
    for directory, subdirectories, names in os.walk(site):
        relative = os.path.relpath(directory, site)
        for name in subdirectories + names:
            path = os.path.normpath(os.path.join(relative, name)).replace(os.sep, "/")
            found.append((path, name in subdirectories))
    return sorted(found)


def write_archive(site, archive):
    top = os.path.basename(archive)
    if not top.endswith(SUFFIX) or top == SUFFIX:
        raise ValueError(f"{archive}: not a name ending in {SUFFIX}")
    top = top[:-len(SUFFIX)]
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.PAX_FORMAT) as tar:
        tar.addfile(entry(top, directory=True))
        for path, directory in site_files(site):
            if directory:
                tar.addfile(entry(f"{top}/{path}", directory=True))
                continue
            with open(os.path.join(site, path), "rb") as f:
                content = f.read()
            tar.addfile(entry(f"{top}/{path}", len(content)), io.BytesIO(content))
    partial = archive + ".partial"
    with open(partial, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0) as packed:
            packed.write(data.getvalue())
    os.replace(partial, archive)


def main(argv):
    if len(argv) != 2:
        print("usage: site_archive.py SITE ARCHIVE", file=sys.stderr)
        return 2
    site, archive = argv
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"site_archive.py: {site}: no index.html: not a site (build the target site)",
              file=sys.stderr)
        return 1
    try:
        write_archive(site, archive)
    except ValueError as e:
        print(f"site_archive.py: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"site_archive.py: {e.filename or ''}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
