#!/usr/bin/env python3
"""The archive a process beside the installer would like installed in place of the
payload: a valid ZIP archive of its own two files.

    make-swap-archive.py OUT.zip
"""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("OrvikBrowser.exe", "not the payload's browser\n")
    z.writestr("ovcore.dll", "not the payload's library\n")
