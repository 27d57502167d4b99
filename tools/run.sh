#!/usr/bin/env bash
# Runs build/setup.exe under Wine. With a display it runs there until the user
# closes it; without one it runs on a virtual display, a picture of its window is
# saved and its path printed, and the installer is then closed. Either way only
# setup.exe needs to be built (make run builds nothing else).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec env ORVIK_USE_DISPLAY=1 "$root/tools/with-wine.sh" wine "$build/setup.exe"
fi

shot=$build/screenshots/setup.png
mkdir -p "$(dirname "$shot")"
"$root/tools/with-wine.sh" bash -c '
  wine "$1" & pid=$!
  # The window, once it is on screen; then what it shows.
  found=""
  for _ in $(seq 200); do
    found=$(xdotool search --onlyvisible --name "Orvik Browser" 2>/dev/null | head -n1 || true)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$found" ]; then
    echo "The installer showed no window" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.3  # its first paint
  # The window of the installer with its frame, not the whole virtual screen.
  /usr/bin/import -window "$found" "$2"
  echo "The installer ran on a virtual display; screenshot: $2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' run "$build/setup.exe" "$shot"
