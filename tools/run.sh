#!/usr/bin/env bash
# Runs build/setup.exe under Wine. With a display it runs there until the user
# closes it; without one it runs on a virtual display, a screenshot of the window is
# saved and its path printed, and the installer is then closed.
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
  for _ in $(seq 100); do
    xdotool search --name "Orvik Browser" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
  /usr/bin/import -window root "$2"
  echo "The installer ran on a virtual display; screenshot: $2"
  wine taskkill /im setup.exe >/dev/null 2>&1 || true
  wait "$pid" || true
' run "$build/setup.exe" "$shot"
