#!/usr/bin/env bash
# The benchmark under Wine, in one run: extraction (raw inflate, the inflate-and-write
# floor, our Unzip, and a silent install of the same files by an installer of Debian's
# NSIS), a browser-sized installation on the window (against the staging write and
# UnzipArchive alone, and NSIS's installers), start-up (setup.exe against NSIS's
# first page and a bare window), and sizes. BENCH_PAYLOAD=DIR takes a browser folder
# of the maker's in place of the generated one.
# The large archive is generated once and kept in the Wine prefix; each measurement
# runs in a process of its own. No test depends on these figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
bench="wine $build/unzip_bench.exe"
cdrive=$WINEPREFIX/drive_c
work=$cdrive/orvik-bench
mkdir -p "$work"
# BENCH_ONLY=real measures the browser-sized installation alone.
if [ "${BENCH_ONLY:-}" != real ]; then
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
# The installer with the phase clock beside it says where its start-up's time goes;
# BENCH_BEFORE=DIR adds the earlier tree's installer (and its clocked one, when that
# tree has one) to the same rounds. The bare window is last: the ratios are to it.
rounds=31
cp "$build/setup_standin.exe" "$work/setup.exe"
cp "$build/setup_clocked.exe" "$work/setup-clocked.exe"
cp "$build/bare_window.exe" "$work/bare_window.exe"
starts=('C:\orvik-bench\setup.exe' 'C:\orvik-bench\setup-clocked.exe')
if [ -n "${BENCH_BEFORE:-}" ]; then
  cmake --build "$BENCH_BEFORE" --target setup_standin >/dev/null
  cp "$BENCH_BEFORE/setup_standin.exe" "$work/setup-before.exe"
  starts+=('C:\orvik-bench\setup-before.exe')
  if cmake --build "$BENCH_BEFORE" --target setup_clocked >/dev/null 2>&1; then
    cp "$BENCH_BEFORE/setup_clocked.exe" "$work/setup-before-clocked.exe"
    starts+=('C:\orvik-bench\setup-before-clocked.exe')
  fi
fi
sync
startup=$(wine "$build/startup_bench.exe" "$rounds" 40 40 "${starts[@]}" \
  'C:\orvik-bench\empty.exe' 'C:\orvik-bench\bare_window.exe')
rm -f "$work/temp.dat"

echo "== extraction"
$bench extract 'C:\orvik-bench\small.zip'
# The large archive five times, each after the disk has written back the runs before
# it (writing 224 MB several times over in a row measures the write-back, not us); the
# median ratio is the figure (the machine's other work moves single runs by 0.1 and
# more).
ratios=() alone=()
for run in 1 2 3 4 5; do
  sync
  out=$($bench extract 'C:\orvik-bench\large.zip')
  if [ "$run" = 1 ]; then echo "$out"; else echo "$out" | grep -E '^archive|Unzip to|Unzip on one|raw inflate to|floor:|/ floor'; fi
  ratios+=("$(echo "$out" | sed -n 's/.*ratio Unzip \/ floor: //p')")
  alone+=("$(echo "$out" | sed -n 's/.*ratio Unzip on one thread \/ floor: //p')")
done
echo "  median ratio Unzip / floor of the five runs: $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 3p) (limit 0.5)"
echo "  median ratio Unzip on one thread / floor: $(printf '%s\n' "${alone[@]}" | sort -n | sed -n 3p)"
rm -rf "$work/peer-out"
sync
start=$(date +%s.%N)
wine "$work/peer.exe" /S
end=$(date +%s.%N)
rm -rf "$work/peer-out"
echo "  NSIS silent install of the same files: $(python3 -c "print(f'{$end - $start:.3f}')") s"

fi

# A browser-sized payload (BENCH_PAYLOAD=DIR, else one generated once): the installer
# around it, clicked on its window to the finish page, against the staging write and
# UnzipArchive alone on the same archive, alternated; and NSIS's GUI and silent
# installers of the same files.
real=$work/real
mkdir -p "$real"
tree=${BENCH_PAYLOAD:-$build/bench-tree}
if [ -z "${BENCH_PAYLOAD:-}" ] && [ ! -f "$build/bench-tree.made" ]; then
  python3 "$root/tools/make-bench-tree.py" "$tree" >/dev/null && touch "$build/bench-tree.made"
fi
PAYLOAD_TZ=UTC python3 "$root/tools/pack-payload.py" "$tree" "$real/bench.zip"
python3 "$root/tools/make-block.py" "$real/bench.zip" "$build/payload/bench.block"
cmake --build "$build" --target setup_bench install_bench >/dev/null
cp "$build/setup_bench.exe" "$real/setup.exe"
files=$(find "$tree" -type f | wc -l)
megabytes=$(du -sm --apparent-size "$tree" | cut -f1)
for mode in gui silent; do
  cat >"$real/peer-$mode.nsi" <<NSI
