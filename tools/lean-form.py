#!/usr/bin/env python3
"""The installer's form data without what only its reader needs: each line's leading
white space and every whole-line comment are dropped, the line breaks kept (so a
fault is still told with the line of the source). Text stays UTF-8; the build then
converts it to GBK.

    lean-form.py SOURCE OUT
"""
import re
import sys
from pathlib import Path

source, out = Path(sys.argv[1]), Path(sys.argv[2])
lines = source.read_bytes().split(b"\n")
lean = [b"" if re.match(rb"[ \t]*;", line) else line.lstrip(b" \t") for line in lines]
out.write_bytes(b"\n".join(lean))
