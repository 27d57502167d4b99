#!/usr/bin/env python3
"""Makes the resource section of a PE file start on a 4 KiB boundary in the file, by
a pad of zeros before it (less than 4 KiB; nothing else of the image moves but the
sections after it). Wine maps an image's section straight from the file only where
it lies page-aligned there; elsewhere it reads the section whole into memory at
start-up, and the resource section holds the payload. The file alignment of the
other sections stays as the linker made it. Fails, deleting FILE, when the section
cannot be aligned so (the image is signed, or a file offset outside the section
table points past the pad).

    pad-rsrc.py FILE            pads when needed, then checks
    pad-rsrc.py --shift N FILE  moves the section N bytes further (for the test)
"""
import struct
import sys
from pathlib import Path

PAGE = 4096


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    table = optional + optional_size
    return pe, optional, [table + 40 * i for i in range(count)]


def move_rsrc(data, by):
    """The file with the resource section `by` bytes further on."""
    pe, optional, headers = sections(data)
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    security = struct.unpack_from("<II", data, directories + 4 * 8)
    if security != (0, 0):
        raise ValueError("the image is signed; pad it before signing")
    symbols, = struct.unpack_from("<I", data, pe + 12)
    rsrc = next((h for h in headers if data[h:h + 8].rstrip(b"\0") == b".rsrc"), None)
    if rsrc is None:
        raise ValueError("no .rsrc section")
    start, = struct.unpack_from("<I", data, rsrc + 20)
    if symbols and symbols >= start:
        raise ValueError("a symbol table lies after .rsrc")
    for h in headers:
        raw, = struct.unpack_from("<I", data, h + 20)
        if raw >= start and raw != 0:
            struct.pack_into("<I", data, h + 20, raw + by)
    return data[:start] + b"\0" * by + data[start:], start + by


def rsrc_offset(data):
    _, _, headers = sections(data)
    for h in headers:
        if data[h:h + 8].rstrip(b"\0") == b".rsrc":
            return struct.unpack_from("<I", data, h + 20)[0]
    raise ValueError("no .rsrc section")


def main():
    args = sys.argv[1:]
    shift = None
    if args[:1] == ["--shift"]:
        shift, args = int(args[1]), args[2:]
    path = Path(args[0])
    data = bytearray(path.read_bytes())
    try:
        if shift is not None:
            data, _ = move_rsrc(data, shift)
        else:
            pad = -rsrc_offset(data) % PAGE
            if pad:
                data, _ = move_rsrc(data, pad)
            if rsrc_offset(data) % PAGE:
                raise ValueError(f"the resource section lies at {rsrc_offset(data):#x}")
    except ValueError as e:
        path.unlink(missing_ok=True)
        sys.exit(f"pad-rsrc: {path.name}: {e}")
    path.write_bytes(bytes(data))


if __name__ == "__main__":
    main()
