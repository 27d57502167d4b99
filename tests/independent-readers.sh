#!/usr/bin/env bash
# Checks what the build and the tests wrote with readers that are not ours:
# zipinfo and unzip (Debian's unzip) on the payload archive, lnkinfo (Debian's
# liblnk-utils) on the shortcuts the unit tests saved, and the stand-in browser as
# unzip extracts it, started under Wine.
#   independent-readers.sh BUILD_DIR
set -uo pipefail
build=$1
zip=$build/payload/payload.zip
fail=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

# The executable: a 32-bit GUI program that imports system DLLs only.
check "setup.exe is PE32 (GUI) Intel 80386" grep -q "PE32 executable (GUI) Intel 80386" <<<"$(file "$build/setup.exe")"
imports=$(i686-w64-mingw32-objdump -p "$build/setup.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
others=$(grep -v -x -E 'KERNEL32.DLL|USER32.DLL|GDI32.DLL|SHELL32.DLL|OLE32.DLL|OLEAUT32.DLL|COMCTL32.DLL|ADVAPI32.DLL|MSVCRT.DLL|NTDLL.DLL' <<<"$imports" || true)
check "setup.exe imports system DLLs only ($(echo $imports))" test -z "$others"

info=$(zipinfo -v "$zip")
check "archive is 1,020,876 bytes" test "$(stat -c %s "$zip")" -eq 1020876
check "no archive comment" grep -q "There is no zipfile comment" <<<"$info"
check "six entries" grep -q "central directory contains 6 entries" <<<"$info"
expected_names="ovnet.dll ovgfx.dll ovdom.dll OrvikBrowser.exe ovcore.dll ovcodec.dll"
names=$(zipinfo -1 "$zip" | tr '\n' ' ' | sed 's/ $//')
check "entry names in order" test "$names" = "$expected_names"
sizes=$(grep "uncompressed size:" <<<"$info" | awk '{print $3}' | tr '\n' ' ' | sed 's/ $//')
check "uncompressed sizes" test "$sizes" = "176128 217088 208896 851040 1089536 36864"
csizes=$(grep "  compressed size:" <<<"$info" | awk '{print $3}' | tr '\n' ' ' | sed 's/ $//')
check "compressed sizes" test "$csizes" = "84608 106040 91948 220938 502281 14239"
times=$(grep "DOS date/time" <<<"$info" | sed 's/.*(DOS date\/time): *//' | tr '\n' '|')
check "DOS dates and times" test "$times" = "2014 Feb 8 18:11:24|2014 Feb 8 18:11:24|2014 Feb 8 18:11:24|2014 Feb 8 18:14:46|2014 Feb 8 18:11:24|2014 Feb 8 18:11:24|"
for field in "version of encoding software:                   3.1" \
             "file system or operating system of origin:      MS-DOS, OS/2 or NT FAT" \
             "minimum software version required to extract:   2.0" \
             "compression method:                             deflated" \
             "file security status:                           not encrypted" \
             "extended local header:                          no" \
             "length of extra field:                          36 bytes" \
             "non-MSDOS external file attributes:             000020 hex" \
             "MS-DOS file attributes (20 hex):                arc" \
             "subfield with ID 0x000a (PKWARE Win32) and 32 data bytes"; do
  check "every entry: ${field%%:*}" test "$(grep -c -F "$field" <<<"$info")" -eq 6
done
check "local headers: flags 0, no extra field" python3 - "$zip" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = count = 0
while data[pos:pos + 4] == b"PK\x03\x04":
    flags, = struct.unpack_from("<H", data, pos + 6)
    csize, = struct.unpack_from("<I", data, pos + 18)
    nlen, xlen = struct.unpack_from("<HH", data, pos + 26)
    if flags or xlen:
        sys.exit(1)
    pos += 30 + nlen + xlen + csize
    count += 1
sys.exit(0 if count == 6 else 1)
PY
check "unzip tests the archive" unzip -tq "$zip"

# The same inputs give the same bytes.
again=$(mktemp -d)
python3 "$(dirname "$0")/../tools/make-payload.py" "$again" "$build"/browser/{ovnet.dll,ovgfx.dll,ovdom.dll,OrvikBrowser.exe,ovcore.dll,ovcodec.dll}
check "building the archive again gives identical bytes" cmp -s "$zip" "$again/payload.zip"
rm -rf "$again"

# The build setting for another payload refuses what is not a ZIP archive.
notzip=$(mktemp)
printf 'MZ not an archive' >"$notzip"
msg=$(python3 "$(dirname "$0")/../tools/make-block.py" "$notzip" "$notzip.block" 2>&1)
check "a file that is no ZIP archive is refused" test ! -e "$notzip.block"
check "the refusal says why" grep -q "is not a ZIP archive that begins with a local file header" <<<"$msg"
python3 "$(dirname "$0")/../tools/make-block.py" "$zip" "$notzip.block"
check "a ZIP archive becomes a byte block" cmp -s "$notzip.block" "$build/payload/payload.block"
rm -f "$notzip" "$notzip.block"

# lnkinfo reads back the shortcuts that the unit tests saved.
lnk="$WINEPREFIX/drive_c/orvik-tests/shortcut/Orvik浏览器.lnk"
out=$(lnkinfo "$lnk" 2>&1)
check "lnkinfo: target path" grep -q "Local path.*: C:\\\\Program Files\\\\OrvikBrowser\\\\OrvikBrowser.exe" <<<"$out"
check "lnkinfo: description" grep -q "Description.*: Orvik Browser 轻巧安全不卡机浏览器" <<<"$out"
out=$(lnkinfo "$WINEPREFIX/drive_c/orvik-tests/shortcut/Readme.txt" 2>&1)
check "lnkinfo: Readme.txt holds a shell link" grep -q "Local path.*: C:\\\\no\\\\such\\\\target.exe" <<<"$out"
check "lnkinfo: arguments" grep -q "Command line arguments.*: -x" <<<"$out"
check "lnkinfo: working folder" grep -q "Working directory.*: C:\\\\work" <<<"$out"

# The desktop shortcut that the flow left for a user named "john.doe".
out=$(lnkinfo "$WINEPREFIX/drive_c/orvik-tests/john.doe/Orvik浏览器.lnk" 2>&1)
check "lnkinfo: desktop shortcut under a dotted user name: target" grep -q "Local path.*: C:\\\\Program Files\\\\OrvikBrowser\\\\OrvikBrowser.exe" <<<"$out"
check "lnkinfo: desktop shortcut under a dotted user name: description" grep -q "Description.*: Orvik Browser 轻巧安全不卡机浏览器" <<<"$out"

# The shortcuts of installations into "C:\Program Files\Orvik浏览器" on a Chinese and
# on a non-Chinese system. The shell link object writes the link's ANSI path in GBK
# under Wine whatever the code page (the item list beside it is UTF-16), so lnkinfo
# reads it as code page 936.
for system in chinese english; do
  out=$(lnkinfo -c windows-936 "$WINEPREFIX/drive_c/orvik-tests/codepage/$system.lnk" 2>&1)
  check "lnkinfo: $system system: target" grep -q "Local path.*: C:\\\\Program Files\\\\Orvik浏览器\\\\OrvikBrowser.exe" <<<"$out"
  check "lnkinfo: $system system: description" grep -q "Description.*: Orvik Browser 轻巧安全不卡机浏览器" <<<"$out"
done

# The stand-in browser as an independent tool extracts it.
standin=$build/standin
rm -rf "$standin"
unzip -q "$zip" -d "$standin"
ORVIK_STANDIN_DIR=$(winepath -w "$standin") wine "$build/e2e_tests.exe" --gtest_filter='StandInBrowserTest.*' >"$build/standin.log" 2>&1
check "stand-in browser extracted by unzip loads its five libraries" grep -q "\[  PASSED  \] 1 test" "$build/standin.log"

[ $fail -eq 0 ] && echo "independent readers: all checks passed"
exit $fail
