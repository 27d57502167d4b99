#!/usr/bin/env python3
"""Writes the installers' linker script: the toolchain linker's own default script
(`ld --verbose`) with these changes, each checked to apply.

- The DWARF unwind tables (.eh_frame) are discarded. The C runtime's and the C++
  library's prebuilt objects bring them, nothing in an installer unwinds (no
  exceptions, no unwinder linked: check-no-exceptions.py), and kept, they also kept
  every function they describe alive.
- The C runtime's initialiser tables (.CRT) and the thread-local data template (.tls)
  go at the end of .data rather than into sections of their own, and .data itself
  (under a hundred bytes) at the end of .idata, which is as writable: each section of
  its own takes a 512-byte step of the file. The start-up code finds the tables and
  the imports through their symbols, wherever they lie. (The template is empty: the
  installers have no TLS directory, and the script asserts that nothing needs one.)
- The destructor table (.dtors) must stay empty: the start-up code's stand-in runs
  the constructor table only (static objects' destructors are registered with
  atexit instead).
- The frame registration of GCC's start and end objects (crtbegin.o, crtend.o) is
  discarded: a constructor that hands the unwind tables to libgcc's unwinder, or to
  a libgcc DLL found already loaded by name, and unhands them at exit. With the
  tables discarded and no unwinder linked, it has nothing to register; a section
  that still used any of it would fail the link.

    make-ld-script.py LD OUT
"""
import re
import subprocess
import sys
from pathlib import Path


def fail(message):
    sys.exit(f"make-ld-script: {message}")


def main():
    ld, out = sys.argv[1], Path(sys.argv[2])
    verbose = subprocess.run([ld, "--verbose"], check=True, capture_output=True, text=True).stdout
    m = re.search(r"\n=+\n(.*)\n=+\n", verbose, re.S)
    if not m:
        fail(f"{ld} --verbose shows no default linker script")
    script = m.group(1)

    eh_frame = "  .eh_frame BLOCK(__section_alignment__) :\n  {\n    KEEP(*(.eh_frame*))\n  }\n"
    if script.count(eh_frame) != 1:
        fail("the default script has no .eh_frame rule as expected")
    script = script.replace(eh_frame, "  /DISCARD/ :\n  {\n    *(.eh_frame*)\n  }\n")

    sections = "SECTIONS\n{\n"
    if script.count(sections) != 1:
        fail("the default script has no SECTIONS block as expected")
    script = script.replace(sections, sections + "  /DISCARD/ :\n  {\n"
                            "    *crtbegin.o(.text .data .bss .rdata)\n"
                            "    *crtend.o(.text.startup .ctors.65535)\n  }\n")

    moved = []
    for name in (".CRT", ".tls"):
        block = re.search(r"  " + re.escape(name) + r" BLOCK\(__section_alignment__\) :\n  \{\n(.*?)\n  \}\n",
                          script, re.S)
        if not block or "}" in block.group(1):
            fail(f"the default script has no {name} rule as expected")
        script = script[:block.start()] + script[block.end():]
        moved.append(block.group(1))
    data_end = "    *(.data_cygwin_nocopy)\n  }\n"
    if script.count(data_end) != 1:
        fail("the default script's .data rule is not as expected")
    # (With the rest of the tables: those that the .CRT rule does not name, which the
    # linker would otherwise put in a .CRT section of their own.)
    moved.insert(1, "    KEEP (*(SORT(.CRT$*)))")
    script = script.replace(data_end, "    *(.data_cygwin_nocopy)\n" + "\n".join(moved) + "\n  }\n")

    # .data, tables and template included, then goes at the end of .idata, the other
    # writable section with contents in the file.
    data = re.search(r"  \.data BLOCK\(__section_alignment__\) :\n  \{\n(.*?)\n  \}\n", script, re.S)
    idata_end = "    KEEP (SORT(*)(.idata$7))\n  }\n"
    if not data or "}" in data.group(1) or script.count(idata_end) != 1:
        fail("the default script's .data or .idata rule is not as expected")
    script = script[:data.start()] + script[data.end():]
    # The installers have no TLS directory (app/StartupStandIns.cpp): nothing that one
    # serves may be linked, neither thread-local data nor a TLS callback. And their
    # start-up runs no destructor table: it must stay empty (its -1 and 0 alone).
    dtors_end = "       KEEP(*(SORT_BY_NAME(.dtors.*)));\n       LONG (0);\n"
    if script.count(dtors_end) != 1:
        fail("the default script's destructor table is not as expected")
    script = script.replace(dtors_end, dtors_end + "       ___dtor_list_end__ = .;\n")
    no_tls = ("  ASSERT(___tls_end__ == ___tls_start__ && ___crt_xp_start__ == ___crt_xl_start__,\n"
              "         \"thread-local data or a TLS callback linked without a TLS directory\")\n"
              "  ASSERT(___dtor_list_end__ - ___DTOR_LIST__ == 8, \"a destructor in the .dtors table\")\n")
    script = script.replace(idata_end, "    KEEP (SORT(*)(.idata$7))\n" + data.group(1) + "\n  }\n" + no_tls)

    out.write_text(script + "\n")


if __name__ == "__main__":
    main()
