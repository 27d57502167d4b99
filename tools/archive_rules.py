"""The installer's rules for its payload archive, checked when the installer is built.

The extraction refuses, or fails half-way on, archives that other tools accept; a
maker's archive is therefore checked here with the same rules before it is embedded,
and the build stops with the entry and the reason. Entry names follow the
extraction's own name rules (tests/entry-names.tsv is the table of cases that both
are tested against).
"""
import struct
import zlib

# The folder a user installs into when they keep the default.
DEFAULT_TARGET = b"C:\\Program Files\\OrvikBrowser"
MAX_PATH_BYTES = 259
# Device names in any folder; CONIN$ and CONOUT$ are the console to Win32 callers.
RESERVED = {b"CON", b"PRN", b"AUX", b"NUL", b"CONIN$", b"CONOUT$"}
# The file the desktop shortcut starts: it must lie at the archive's root.
BROWSER = b"OrvikBrowser.exe"


class Refused(Exception):
    """The archive cannot be installed; str() names the entry and the reason."""


def characters(name):
    """The characters of a GBK name: a lead byte 0x81..0xFE takes the next byte."""
    i = 0
    while i < len(name):
        step = 2 if 0x81 <= name[i] <= 0xFE and i + 1 < len(name) else 1
        yield name[i:i + step]
        i += step


def _reserved(component):
    base = component.split(b".")[0].rstrip(b" ").upper()
    if base in RESERVED:
        return True
    # COM0-9 and LPT0-9; the superscript digits Windows also reserves there have no
    # GBK form, so no name read as GBK holds them.
    return len(base) == 4 and base[:3] in (b"COM", b"LPT") and b"0"[0] <= base[3] <= b"9"[0]


def components(name):
    """The name's components as the extraction forms them, or None when it refuses
    the name: a colon, a ".." component, a component that trailing dots and spaces
    would empty or make "..", a reserved device name, no component at all."""
    if b":" in name:
        return None
    parts, part = [], b""
    for ch in list(characters(name)) + [b"/"]:
        if ch not in (b"/", b"\\"):
            part += ch
            continue
        if part == b"..":
            return None
        if part not in (b"", b"."):
            trimmed = part.rstrip(b". ")
            if trimmed in (b"", b"..") or _reserved(trimmed):
                return None
            parts.append((trimmed, part))
        part = b""
    return parts or None


def output_path(target, name):
    """The output path of `name` below `target` (bytes), or None: OutputPathOf."""
    parts = components(name)
    if parts is None:
        return None
    out = target if list(characters(target))[-1:] == [b"\\"] else target + b"\\"
    out += b"\\".join(trimmed for trimmed, _ in parts)
    return out if len(out) <= MAX_PATH_BYTES else None


def _end_record(data):
    """(entries, offset, size) of the central directory, found as the extraction finds it."""
    reach = data[max(0, len(data) - 0xFFFF):]
    base = len(data) - len(reach)
    at = reach.rfind(b"PK\x06\x07")
    if base + at > 0 and at >= 0 and base + at + 20 <= len(data):
        disk, where, disks = struct.unpack_from("<IQI", data, base + at + 4)
        if disk == 0 and disks == 1 and data[where:where + 4] == b"PK\x06\x06" and where + 56 <= len(data):
            on_disk, entries, size, offset = struct.unpack_from("<QQQQ", data, where + 24)
            if on_disk != entries:
                raise Refused("the ZIP64 end record's two entry counts differ")
            return entries, offset, size
    at = reach.rfind(b"PK\x05\x06")
    if at < 0 or base + at == 0 or base + at + 22 > len(data):
        raise Refused("no end record of the central directory: the listing cannot be read")
    on_disk, entries, size, offset = struct.unpack_from("<HHII", data, base + at + 8)
    if on_disk != entries:
        raise Refused("the end record's two entry counts differ")
    return entries, offset, size


def _is_folder(attributes):
    return bool(attributes & 0x10 or attributes & 0x40000000)


def _decodes(name, encoding):
    try:
        name.decode(encoding)
        return True
    except UnicodeDecodeError:
        return False


def readable(name, utf8=False):
    """The name as a person can read it: as GBK when it is GBK, as UTF-8 when it is
    UTF-8 (flagged so, or valid UTF-8 and not GBK), with escaped bytes otherwise."""
    if not utf8 and _decodes(name, "gbk"):
        return name.decode("gbk")
    if _decodes(name, "utf-8"):
        return name.decode("utf-8")
    return name.decode("ascii", "backslashreplace")


def _descriptor_agrees(data, at, crc, csize, usize):
    """A data descriptor at `at` (its signature optional, its sizes 4 or 8 bytes)
    that says what the central record says."""
    for sig in (4, 0):
        if sig and data[at:at + 4] != b"PK\x07\x08":
            continue
        d = data[at + sig:at + sig + 20]
        if len(d) >= 12 and struct.unpack_from("<III", d) == (crc, csize, usize):
            return True
        if len(d) >= 20 and struct.unpack_from("<IQQ", d) == (crc, csize, usize):
            return True
    return False


