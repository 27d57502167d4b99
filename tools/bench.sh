#!/usr/bin/env bash
# The benchmark under Wine, in one run: extraction (raw inflate, the inflate-and-write
# floor, our Unzip, and a silent install of the same files by an installer of Debian's
# NSIS), start-up (setup.exe against NSIS's first page and a bare window), and sizes.
# The large archive is generated once and kept in the Wine prefix; each measurement
# runs in a process of its own. No test depends on these figures.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench="wine $build/unzip_bench.exe"
cdrive=$WINEPREFIX/drive_c
work=$cdrive/orvik-bench
mkdir -p "$work"
[ -f "$work/large.zip" ] || $bench generate 'C:\orvik-bench\large.zip'
$bench small 'C:\orvik-bench\small.zip' >/dev/null
[ -d "$work/files" ] || $bench unpack 'C:\orvik-bench\large.zip' 'C:\orvik-bench\files'

# The peers, built with Debian's makensis: the same files (zlib, one stream per file)
# installed silently, and an installer with nothing in it whose first page is shown.
cat >"$work/peer.nsi" <<NSI
Unicode true
SetCompressor zlib
OutFile "$work/peer.exe"
InstallDir "C:\\orvik-bench\\peer-out"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath \$INSTDIR
  File /r "$work/files/*"
SectionEnd
NSI
cat >"$work/empty.nsi" <<NSI
Unicode true
OutFile "$work/empty.exe"
RequestExecutionLevel user
Page instfiles
Section
SectionEnd
NSI
makensis -V1 "$work/peer.nsi" >/dev/null
makensis -V1 "$work/empty.nsi" >/dev/null

# Start-up first, on a quiet machine: after the extraction the disk is still writing
# back hundreds of megabytes, which slows every process start. Printed further down.
rounds=31
cp "$build/setup_standin.exe" "$work/setup.exe"
cp "$build/bare_window.exe" "$work/bare_window.exe"
sync
startup=$(wine "$build/startup_bench.exe" "$rounds" 40 40 'C:\orvik-bench\setup.exe' \
  'C:\orvik-bench\empty.exe' 'C:\orvik-bench\bare_window.exe')
rm -f "$work/temp.dat"

echo "== extraction"
$bench extract 'C:\orvik-bench\small.zip'
# The large archive five times, each after the disk has written back the runs before
# it (writing 224 MB several times over in a row measures the write-back, not us); the
# median ratio is the figure (the machine's other work moves single runs by 0.1 and
# more).
ratios=()
for run in 1 2 3 4 5; do
  sync
  out=$($bench extract 'C:\orvik-bench\large.zip')
  if [ "$run" = 1 ]; then echo "$out"; else echo "$out" | grep -E '^archive|Unzip to|raw inflate to|floor:|Unzip / floor'; fi
  ratios+=("$(echo "$out" | sed -n 's/.*ratio Unzip \/ floor: //p')")
done
echo "  median ratio Unzip / floor of the five runs: $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 3p)"
rm -rf "$work/peer-out"
sync
start=$(date +%s.%N)
wine "$work/peer.exe" /S
end=$(date +%s.%N)
rm -rf "$work/peer-out"
echo "  NSIS silent install of the same files: $(python3 -c "print(f'{$end - $start:.3f}')") s"

echo "== start-up (CreateProcess to window visible and painted; median of $rounds alternated rounds)"
echo "$startup"

echo "== size"
payload=$(stat -c %s "$build/payload/payload.block")
setup=$(stat -c %s "$build/setup_standin.exe")
empty=$(stat -c %s "$work/empty.exe")
echo "  setup.exe $setup bytes, payload block $payload, setup.exe without it $((setup - payload))"
echo "  empty NSIS installer $empty bytes; ratio $(python3 -c "print(f'{($setup - $payload) / $empty:.3f}')")"
