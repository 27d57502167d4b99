#!/usr/bin/env python3
"""A browser-sized folder for the benchmark, the same bytes every time: about 2,500
files in about 600 folders, 130 MB, as a browser ships them: three large binaries,
hundreds of libraries and resources, thousands of small text and data files that
deflate well, some that do not (pictures, already compressed), empty files, an empty
folder, Chinese folder names.

    make-bench-tree.py OUT_DIR
"""
import os
import random
import shutil
import sys
from pathlib import Path

MTIME = 1_614_834_368
WORDS = [b"function ", b"return ", b"var ", b"const ", b"window", b"document", b"render", b"frame",
         b"layout", b"style", b"orvik", b"browser", b"{\n", b"}\n", b"(", b")", b";\n", b"  "]


def text(rng, size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS)
    return bytes(out[:size])


def binary(rng, size):
    # Code deflates to about 40 %: half random, half repeating structure.
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(512) + bytes(rng.randrange(256)) * 2 + text(rng, 256)
    return bytes(out[:size])


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    os.utime(path, (MTIME, MTIME))


def main():
    out = Path(sys.argv[1])
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    rng = random.Random(2725)
    write(out / "OrvikBrowser.exe", binary(rng, 3 * 1024 * 1024))
    for name, size in [("core.dll", 30 * 1024 * 1024), ("media.dll", 14 * 1024 * 1024), ("gpu.dll", 9 * 1024 * 1024)]:
        write(out / name, binary(rng, size))
    files = 4
    folders = ["资源", "扩展程序", "语言包", "用户数据模板", "plugins", "locales", "resources", "swiftshader"]
    for top in folders:
        for sub in range(78):
            folder = out / top / f"{sub:02}"
            folder.mkdir(parents=True, exist_ok=True)
            for n in range(4):
                kind = rng.random()
                if kind < 0.03:
                    data = b""
                elif kind < 0.75:
                    data = text(rng, rng.randrange(200, 24000))
                elif kind < 0.93:
                    data = binary(rng, rng.randrange(30000, 120000))
                else:
                    data = rng.randbytes(rng.randrange(20000, 200000))  # pictures: no gain
                write(folder / f"文件{n}.dat" if top == "资源" else folder / f"file{n}.dat", data)
                files += 1
    (out / "plugins" / "empty").mkdir()
    for path in sorted(out.rglob("*"), reverse=True):
        if path.is_dir():
            os.utime(path, (MTIME, MTIME))
    total = sum(p.stat().st_size for p in out.rglob("*") if p.is_file())
    print(f"{out}: {files} files, {total / 1e6:.0f} MB")


if __name__ == "__main__":
    main()
