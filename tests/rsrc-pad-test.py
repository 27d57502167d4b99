#!/usr/bin/env python3
"""The build's pad before the resource section: an installer whose section lies off a
4 KiB boundary (moved 512 bytes on, as another linker layout would leave it) is padded
back onto one, with every section's bytes as they were, and the check fails on one
that is still off.

    rsrc-pad-test.py BUILD_DIR
"""
import runpy
import shutil
import subprocess
import sys
import tempfile
import types
from pathlib import Path

root = Path(__file__).resolve().parent.parent
tool = root / "tools" / "pad-rsrc.py"
# The tool's own functions, from its file (its name is not a module name).
pad = types.SimpleNamespace(**runpy.run_path(str(tool)))


def section_bytes(data):
    _, _, headers = pad.sections(data)
    out = {}
    for h in headers:
        name = data[h:h + 8].rstrip(b"\0")
        size, raw = int.from_bytes(data[h + 16:h + 20], "little"), int.from_bytes(data[h + 20:h + 24], "little")
        out[name] = data[raw:raw + size] if raw else b""
    return out


def main():
    built = Path(sys.argv[1]) / "setup_standin.exe"
    original = built.read_bytes()
    failures = []
    if pad.rsrc_offset(original) % 4096:
        failures.append(f"the built installer's .rsrc lies at {pad.rsrc_offset(original):#x}")
    with tempfile.TemporaryDirectory() as tmp:
        copy = Path(tmp) / "setup.exe"
        shutil.copy(built, copy)
        subprocess.run([sys.executable, tool, "--shift", "512", copy], check=True)
        moved = copy.read_bytes()
        if pad.rsrc_offset(moved) % 4096 == 0:
            failures.append("the shifted copy is still aligned; the test shows nothing")
        subprocess.run([sys.executable, tool, copy], check=True)
        padded = copy.read_bytes()
        if pad.rsrc_offset(padded) % 4096:
            failures.append(f"padded copy's .rsrc lies at {pad.rsrc_offset(padded):#x}")
        if len(padded) - len(original) >= 4096 + 512:
            failures.append(f"pad of {len(padded) - len(original) - 512} bytes")
        if section_bytes(padded) != section_bytes(original):
            failures.append("a section's bytes changed")
        # A check that cannot align the section fails and removes the file.
        signed = bytearray(moved)
        pe, optional, _ = pad.sections(signed)
        signed[optional + 96 + 32:optional + 96 + 40] = (1000).to_bytes(4, "little") * 2
        copy.write_bytes(bytes(signed))
        run = subprocess.run([sys.executable, tool, copy], capture_output=True, text=True)
        if run.returncode == 0 or copy.exists():
            failures.append("a signed image was padded, or kept after the refusal")
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
