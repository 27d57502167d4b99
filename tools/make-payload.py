#!/usr/bin/env python3
"""Builds the installer's payload archive from the stand-in browser's files.

    make-payload.py OUT_DIR NET GFX DOM BROWSER CORE CODEC

Each input is padded to its size in the table below; the padding (pseudo-random
bytes, then zeros) is tuned so that every entry deflates to its target size and
the whole archive is exactly 1,020,876 bytes. The same inputs give the same
bytes. Writes OUT_DIR/payload.zip (the archive) and OUT_DIR/payload.block (the
byte block: 32-bit little-endian 1, 32-bit little-endian N, then the archive).
"""
import random
import struct
import sys
import zlib
from pathlib import Path

import archive_rules

# name, uncompressed size, compressed size, DOS time (h, m, s)
ENTRIES = [
    ("ovnet.dll", 176_128, 84_608, (18, 11, 24)),
    ("ovgfx.dll", 217_088, 106_040, (18, 11, 24)),
    ("ovdom.dll", 208_896, 91_948, (18, 11, 24)),
    ("OrvikBrowser.exe", 851_040, 220_938, (18, 14, 46)),
    ("ovcore.dll", 1_089_536, 502_281, (18, 11, 24)),
    ("ovcodec.dll", 36_864, 14_239, (18, 11, 24)),
]
DATE = (2014, 2, 8)


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


def padded(content, size, random_len, seed):
    rnd = random.Random(seed).randbytes(random_len)
    return content + rnd + bytes(size - len(content) - random_len)


def tune(content, size, target, seed):
    """The padded content whose deflated form is exactly `target` bytes."""
    room = size - len(content)
    if room < 0:
        sys.exit(f"input of {len(content)} bytes is larger than its entry size {size}")
    lo, hi = 0, room
    while lo < hi:  # the smallest random length that reaches the target
        mid = (lo + hi) // 2
        if len(deflate(padded(content, size, mid, seed))) < target:
            lo = mid + 1
        else:
            hi = mid
    for r in sorted(range(max(0, lo - 64), min(room, lo + 64) + 1), key=lambda r: abs(r - lo)):
        data = padded(content, size, r, seed)
        packed = deflate(data)
        if len(packed) == target:
            return data, packed
    return None


def dos_time(h, m, s):
    return (h << 11) | (m << 5) | (s // 2)


def dos_date(y, mo, d):
    return ((y - 1980) << 9) | (mo << 5) | d


def filetime(y, mo, d, h, mi, s):
    import datetime
    t = datetime.datetime(y, mo, d, h, mi, s) - datetime.datetime(1601, 1, 1)
    return (t.days * 86400 + t.seconds) * 10_000_000


def build(inputs):
    local, central = bytearray(), bytearray()
    for (name, size, target, hms), path in zip(ENTRIES, inputs):
        content = Path(path).read_bytes()
        found = None
        for seed in range(1, 40):
            found = tune(content, size, target, f"{name}:{seed}")
            if found:
                break
        if not found:
            sys.exit(f"no padding of {name} deflates to {target} bytes")
        data, packed = found
        crc = zlib.crc32(data)
        t, d = dos_time(*hms), dos_date(*DATE)
        ft = filetime(*DATE, *hms)
        nbytes = name.encode("ascii")
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, t, d, crc, len(packed), size, len(nbytes), 0)
        local += nbytes + packed
        # NTFS extra field: reserved, then tag 1 with the three file times.
        ntfs = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 0x0001, 24, ft, ft, ft)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x001F, 20, 0, 8, t, d, crc, len(packed), size,
                               len(nbytes), len(ntfs), 0, 0, 0, 0x00002020, offset)
        central += nbytes + ntfs
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(ENTRIES), len(ENTRIES), len(central), len(local), 0)
    return bytes(local + central + end)


def main():
    if len(sys.argv) != 2 + len(ENTRIES):
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    archive = build(sys.argv[2:])
    # Its size against the plan is a test of its own (tests/archive-rules-test.py).
    try:
        archive_rules.check(archive)
    except archive_rules.Refused as e:
        sys.exit(f"make-payload: the stand-in archive cannot be installed: {e}")
    out.mkdir(parents=True, exist_ok=True)
    (out / "payload.zip").write_bytes(archive)
    (out / "payload.block").write_bytes(struct.pack("<II", 1, len(archive)) + archive)


if __name__ == "__main__":
    main()
