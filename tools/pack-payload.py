#!/usr/bin/env python3
"""Packs a browser folder into the installer's payload archive.

    pack-payload.py FOLDER OUT.zip

The archive is made with the installer's rules: names in GBK from the file system's
UTF-8 ones (without the UTF-8 flag), a folder entry before anything in it, every
file deflated at the best level, no extra fields, entries in a fixed order (byte
order of their names, a folder's entry before its contents). DOS times are each
file's modification time in the local time zone, or in the zone named by
PAYLOAD_TZ (for example Asia/Shanghai), rounded down to the even second; a time
before 1980 is clamped to 1980-01-01 00:00 and told. The same folder gives the same
bytes. A name that GBK cannot hold, two names that differ only in case, a link and
anything that is not a file or a folder are refused with their path. The archive is
written only when its bytes change, and checked with archive_rules.py.
"""
import os
import stat
import struct
import sys
import time
import zlib
from pathlib import Path

import archive_rules


class PackError(Exception):
    pass


def dos_time(mtime, path, notes):
    t = time.localtime(mtime)
    if t.tm_year < 1980:
        notes.append(f"{path}: modified before 1980, given 1980-01-01 00:00 (the earliest DOS time)")
        return (0 << 9) | (1 << 5) | 1, 0
    if t.tm_year > 2107:
        raise PackError(f"{path}: modified after 2107, which a DOS time cannot hold")
    return ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday, (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)


def gbk_name(relative):
    try:
        return relative.encode("gbk")
    except UnicodeEncodeError as e:
        raise PackError(f'{relative}: "{e.object[e.start:e.end]}" cannot be written in GBK, '
                        "the installer's code page; rename it") from None


def walk(folder):
    """(relative name with "/", path, is_folder) in the archive's order."""
    items, seen = [], {}

    def visit(directory, prefix):
        try:
            children = sorted(os.scandir(directory), key=lambda d: gbk_name(prefix + d.name))
        except OSError as e:
            raise PackError(f"{directory}: {e.strerror}") from None
        for child in children:
            relative = prefix + child.name
            key = relative.lower()
            if key in seen:
                raise PackError(f'{relative} and {seen[key]} differ only in case: Windows keeps one of them')
            seen[key] = relative
            mode = child.stat(follow_symlinks=False).st_mode
            if stat.S_ISLNK(mode):
                raise PackError(f"{relative}: a symbolic link; put the file itself in the folder")
            if stat.S_ISDIR(mode):
                items.append((relative + "/", Path(child.path), True))
                visit(child.path, relative + "/")
            elif stat.S_ISREG(mode):
                items.append((relative, Path(child.path), False))
            else:
                raise PackError(f"{relative}: neither a file nor a folder")

    visit(folder, "")
    return items


def pack(folder):
    """The archive's bytes, and the notes to tell the maker."""
    local, central, notes, count = bytearray(), bytearray(), [], 0
    for relative, path, is_folder in walk(folder):
        name = gbk_name(relative)
        info = path.stat()
        date, clock = dos_time(info.st_mtime, relative, notes)
        if is_folder:
            data, packed, method, attributes = b"", b"", 0, 0x10
        else:
            data = path.read_bytes()
            c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
            packed = c.compress(data) + c.flush()
            method, attributes = 8, 0x20
        crc = zlib.crc32(data)
        offset = len(local)
        if max(offset, len(data), len(packed)) > 0xFFFFFFFF - 1:
            raise PackError(f"{relative}: the archive would pass 4 GiB, which needs ZIP64 records")
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, clock, date, crc, len(packed),
                             len(data), len(name), 0) + name + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, clock, date, crc,
                               len(packed), len(data), len(name), 0, 0, 0, 0, attributes, offset) + name
        count += 1
    if count > 0xFFFF:
        raise PackError(f"{count} entries: more than an archive without ZIP64 records can list")
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(local), 0)
    return bytes(local + central + end), notes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, out = Path(sys.argv[1]), Path(sys.argv[2])
    if os.environ.get("PAYLOAD_TZ"):
        os.environ["TZ"] = os.environ["PAYLOAD_TZ"]
        time.tzset()
    if not folder.is_dir():
        sys.exit(f"pack-payload: {folder} is not a folder")
    try:
        data, notes = pack(folder)
        archive_rules.check(data)
    except PackError as e:
        sys.exit(f"pack-payload: {folder}: {e}")
    except archive_rules.Refused as e:
        sys.exit(f"pack-payload: {folder} cannot be installed: {e}")
    for note in notes:
        print(f"pack-payload: {note}", file=sys.stderr)
    if not out.exists() or out.read_bytes() != data:
        out.write_bytes(data)


if __name__ == "__main__":
    main()
