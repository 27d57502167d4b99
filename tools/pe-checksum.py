#!/usr/bin/env python3
"""Writes the image checksum of a PE file into its optional header, as the linker of
the platform's own tools does (MinGW's leaves it 0); every step that changes the
executable afterwards (signing) writes it again.

    pe-checksum.py FILE
"""
import struct
import sys
from pathlib import Path


def checksum_offset(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"pe-checksum: {sys.argv[1]} is not a PE file")
    return pe + 4 + 20 + 64  # signature, file header, then the field in the optional header


def image_checksum(data, at):
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for i in range(0, len(padded), 2):
        if at <= i < at + 4:
            continue
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    path = Path(sys.argv[1])
    data = bytearray(path.read_bytes())
    at = checksum_offset(data)
    struct.pack_into("<I", data, at, image_checksum(bytes(data), at))
    path.write_bytes(data)


if __name__ == "__main__":
    main()
