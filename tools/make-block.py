#!/usr/bin/env python3
"""Wraps a ZIP archive as the installer's payload byte block.

    make-block.py ARCHIVE OUT_BLOCK

Refuses a file that is not a ZIP archive beginning with a local file header.
"""
import struct
import sys
from pathlib import Path


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    archive = Path(sys.argv[1])
    try:
        data = archive.read_bytes()
    except OSError as e:
        sys.exit(f"payload archive {archive}: {e.strerror}")
    if len(data) < 22 or data[:4] != b"PK\x03\x04":
        sys.exit(f"payload archive {archive} is not a ZIP archive that begins with a local file header (PK 3 4)")
    if data.rfind(b"PK\x05\x06") < 0:
        sys.exit(f"payload archive {archive} has no end-of-central-directory record: not a whole ZIP archive")
    if len(data) > 0xFFFFFFFF:
        sys.exit(f"payload archive {archive} is larger than a byte block can hold")
    Path(sys.argv[2]).write_bytes(struct.pack("<II", 1, len(data)) + data)


if __name__ == "__main__":
    main()
