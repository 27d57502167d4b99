#!/usr/bin/env python3
"""The include check of one layer, independent of the build's targets.

usage: check-includes.py STAMP ROOT FOLDER... -- FILE...

ROOT holds one link for the layer's own folder and one for each folder it may use,
and nothing else; FOLDER... are the folders of every layer. Each FILE (of the
layer's folder) is read through ROOT and its includes are resolved as the compiler
resolves them with ROOT as the only folder of our code on the include path (a
quoted include first beside the including file, then in ROOT), following every
header it reaches. An include of a layer's folder that does not resolve so reaches
above the layer and fails the check; so does any quoted include that resolves
nowhere, and any include that climbs with "../". STAMP is written when every file
passes, so the build checks a layer again only when one of its files changes.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def check_layer(root, folders, files):
    problems = []
    seen = set()
    # Paths are told from the top of the source tree.
    source = os.path.dirname(os.path.dirname(os.path.realpath(files[0]))) if files else root

    def shown_path(path):
        return os.path.relpath(os.path.realpath(path), source)

    def visit(path, shown):
        if path in seen:
            return
        seen.add(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted, name = m.group(1) == '"', m.group(2).replace("\\", "/")
                where = f"{shown}:{number}"
                if ".." in name.split("/"):
                    problems.append(f"{where}: include climbs out of its folder: {name}")
                    continue
                candidates = ([os.path.join(os.path.dirname(path), name)] if quoted else []) + [
                    os.path.join(root, name)]
                found = next((c for c in candidates if os.path.isfile(c)), None)
                if found:
                    visit(found, shown_path(found))
                elif quoted or name.split("/")[0] in folders:
                    problems.append(f"{where}: {name} is not among the folders this layer may use")

    for f in files:
        real = os.path.realpath(f)
        folder = os.path.basename(os.path.dirname(real))
        visit(os.path.join(root, folder, os.path.basename(real)), shown_path(real))
    return problems


def main(argv):
    if "--" not in argv or len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    stamp, root, *folders = argv[1:split]
    files = argv[split + 1:]
    problems = check_layer(root, set(folders), files)
    if problems:
        print(f"check-includes: {os.path.basename(root)}: includes reach outside the layers it may use",
              file=sys.stderr)
        for p in sorted(set(problems)):
            print("  " + p, file=sys.stderr)
        if os.path.exists(stamp):
            os.remove(stamp)
        return 1
    with open(stamp, "w") as f:
        f.write(f"{len(files)} files\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