Unicode true
SetCompressor zlib
OutFile "$real/peer-$mode.exe"
InstallDir "C:\\orvik-bench\\peer-real"
RequestExecutionLevel user
$([ "$mode" = silent ] && echo "SilentInstall silent" || echo "AutoCloseWindow true")
Page instfiles
Section
  SetOutPath \$INSTDIR
  File /r "$tree/*"
SectionEnd
NSI
  makensis -V1 "$real/peer-$mode.nsi" >/dev/null
done
installed="$cdrive/Program Files/OrvikBrowser"
nsis_time() {
  rm -rf "$cdrive/orvik-bench/peer-real"; sync
  local start end
  start=$(date +%s.%N); wine "$real/peer-$1.exe" "${@:2}"; end=$(date +%s.%N)
  rm -rf "$cdrive/orvik-bench/peer-real"
  python3 -c "print(f'{$end - $start:.3f}')"
}
# BENCH_BEFORE=DIR (the build folder of an earlier tree, configured as make does)
# adds that tree's installer to the same rounds, here and over an earlier installation.
before_exe=""
if [ -n "${BENCH_BEFORE:-}" ]; then
  cp "$build/payload/bench.block" "$BENCH_BEFORE/payload/bench.block"
  cmake --build "$BENCH_BEFORE" --target setup_bench >/dev/null
  cp "$BENCH_BEFORE/setup_bench.exe" "$real/setup-before.exe"
  before_exe='C:\orvik-bench\real\setup-before.exe'
fi
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
clicks=() alone=() ratios=() unzips=() overunzip=() answers=() peaks=() silents=() versus=() phases=()
olds=() oldunzip=() oldpeaks=() oldphases=()
for run in 1 2 3 4 5; do
  rm -rf "$installed" "$work/real-out"; sync
  out=$(wine "$build/install_bench.exe" 'C:\orvik-bench\real\setup.exe')
  click=$(echo "$out" | sed -n 's/^click-to-finish \([0-9.]*\) s.*/\1/p')
  answers+=("$(echo "$out" | sed -n 's/.*longest-answer-ms \([0-9]*\).*/\1/p')")
  peaks+=("$(echo "$out" | sed -n 's/.*peak-working-set-mb \([0-9.]*\).*/\1/p')")
  phases+=("$(echo "$out" | sed -n 's/^phases //p')")
  old=""
  if [ -n "$before_exe" ]; then
    rm -rf "$installed"; sync
    out=$(wine "$build/install_bench.exe" "$before_exe")
    old=$(echo "$out" | sed -n 's/^click-to-finish \([0-9.]*\) s.*/\1/p')
    oldpeaks+=("$(echo "$out" | sed -n 's/.*peak-working-set-mb \([0-9.]*\).*/\1/p')")
    oldphases+=("$(echo "$out" | sed -n 's/^phases //p')")
  fi
  rm -rf "$installed"; sync
  out=$(wine "$build/unzip_bench.exe" stage 'C:\orvik-bench\real\bench.zip' 'C:\orvik-bench\real-out')
  base=$(echo "$out" | sed -n 's/^stage-and-unzip \([0-9.]*\) s.*/\1/p')
  unzip=$(echo "$out" | sed -n 's/.*UnzipArchive \([0-9.]*\) s.*/\1/p')
  clicks+=("$click") alone+=("$base") unzips+=("$unzip")
  ratios+=("$(ratio "$click" "$base")") overunzip+=("$(ratio "$click" "$unzip")")
  silent=$(nsis_time silent /S)
  silents+=("$silent")
  versus+=("$(ratio "$click" "$silent")")
  line="  round $run: setup.exe click to finish page $click s, staging write + UnzipArchive $base s: ${ratios[-1]}; UnzipArchive $unzip s: ${overunzip[-1]}; NSIS silent $silent s: ${versus[-1]}"
  if [ -n "$old" ]; then
    olds+=("$old") oldunzip+=("$(ratio "$old" "$unzip")")
    line="$line; the earlier tree's setup.exe $old s: ${oldunzip[-1]}"
  fi
  echo "$line"
