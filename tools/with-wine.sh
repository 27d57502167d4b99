#!/usr/bin/env bash
# Runs a command with a Wine environment of the project's own: a 32-bit prefix made
# under the zh_CN locale (ANSI code page 936) in build/wineprefix, Wine's virtual
# desktop on a private Xvfb display, and a wineserver for the whole command. Every
# process started here is ended when the command returns.
#   tools/with-wine.sh COMMAND [ARGS...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export LC_ALL=zh_CN.UTF-8
unset WAYLAND_DISPLAY

xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A display of our own unless the caller asks for the one it has (make run with a display).
if [ "${ORVIK_USE_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r num <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$num"
fi

if [ ! -f "$WINEPREFIX/.orvik-ready-zh" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # Every window lives inside Wine's own desktop window, which draws frames and
  # places top-level windows at their requested screen positions.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.orvik-ready-zh"
fi

"$@"
