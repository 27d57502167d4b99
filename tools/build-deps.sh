#!/usr/bin/env bash
# Fetches Debian's sources of minizip and
# libjpeg-turbo, with Debian's patches applied, and builds libjpeg-turbo for the
# i686 MinGW target. Everything lands under $1 (default build/deps); a stamp per
# step makes a second run return at once.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=${1:-$root/build/deps}
mkdir -p "$deps/src"
cd "$deps/src"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Source packages need a deb-src entry; it is derived from the machine's own entry
# rather than naming any mirror here.
ensure_sources() {
  [ -f /etc/apt/sources.list.d/debian-src.sources ] && return 0
  [ -f /etc/apt/sources.list.d/debian.sources ] || return 0
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  $sudo apt-get update -qq
}

fetch() { # fetch SOURCE-PACKAGE DIR-GLOB
  local pkg=$1 glob=$2
  compgen -G "$glob" >/dev/null && return 0
  ensure_sources
  apt-get source -qq "$pkg" >/dev/null 2>&1 || { $sudo apt-get update -qq && apt-get source -qq "$pkg" >/dev/null; }
}

fetch minizip 'minizip-*/unzip.c'
fetch libjpeg-turbo 'libjpeg-turbo-*/jpeglib.h'

minizipdir=$(ls -d "$deps"/src/minizip-*/ | head -n1)
jpegdir=$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n1)
ln -sfn "${minizipdir%/}" "$deps/minizip"

# The decoder only, small: size-optimised with a section per function, no arithmetic
# coding, and the C runtime's own printf and scanf (not MinGW's larger ones).
jpeg_flavour="2.1.5 Os sections noarith msvcrt-stdio 2"
ln -sfn "${jpegdir%/}" "$deps/jpeg-src"
if [ ! -f "$deps/jpeg/lib/libjpeg.a" ] || [ "$(cat "$deps/jpeg/flavour" 2>/dev/null)" != "$jpeg_flavour" ]; then
  rm -rf "$deps/jpeg-build" "$deps/jpeg"
  cmake -S "$jpegdir" -B "$deps/jpeg-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_ARITH_DEC=OFF -DWITH_ARITH_ENC=OFF \
    -DCMAKE_C_FLAGS="-D__USE_MINGW_ANSI_STDIO=0" \
    -DCMAKE_INSTALL_PREFIX="$deps/jpeg" >"$deps/jpeg-build.log" 2>&1
  cmake --build "$deps/jpeg-build" --target jpeg-static -j"$(nproc)" >>"$deps/jpeg-build.log" 2>&1
  mkdir -p "$deps/jpeg/lib" "$deps/jpeg/include"
  cp "$deps/jpeg-build/libjpeg.a" "$deps/jpeg/lib/"
  cp "$deps/jpeg-build/jconfig.h" "$deps/jpeg-build/jconfigint.h" "$jpegdir/jpeglib.h" "$jpegdir/jmorecfg.h" \
    "$jpegdir/jerror.h" "$deps/jpeg/include/"
  echo "$jpeg_flavour" >"$deps/jpeg/flavour"
fi