done
# Over an earlier installation, and again into an empty folder, in rounds of their
# own: each start starts from the same state (nothing beside the target). "over" is
# the earlier installation as the installer itself leaves it, made by the same
# installer just before (its record matches, so its list counts: the real case);
# "copied" is a copy of one (cp -a: another file ID, so the record does not match and
# the list does not count, which makes the carry-over judge every entry: the slowest
# case); "empty" is nothing there. The staging write and UnzipArchive alone extract
# into the same state in place (a copy for both earlier states), as the installer did
# before it installed beside. BENCH_BEFORE=DIR (the build folder of an earlier tree,
# configured as make does) adds that tree's installer to the same rounds, each over
# an installation it made itself.
earlier=$work/earlier
prepare() {  # FOLDER [over EXE | copied]
  rm -rf "$1" "$cdrive/Program Files/OrvikBro."*
  case "${2:-}" in
    over) wine "$build/install_bench.exe" "$3" >/dev/null ;;
    copied) cp -a "$earlier" "$1" ;;
  esac
  sync
}
rm -rf "$earlier"
prepare "$installed"
wine "$build/install_bench.exe" 'C:\orvik-bench\real\setup.exe' >/dev/null
cp -a "$installed" "$earlier"
click_of() { wine "$build/install_bench.exe" "$1" | sed -n 's/^click-to-finish \([0-9.]*\) s.*/\1/p'; }
declare -A side=()
overphases=() copiedphases=()
states="over copied empty"
for run in 1 2 3 4 5; do
  for state in $states; do
    prepare "$installed" $state 'C:\orvik-bench\real\setup.exe'
    out=$(wine "$build/install_bench.exe" 'C:\orvik-bench\real\setup.exe')
    click=$(echo "$out" | sed -n 's/^click-to-finish \([0-9.]*\) s.*/\1/p')
    [ $state = over ] && overphases+=("$(echo "$out" | sed -n 's/^phases //p')")
    [ $state = copied ] && copiedphases+=("$(echo "$out" | sed -n 's/^phases //p')")
    old=""
    if [ -n "$before_exe" ]; then prepare "$installed" $state "$before_exe"; old=$(click_of "$before_exe"); fi
    prepare "$installed"
    prepare "$work/real-out" "$([ $state = empty ] || echo copied)"
    base=$(wine "$build/unzip_bench.exe" stage 'C:\orvik-bench\real\bench.zip' 'C:\orvik-bench\real-out' |
      sed -n 's/^stage-and-unzip \([0-9.]*\) s.*/\1/p')
    side[$state-click]+="$click " side[$state-base]+="$base "
    side[$state-ratio]+="$(python3 -c "print(f'{$click / $base:.2f}')") "
    line="  $state, round $run: setup.exe $click s, staging write + UnzipArchive $base s"
    if [ -n "$old" ]; then
      side[$state-old]+="$old " side[$state-oldratio]+="$(python3 -c "print(f'{$old / $base:.2f}')") "
      line="$line, the earlier tree's setup.exe $old s"
    fi
    echo "$line"
  done
  # Over against into empty, in the same round.
  for state in over copied; do
    set -- ${side[$state-click]} && over=${!#}
    set -- ${side[empty-click]} && empty=${!#}
    side[${state}empty]+="$(ratio "$over" "$empty") "
    if [ -n "$before_exe" ]; then
      set -- ${side[$state-old]} && over=${!#}
      set -- ${side[empty-old]} && empty=${!#}
      side[${state}empty-old]+="$(ratio "$over" "$empty") "
    fi
  done
done
prepare "$installed"
side_report() {
  # shellcheck disable=SC2086
  for state in $states; do
    case $state in
      over) echo "  over an earlier installation the installer made (${files} files with its list), its own rounds:" ;;
      copied) echo "  over a copy of one (cp -a: its record does not match, its list does not count), the same rounds:" ;;
      empty) echo "  into an empty folder, the same rounds:" ;;
    esac
    echo "    setup.exe click to finish page: median $(median ${side[$state-click]}) s"
    echo "    staging write + UnzipArchive alone into the same state: median $(median ${side[$state-base]}) s"
    echo "    ratio, median of the rounds' own: $(median ${side[$state-ratio]}) (limit 1.3)"
    if [ -n "$before_exe" ]; then
      echo "    the earlier tree's setup.exe: median $(median ${side[$state-old]}) s, ratio $(median ${side[$state-oldratio]})"
    fi
  done
  echo "  over an earlier installation / into an empty folder, median of the rounds' own: $(median ${side[overempty]}) (limit 1.1); over a copy: $(median ${side[copiedempty]})"
  if [ -n "$before_exe" ]; then
    echo "    the earlier tree's setup.exe: $(median ${side[overempty-old]}); over a copy: $(median ${side[copiedempty-old]})"
  fi
  breakdown "setup.exe over an earlier installation" "$(median ${side[over-click]})" overphases
  breakdown "setup.exe over a copy of one" "$(median ${side[copied-click]})" copiedphases
}
rm -rf "$installed" "$work/real-out"; sync
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
gui=$(nsis_time gui)
close=$(wine "$build/install_bench.exe" 'C:\orvik-bench\real\setup.exe' close)
closed_files=$(find "$installed" -type f 2>/dev/null | wc -l)
rm -rf "$installed"
# Where the time between the click and the finish page went, step by step, from the
# installer's phase clock: the median of the rounds for each step, in ms and as a
# share of the median click to the finish page.
breakdown() {  # TITLE TOTAL-SECONDS ARRAY-OF-PHASE-LINES
  local title=$1 total=$2 step label
  local -n lines=$3
  [ ${#lines[@]} -gt 0 ] && [ -n "${lines[0]}" ] || return 0
  echo "  where the time goes, $title, click to finish page (median of the rounds; ms, share of $(python3 -c "print(f'{$total * 1000:.0f}')") ms):"
  for step in click-to-handler:"the click, to the installation's start" checks:"the listing and the checks" \
      staging:"staging (temp.dat written)" target-levels:"holding the target's levels" \
      extraction:"the extraction" list:"the list of what was installed" \
      swap:"the swap (and the carry-over)" page-switch:"the page switches" \
      rest-of-handler:"the rest of the handler" after-handler:"handler's end to the page seen (<0: before)"; do
    label=${step#*:} step=${step%%:*}
    local values=()
    for line in "${lines[@]}"; do
      values+=("$(echo "$line" | sed -n "s/.*\b$step \([-0-9.]*\).*/\1/p")")
    done
    [ -n "${values[0]}" ] || continue
    local ms
    ms=$(median "${values[@]}")
    printf '    %-40s %7.1f ms %5.1f %%\n' "$label" "$ms" "$(python3 -c "print($ms / ($total * 10))")"
  done
}
real_report() {
  echo "== real payload ($files files, $megabytes MB, archive $(( $(stat -c %s "$real/bench.zip") / 1048576 )) MB; 5 alternated rounds)"
  echo "  setup.exe click to finish page: median $(median "${clicks[@]}") s"
  echo "  staging write + UnzipArchive alone: median $(median "${alone[@]}") s"
  echo "  ratio, median of the rounds' own: $(median "${ratios[@]}") (limit 1.3)"
  echo "  longest time the window did not answer: $(printf '%s\n' "${answers[@]}" | sort -g | tail -1) ms (limit 1000)"
  echo "  peak working set of setup.exe: median $(median "${peaks[@]}") MB"
  echo "  NSIS GUI installer of the same files: $gui s; NSIS silent: median $(median "${silents[@]}") s"
  echo "  click to finish page / NSIS silent, median of the rounds' own: $(median "${versus[@]}") (limit 0.5)"
  echo "  setup.exe click to finish page / UnzipArchive alone, median of the rounds' own: $(median "${overunzip[@]}") (limit 1.5; UnzipArchive median $(median "${unzips[@]}") s)"
  breakdown "setup.exe" "$(median "${clicks[@]}")" phases
  if [ -n "$before_exe" ]; then
    echo "  the earlier tree's setup.exe: click to finish page median $(median "${olds[@]}") s, over UnzipArchive alone $(median "${oldunzip[@]}"), peak working set $(median "${oldpeaks[@]}") MB"
    breakdown "the earlier tree's setup.exe" "$(median "${olds[@]}")" oldphases
  fi
  echo "  WM_CLOSE sent 1 s into the installation: $(echo "$close" | head -1); $closed_files of $files files installed before it closed"
  side_report
}

if [ "${BENCH_ONLY:-}" != real ]; then
echo "== start-up (CreateProcess to window visible and painted; median of $rounds alternated rounds)"
echo "$startup"

echo "== size"
payload=$(stat -c %s "$build/payload/payload.block")
setup=$(stat -c %s "$build/setup_standin.exe")
empty=$(stat -c %s "$work/empty.exe")
echo "  setup.exe $setup bytes, payload block $payload, setup.exe without it $((setup - payload))"
# The size as the installer's own budget counts it: without the payload and without
# the form's JPEG pictures (1x and 2x), which the maker may change.
pictures=$(cat "$root"/resources/art/*.jpg | wc -c)
echo "  without the payload and the JPEG pictures ($pictures bytes): $((setup - payload - pictures)) bytes (limit 180000)"
echo "  empty NSIS installer $empty bytes; ratio $(python3 -c "print(f'{($setup - $payload) / $empty:.3f}')")"

fi
real_report
