#!/usr/bin/env python3
"""A payload block whose archive the installer must refuse part-way: the local
header of OrvikBrowser.exe names another file than its central record.

    damage-payload.py PAYLOAD_ZIP OUT_BLOCK
"""
import struct
import sys
from pathlib import Path

data = bytearray(Path(sys.argv[1]).read_bytes())
at = data.index(b"OrvikBrowser.exe")  # the local headers come first
data[at] = ord("o")
Path(sys.argv[2]).write_bytes(struct.pack("<II", 1, len(data)) + data)
