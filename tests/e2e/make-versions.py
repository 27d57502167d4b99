#!/usr/bin/env python3
"""Two versions of the stand-in browser, for the update tests:

    make-versions.py BROWSER_DIR OUT_DIR

OUT_DIR/a and OUT_DIR/b hold the stand-in browser's six files and, besides them:
a file that B changes (changed.txt), one that B drops (dropped.txt), a folder that B
drops (plugins/), a folder that both keep (data/), and in B a file that A lacks
(added.txt) and a large one (resources/big.pak, 4 MiB that do not compress), so that
a drive with room for A and the installer's margin has none for B.
"""
import os
import random
import shutil
import sys
from pathlib import Path

# 2021-03-04 05:06:08 UTC: an even second, so the DOS time holds it exactly.
MTIME = 1_614_834_368


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    os.utime(path, (MTIME, MTIME))


def version(browser, out, files):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    for exe in sorted(browser.iterdir()):
        if exe.suffix in (".exe", ".dll"):
            write(out / exe.name, exe.read_bytes())
    for name, data in files.items():
        write(out / name, data)
    for path in sorted(out.rglob("*"), reverse=True):
        if path.is_dir():
            os.utime(path, (MTIME, MTIME))


def main():
    browser, out = Path(sys.argv[1]), Path(sys.argv[2])
    rng = random.Random(29)
    version(browser, out / "a", {
        "changed.txt": b"version A\r\n",
        "dropped.txt": b"only in version A\r\n",
        "plugins/old.dat": rng.randbytes(3000),
        "data/keep.txt": b"kept by both versions\r\n",
    })
    version(browser, out / "b", {
        "changed.txt": b"version B, changed\r\n",
        "added.txt": b"new in version B\r\n",
        "data/keep.txt": b"kept by both versions\r\n",
        "resources/big.pak": rng.randbytes(4 << 20),
    })


if __name__ == "__main__":
    main()