def check(data):
    """Checks a whole archive (bytes); raises Refused, returns the entry names."""
    if data[:4] != b"PK\x03\x04":
        raise Refused("it is not a ZIP archive that begins with a local file header (PK 3 4)")
    entries, offset, size = _end_record(data)
    end = offset + size
    if end > len(data):
        raise Refused("the central directory lies past the end of the file: the listing cannot be read")
    pos, names, folders, data_starts = offset, [], set(), set()
    unflagged, keys = [], []
    for i in range(entries):
        if pos + 46 > end or data[pos:pos + 4] != b"PK\x01\x02":
            raise Refused(f"the end record states {entries} entries, but the listing holds {i}")
        (flags, method, crc, csize, usize, nlen, xlen, clen, attributes, local) = struct.unpack_from(
            "<4xHH4xIIIHHH4xII", data, pos + 4)
        name = data[pos + 46:pos + 46 + nlen]
        pos += 46 + nlen + xlen + clen
        if pos > end:
            raise Refused(f"the listing is cut in the record of entry {i + 1}")
        shown = readable(name, bool(flags & 0x800))

        def refuse(reason):
            raise Refused(f'entry "{shown}": {reason}')

        if b"\0" in name:
            refuse("its name holds a NUL byte")
        if flags & 0x800 and any(b > 127 for b in name):
            refuse("its name is flagged UTF-8, but the installer reads names as GBK: store GBK names")
        if not flags & 0x800 and any(b > 127 for b in name):
            unflagged.append(name)
        if method not in (0, 8):
            refuse(f"compression method {method}; only stored (0) and deflated (8) can be installed")
        if flags & 1:
            refuse("it is encrypted")
        parts = components(name)
        folder = _is_folder(attributes)
        if parts is None and not (folder and all(c in (b"", b".") for c in name.replace(b"\\", b"/").split(b"/"))):
            refuse('its name is refused by the installer (a ".." component, a colon, a device name, or no name)')
        parts = parts or []
        if any(trimmed != raw for trimmed, raw in parts):
            refuse("a component ends in a dot or a space, which Windows drops")
        if len(name) > MAX_PATH_BYTES or (parts and output_path(DEFAULT_TARGET, name) is None):
            refuse(f"its name is too long (more than {MAX_PATH_BYTES} bytes with the default folder)")
        key = tuple(trimmed.lower() for trimmed, _ in parts)
        if folder and usize:
            refuse(f"it is marked as a folder but carries {usize} bytes of data, which would be lost")
        if folder:
            for n in range(1, len(key) + 1):
                folders.add(key[:n])
        elif len(key) > 1 and key[:-1] not in folders:
            refuse("it lies in a folder that no earlier folder entry creates; "
                   "make the archive with folder entries (Info-ZIP zip -r, without -D)")
        if local in data_starts:
            refuse("it shares its data with an earlier entry (two records point at one local header)")
        data_starts.add(local)
        if data[local:local + 4] != b"PK\x03\x04" or local + 30 > len(data):
            refuse("its local header is missing or damaged")
        lmethod, lnlen, lxlen = struct.unpack_from("<8xH16xHH", data, local)
        if lmethod != method or data[local + 30:local + 30 + lnlen] != name:
            refuse("its local header does not match its record in the listing")
        start = local + 30 + lnlen + lxlen
        packed = data[start:start + csize]
        if len(packed) != csize:
            refuse("its data runs past the end of the file")
        if method == 8:
            z = zlib.decompressobj(-15)
            try:
                body = z.decompress(packed, usize + 1)
            except zlib.error as e:
                refuse(f"its data cannot be inflated ({e})")
            if not z.eof:
                refuse("its deflated data does not end where its sizes say")
        else:
            body = packed
        if len(body) != usize:
            refuse(f"its data is {len(body)} bytes, its record says {usize}")
        if zlib.crc32(body) != crc:
            refuse("the CRC-32 of its data does not match")
        if flags & 8 and not _descriptor_agrees(data, start + csize, crc, csize, usize):
            refuse("its data descriptor does not agree with its record in the listing "
                   "(the bytes the listing claims hide something else)")
        names.append(name)
        keys.append(key)
    if pos != end:
        raise Refused(f"the end record states {entries} entries, but the listing holds more "
                      "(a count that wrapped: write the archive with ZIP64 records)")
    _check_name_encoding(unflagged)
    if (BROWSER.lower(),) not in keys:
        inside = [n for n, k in zip(names, keys) if k and k[-1] == BROWSER.lower()]
        where = f' (it lies at "{readable(inside[0])}": pack the folder\'s contents, not the folder)' if inside else ""
        raise Refused(f"the archive has no {BROWSER.decode()} at its root, which the shortcut starts{where}")
    return names


def _check_name_encoding(unflagged):
    """Unflagged names are read as GBK. Whether a maker's tool wrote UTF-8 without
    the flag (Info-ZIP's zip on Linux) is decided for the archive, not per name:
    many short GBK names are valid UTF-8 too, and some UTF-8 names valid GBK."""
    not_gbk = [n for n in unflagged if not _decodes(n, "gbk")]
    if not not_gbk:
        return
    if all(_decodes(n, "utf-8") for n in unflagged):
        raise Refused(f'UTF-8 names without the flag: "{readable(not_gbk[0], True)}" and '
                      f"{len(unflagged) - 1} more names; the installer reads them as GBK. Store GBK names "
                      "(make PAYLOAD=DIR packs a folder so; see the README)")
    raise Refused(f'entry "{readable(not_gbk[0])}": its name is not valid GBK')
