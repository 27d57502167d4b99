#!/usr/bin/env bash
# The benchmark under Wine, in one run: extraction (raw inflate, the inflate-and-write
# floor, our Unzip, and a silent install of the same files by an installer of Debian's
# NSIS), start-up (setup.exe against a bare window), and sizes. The large archive is
# generated once and kept in the Wine prefix; each measurement runs in a process of
# its own. No test depends on these figures.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench="wine $build/unzip_bench.exe"
cdrive=$WINEPREFIX/drive_c
work=$cdrive/orvik-bench
mkdir -p "$work"
[ -f "$work/large.zip" ] || $bench generate 'C:\orvik-bench\large.zip'
$bench small 'C:\orvik-bench\small.zip' >/dev/null

echo "== extraction"
$bench extract 'C:\orvik-bench\small.zip'
# The large archive three times, each after the disk has written back the runs before
# it (writing 224 MB three times over in a row measures the write-back, not us); the
# median ratio is the figure.
ratios=()
for run in 1 2 3; do
  sync
  out=$($bench extract 'C:\orvik-bench\large.zip')
  [ "$run" = 1 ] && echo "$out" || echo "$out" | grep -E '^archive|Unzip to|raw inflate to|floor:|Unzip / floor'
  ratios+=("$(echo "$out" | sed -n 's/.*ratio Unzip \/ floor: //p')")
done
echo "  median ratio Unzip / floor of the three runs: $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 2p)"

# The peer: an NSIS installer of the same files (zlib, one stream per file), run
# silently into a fresh folder; the time includes starting its process.
if command -v makensis >/dev/null; then
  [ -d "$work/files" ] || $bench unpack 'C:\orvik-bench\large.zip' 'C:\orvik-bench\files'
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
  rm -rf "$work/peer-out"
  sync
  start=$(date +%s.%N)
  wine "$work/peer.exe" /S
  end=$(date +%s.%N)
  rm -rf "$work/peer-out"
  echo "  NSIS silent install of the same files: $(python3 -c "print(f'{$end - $start:.3f}')") s"
fi

# The extraction above leaves hundreds of megabytes for the disk to write back: the
# start-up rounds begin once that is done.
sync
sleep 2
rounds=31
echo "== start-up (CreateProcess to window visible and painted; median of $rounds alternated rounds)"
cp "$build/setup_standin.exe" "$work/setup.exe"
cp "$build/bare_window.exe" "$work/bare_window.exe"
programs=('C:\orvik-bench\setup.exe')
[ -f "$work/empty.exe" ] && programs+=('C:\orvik-bench\empty.exe')  # NSIS's first page
programs+=('C:\orvik-bench\bare_window.exe')
wine "$build/startup_bench.exe" "$rounds" 40 40 "${programs[@]}"
rm -f "$work/temp.dat"

echo "== size"
payload=$(stat -c %s "$build/payload/payload.block")
setup=$(stat -c %s "$build/setup_standin.exe")
echo "  setup.exe $setup bytes, payload block $payload, setup.exe without it $((setup - payload))"
if [ -f "$work/empty.exe" ]; then
  empty=$(stat -c %s "$work/empty.exe")
  echo "  empty NSIS installer $empty bytes; ratio $(python3 -c "print(f'{($setup - $payload) / $empty:.2f}')")"
fi
