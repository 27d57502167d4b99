#!/usr/bin/env python3
"""The installer's shared resource script with a lean copy of its manifest: the XML
comments and the white space between elements dropped (what Windows reads of the
manifest is unchanged; its source keeps the explanations).

    lean-manifest.py RESOURCES_DIR OUT_DIR

Writes OUT_DIR/setup.manifest and OUT_DIR/setup.rc, the latter naming the former.
"""
import re
import sys
from pathlib import Path

resources, out = Path(sys.argv[1]), Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
text = (resources / "setup.manifest").read_text(encoding="utf-8")
lean = re.sub(r"<!--.*?-->", "", text, flags=re.S)
lean = re.sub(r">\s+<", "><", lean).strip()
if "<!--" in lean or "-->" in lean or "requestedExecutionLevel" not in lean:
    sys.exit("lean-manifest: the manifest's comments could not be dropped")
(out / "setup.manifest").write_text(lean, encoding="utf-8")
rc = (resources / "setup.rc").read_text(encoding="utf-8")
if '"setup.manifest"' not in rc:
    sys.exit("lean-manifest: setup.rc names no setup.manifest")
(out / "setup.rc").write_text(rc.replace('"setup.manifest"', '"' + (out / "setup.manifest").as_posix() + '"'),
                              encoding="utf-8")
