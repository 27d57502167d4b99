#!/usr/bin/env python3
"""Wraps a ZIP archive as the installer's payload byte block.

    make-block.py ARCHIVE OUT_BLOCK

Refuses an archive that the installer cannot install whole (archive_rules.py):
the build stops with the entry and the reason.
"""
import struct
import sys
from pathlib import Path

import archive_rules


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    archive = Path(sys.argv[1])
    try:
        data = archive.read_bytes()
    except OSError as e:
        sys.exit(f"payload archive {archive}: {e.strerror}")
    try:
        archive_rules.check(data)
    except archive_rules.Refused as e:
        sys.exit(f"payload archive {archive} cannot be installed: {e}")
    if len(data) > 0xFFFFFFFF:
        sys.exit(f"payload archive {archive} is larger than a byte block can hold")
    Path(sys.argv[2]).write_bytes(struct.pack("<II", 1, len(data)) + data)


if __name__ == "__main__":
    main()
