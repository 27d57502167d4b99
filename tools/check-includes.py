#!/ usr / bin / env python3
"""The include check of one layer, independent of the build's targets.

usage: check-includes.py STAMP ROOT FOLDER... -- FILE...

ROOT holds one link for the layer's own folder and one for each folder it may use,
and nothing else; FOLDER... are the folders of every layer. Each FILE (of the
layer's folder) is read through ROOT and its includes are resolved as the compiler
resolves them with ROOT as the only folder of our code on the include path (a
quoted include first beside the including file, then in ROOT), following every
header it reaches. An include of a layer's folder that does not resolve so reaches
above the layer and fails the check; so does any quoted include that resolves
nowhere, and any include that climbs with "../". Within the layer, a file and its
header (Name.cpp and Name.h) are one unit, and no unit's includes may lead back to
it; a control kind (a unit that declares a KindInfo kKind) may not reach
window/Form.h: a kind reaches its form only through ControlHost. STAMP is written
when every file passes, so the build checks a layer again only when one of its files
changes.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
KIND = re.compile(r'\bKindInfo\s+(\w+::)?kKind\b')
FORM = "window/Form.h"


def check_layer(root, folders, files):
    problems = []
    seen = set()
#Paths are told from the top of the source tree.
    source = os.path.dirname(os.path.dirname(os.path.realpath(files[0]))) if files else root

    def shown_path(path):
        return os.path.relpath(os.path.realpath(path), source)

    edges = {}  # shown path -> shown paths of the files it includes

    def visit(path, shown):
        if path in seen:
            return
        seen.add(path)
        edges.setdefault(shown, set())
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
                    edges[shown].add(shown_path(found))
                    visit(found, shown_path(found))
                elif quoted or name.split("/")[0] in folders:
                    problems.append(f"{where}: {name} is not among the folders this layer may use")

    for f in files:
        real = os.path.realpath(f)
        folder = os.path.basename(os.path.dirname(real))
        visit(os.path.join(root, folder, os.path.basename(real)), shown_path(real))
    problems += unit_problems(edges, source)
    return problems


def unit_problems(edges, source):
    """Circles between units and kinds that reach the form, over the include edges."""
    def unit(path):
        return os.path.splitext(path)[0]

    units = {}
    for path, targets in edges.items():
        units.setdefault(unit(path), set()).update(unit(t) for t in targets if unit(t) != unit(path))
    problems = []

    def reaches(start):
        found, todo = set(), list(units.get(start, ()))
        while todo:
            u = todo.pop()
            if u not in found:
                found.add(u)
                todo.extend(units.get(u, ()))
        return found

    for u in sorted(units):
        reached = reaches(u)
        if u in reached:
            problems.append(f"{u}: its includes lead back to it")
        texts = ""
        for ext in (".h", ".cpp"):
            try:
                with open(os.path.join(source, u + ext), encoding="utf-8", errors="replace") as f:
                    texts += f.read()
            except OSError:
                pass
        if KIND.search(texts) and unit(FORM) in reached | {u} and u != unit(FORM):
            problems.append(f"{u}: a control kind reaches {FORM}; it reaches its form through ControlHost")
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
        print(f"check-includes: {os.path.basename(root)}: includes the layers do not allow",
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
