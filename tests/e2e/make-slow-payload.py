#!/usr/bin/env python3
"""A payload block whose extraction takes a while (about 48 MB in 24 entries, and 1,500
small files between them: each file made costs more than its bytes), for the tests of
input that comes while the extraction runs. The last entry is "last.bin";
with "damaged", its local header names another file, so that the installation fails
at its end.

    make-slow-payload.py OUT_BLOCK [damaged]
"""
import random
import struct
import sys
import zipfile
from io import BytesIO
from pathlib import Path

rng = random.Random(7)
buffer = BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
    for i in range(24):
        name = "last.bin" if i == 23 else f"part{i:02}.bin"
        info = zipfile.ZipInfo(name, date_time=(2014, 2, 8, 18, 11, 24))
        z.writestr(info, rng.randbytes(2 * 1024 * 1024))
        if i < 15:
            for n in range(100):
                small = zipfile.ZipInfo(f"part{i:02}-{n:03}.dat", date_time=(2014, 2, 8, 18, 11, 24))
                z.writestr(small, rng.randbytes(64))
data = bytearray(buffer.getvalue())
if sys.argv[2:] == ["damaged"]:
    data[data.index(b"last.bin")] = ord("L")  # the local headers come first
Path(sys.argv[1]).write_bytes(struct.pack("<II", 1, len(data)) + bytes(data))
