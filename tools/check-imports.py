#!/usr/bin/env python3
"""Fails when a PE file imports a DLL that the system does not always take from its
own folder. The installer runs with administrator rights from folders that anybody
may write; a static import of any other DLL is looked for beside the executable
first, before the program's first line runs, and a planted copy would run.

    check-imports.py FILE

FILE is deleted when the check fails, so that the next build links it again.
"""
import struct
import sys
from pathlib import Path

# The known DLLs of every Windows from 7 to 11 (HKLM\\System\\CurrentControlSet\\
# Control\\Session Manager\\KnownDLLs), and ntdll, which is always the system's.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}


def imported_dlls(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    sections = []
    for i in range(sections_count):
        at = optional + optional_size + 40 * i
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, at + 8)
        sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(rva):
        for vaddr, size, rawptr in sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def name_at(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    names = []
    # The import directory (1) and the delay-load directory (13).
    for index, entry_size, name_field in ((1, 20, 12), (13, 32, 4)):
        rva, size = struct.unpack_from("<II", data, directories + 8 * index)
        if not rva:
            continue
        at = offset(rva)
        while True:
            entry = data[at:at + entry_size]
            if len(entry) < entry_size or entry == bytes(entry_size):
                break
            names.append(name_at(struct.unpack_from("<I", entry, name_field)[0]))
            at += entry_size
    return names


def main():
    path = Path(sys.argv[1])
    try:
        names = imported_dlls(path.read_bytes())
    except (ValueError, struct.error) as e:
        sys.exit(f"check-imports: {path}: {e}")
    outside = sorted({n for n in names if n.lower() not in KNOWN_DLLS}, key=str.lower)
    if outside:
        path.unlink(missing_ok=True)
        sys.exit(f"check-imports: {path.name} imports {', '.join(outside)}, which the system may "
                 "take from the executable's own folder; load it at run time from the system "
                 "folder (LoadSystemLibrary) instead")


if __name__ == "__main__":
    main()
