#!/usr/bin/env python3
"""A payload block whose archive the installer must refuse part-way: the local
header of an entry (OrvikBrowser.exe unless named) names another file than its
central record.

    damage-payload.py PAYLOAD_ZIP OUT_BLOCK [ENTRY]
"""
import struct
import sys
from pathlib import Path

name = sys.argv[3] if len(sys.argv) > 3 else "OrvikBrowser.exe"
data = bytearray(Path(sys.argv[1]).read_bytes())
at = data.index(name.encode())  # the local headers come first
data[at] = ord(name[0].swapcase())
Path(sys.argv[2]).write_bytes(struct.pack("<II", 1, len(data)) + data)
