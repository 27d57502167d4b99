#!/usr/bin/env bash
# Runs a command with a Wine environment of the project's own: a 32-bit prefix made
# under the zh_CN locale (ANSI code page 936) with Wine's theme off, Wine's virtual
# desktop on a private Xvfb display, and a wineserver for the whole command. Every
# process started here is ended when the command returns.
#   tools/with-wine.sh COMMAND [ARGS...]
# The prefix is ORVIK_WINEPREFIX (default build/wineprefix). A WINEPREFIX of the
# caller's is never used, and only a prefix this script made is ever deleted.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ORVIK_WINEPREFIX:-$root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export LC_ALL=zh_CN.UTF-8
unset WAYLAND_DISPLAY

made_here=.orvik-made      # in every prefix this script made
# ORVIK_LOGPIXELS=N makes a prefix whose screen has N dots per inch (96 is 100 %).
ready=.orvik-ready-zh-classic-fonts-cues${ORVIK_LOGPIXELS:+-dpi$ORVIK_LOGPIXELS}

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
  num=""
  read -r -t 20 num <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$num" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-wine.sh: Xvfb did not start (no display number reported)" >&2
    exit 1
  fi
  export DISPLAY=":$num"
fi

if [ ! -f "$WINEPREFIX/$ready" ]; then
  if [ -e "$WINEPREFIX" ]; then
    # An earlier prefix of ours (also one of an older harness, which left its ready
    # marker) is made anew; anything else is left alone.
    if [ -f "$WINEPREFIX/$made_here" ] || [ -f "$WINEPREFIX/.orvik-ready-zh" ]; then
      rm -rf "$WINEPREFIX"
    elif [ -n "$(ls -A "$WINEPREFIX" 2>/dev/null)" ]; then
      echo "with-wine.sh: $WINEPREFIX is not a prefix this harness made; set ORVIK_WINEPREFIX to another folder" >&2
      exit 1
    fi
  fi
  mkdir -p "$WINEPREFIX"
  touch "$WINEPREFIX/$made_here"
  wineboot -i >/dev/null 2>&1
  # Every window lives inside Wine's own desktop window, which draws frames and
  # places top-level windows at their requested screen positions.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  # No visual styles, as a classic Windows draws: the segmented progress bar.
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f >/dev/null 2>&1
  # Keyboard cues (focus rectangles, access keys) hidden until the keyboard is
  # used, as Windows has it unless the user asks otherwise; Wine's own default
  # shows them always. The rest of the mask is Wine's.
  wine reg add 'HKCU\Control Panel\Desktop' /v UserPreferencesMask /t REG_BINARY /d 1000028012000000 /f \
    >/dev/null 2>&1
  if [ -n "${ORVIK_LOGPIXELS:-}" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ORVIK_LOGPIXELS" /f >/dev/null 2>&1
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
      /t REG_DWORD /d "$ORVIK_LOGPIXELS" /f >/dev/null 2>&1
  fi
  wineserver -w
  # Wine links Desktop, Documents ... to the Unix home; real folders keep what the
  # tests write inside the prefix.
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
  done
  # Wine's own fonts (Marlett draws the caption buttons, which are letters without
  # it) from Debian's fonts-wine; this Wine does not load them from its data folder.
  if compgen -G "/usr/share/wine/fonts/*.ttf" >/dev/null; then
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
  touch "$WINEPREFIX/$ready"
fi

# Drive D: of the tests' own, for program folders off drive C:.
mkdir -p "$root/build/drive_d"
ln -sfn "$root/build/drive_d" "$WINEPREFIX/dosdevices/d:"

"$@"
