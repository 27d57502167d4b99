#!/usr/bin/env python3
"""Browser folders for the tests, made on disk with fixed contents and times:

    make-test-trees.py chinese OUT_DIR   a few files and folders with Chinese names, an
                                         empty file and an empty folder
    make-test-trees.py many OUT_DIR      3,000 small files in 30 folders, and the browser

The build packs each with tools/pack-payload.py, as make PAYLOAD=DIR does.
"""
import os
import random
import shutil
import sys
from pathlib import Path

# 2021-03-04 05:06:08 UTC: an even second, so the DOS time holds it exactly.
MTIME = 1_614_834_368


def write(path, data, when=MTIME):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    os.utime(path, (when, when))


def chinese(out):
    rng = random.Random(11)
    write(out / "OrvikBrowser.exe", rng.randbytes(20000))
    write(out / "资源" / "用户数据" / "书签.json", "{\"书签\": []}\n".encode("utf-8"), MTIME + 2)
    write(out / "资源" / "录.txt", b"", MTIME + 4)
    write(out / "浏览器插件" / "扩展.dll", rng.randbytes(5000) + bytes(5000), MTIME + 6)
    (out / "浏览器插件" / "空文件夹").mkdir(parents=True)


def many(out):
    rng = random.Random(12)
    write(out / "OrvikBrowser.exe", rng.randbytes(2000))
    for folder in range(30):
        for n in range(100):
            write(out / f"part{folder:02}" / f"file{n:03}.dat", rng.randbytes(64) + bytes(rng.randrange(400)))


def main():
    kind, out = sys.argv[1], Path(sys.argv[2])
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    {"chinese": chinese, "many": many}[kind](out)
    # Folders get the fixed time last, once nothing more is written into them.
    for path in sorted(out.rglob("*"), reverse=True):
        if path.is_dir():
            os.utime(path, (MTIME, MTIME))


if __name__ == "__main__":
    main()
