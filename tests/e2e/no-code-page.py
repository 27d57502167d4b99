#!/usr/bin/env python3
"""The shared resources of a test build whose manifest lacks activeCodePage, as
Windows 7 to 10 see every build (they ignore a locale name there).

    no-code-page.py RESOURCES_DIR OUT_DIR
"""
import sys
from pathlib import Path

resources, out = Path(sys.argv[1]), Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
manifest = [line for line in (resources / "setup.manifest").read_text(encoding="utf-8").splitlines(True)
            if "activeCodePage" not in line]
(out / "setup.manifest").write_text("".join(manifest), encoding="utf-8")
rc = (resources / "setup.rc").read_text(encoding="utf-8")
if '"setup.manifest"' not in rc:
    sys.exit("no-code-page: setup.rc names no setup.manifest")
(out / "setup.rc").write_text(rc.replace('"setup.manifest"', '"' + (out / "setup.manifest").as_posix() + '"'),
                              encoding="utf-8")
