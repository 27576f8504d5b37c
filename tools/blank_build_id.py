#!/usr/bin/env python3
"""blank_build_id.py LIBRARY COPY: copy a shared library, its build ID blanked.

valgrind finds a library's separate debugging information by its build ID
(under /usr/lib/debug/.build-id/). A copy whose build ID is all zeros is the
same code with no debugging information to be found, so valgrind reads its
symbol table alone (cmake/Memcheck.cmake says why that is wanted).

The build ID is the descriptor of the ELF note named "GNU" of type
NT_GNU_BUILD_ID, 20 bytes (the SHA-1 that ld computes by default), in the
byte order of x86-64. A library with no such note is copied as it is; one
with more than one is refused (status 1).
"""

import os
import sys

NT_GNU_BUILD_ID = 3
SIZE = 20


def blank(data):
    """data with the build ID's bytes zeroed (data itself where it has
    none); a ValueError where it has more than one."""
    # A note: name size, descriptor size and type, 4 bytes each, then the
    # name "GNU\0", then the descriptor.
    header = b"".join(n.to_bytes(4, "little") for n in (4, SIZE, NT_GNU_BUILD_ID)) + b"GNU\0"
    found = []
    at = data.find(header)
    while at >= 0:
        found.append(at + len(header))
        at = data.find(header, at + 1)
    if not found:
        return data
    if len(found) > 1:
        raise ValueError(f"{len(found)} build ID notes, where one was expected")
    start = found[0]
    return data[:start] + bytes(SIZE) + data[start + SIZE:]


def main(argv):
    if len(argv) != 2:
        print("usage: blank_build_id.py LIBRARY COPY", file=sys.stderr)
        return 2
    library, copy = argv
    try:
        with open(library, "rb") as f:
            data = f.read()
        blanked = blank(data)
        os.makedirs(os.path.dirname(os.path.abspath(copy)), exist_ok=True)
        with open(copy, "wb") as f:
            f.write(blanked)
    except (OSError, ValueError) as e:
        print(f"blank_build_id.py: {library}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
