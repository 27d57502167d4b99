#!/usr/bin/env python3
"""Fails when the linker map of an installer shows the C++ exception machinery: the
installer is built without exceptions (app/NoThrow.cpp stands in for the library's
throw helpers), and one reference to a helper it does not cover brings the unwinder,
the personality routine and the demangler back, about 236 KB, without any error.

    check-no-exceptions.py MAP_FILE EXE

EXE is deleted when the check fails, so that the next build links it again.
"""
import re
import sys
from pathlib import Path

# Members of the C++ library's exception support (eh_throw.o, eh_personality.o ...)
# and of libgcc's unwinder.
PATTERN = re.compile(r"\((eh_[A-Za-z0-9_]+\.o)\)|libgcc_eh\.a\(([^)]+)\)")


def main():
    path = Path(sys.argv[1])
    members = set()
    for line in path.read_text(errors="replace").splitlines():
        for m in PATTERN.finditer(line):
            members.add(m.group(1) or "libgcc_eh.a(" + m.group(2) + ")")
    if members:
        Path(sys.argv[2]).unlink(missing_ok=True)
        sys.exit(f"check-no-exceptions: {path.stem} links the exception machinery back: "
                 f"{', '.join(sorted(members))}; a library throw helper that app/NoThrow.cpp "
                 "does not define is referenced (the map names who pulls it in)")


if __name__ == "__main__":
    main()
