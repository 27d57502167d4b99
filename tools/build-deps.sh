#!/usr/bin/env bash
# Fetches Debian's sources of zlib, minizip and
# libjpeg-turbo, with Debian's patches applied, and builds libjpeg-turbo for the
# i686 MinGW target (zlib and minizip are built by the project's CMake). Everything lands under $1 (default build/deps); a stamp per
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
  apt-get source -qq "$pkg" >/dev/null 2>&1 && return 0
  $sudo apt-get update -qq
  apt-get source -qq "$pkg" >/dev/null 2>&1 && return 0
  # A mirror may list a version whose files it no longer serves: the next one listed.
  local v
  for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p'); do
    apt-get source -qq "$pkg=$v" >/dev/null 2>&1 && return 0
  done
  echo "build-deps.sh: no version of the source package $pkg could be fetched" >&2
  return 1
}

fetch zlib 'zlib-*/inflate.c'
fetch minizip 'minizip-*/unzip.c'
fetch libjpeg-turbo 'libjpeg-turbo-*/jpeglib.h'

minizipdir=$(ls -d "$deps"/src/minizip-*/ | head -n1)
jpegdir=$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n1)
ln -sfn "${minizipdir%/}" "$deps/minizip"
zlibdir=$(ls -d "$deps"/src/zlib-*/ | head -n1)
ln -sfn "${zlibdir%/}" "$deps/zlib"

# Archives are read only through the caller's file functions (unzOpen2_64); opened
# without them, minizip would fall back to the C runtime's fopen functions. That
# fallback is left out: such an open fails as a file that cannot be opened. (zip.c,
# which only the benchmark's archive writer uses, keeps its own.) Edited once, so the
# file keeps its time stamp on later runs.
fopen_fallback='        fill_fopen64_filefunc(&us.z_filefunc.zfile_func64);'
if grep -qxF "$fopen_fallback" "$minizipdir/unzip.c"; then
  sed -i "s|^$fopen_fallback\$|        return NULL;|" "$minizipdir/unzip.c"
fi
grep -q 'fill_fopen' "$minizipdir/unzip.c" &&
  { echo "build-deps.sh: unzip.c is not as expected; its edit of the fopen fallback failed" >&2; exit 1; }

# The decoder only, small: size-optimised with a section per function, no jump tables
# (each is an absolute address per case, each one a relocation too), no arithmetic
# coding, and the C runtime's own printf and scanf (not MinGW's larger ones). The
# pictures are baseline (one scan each), shown at their own size in full colour with
# the accurate integer inverse DCT: the capabilities beyond that are switched off in
# jmorecfg.h, so their code is not built. The one output layout asked for is BGR
# (the rows of a DIB): the colour converters for the other RGB layouts and for
# RGB565 are not built, nor those to grayscale, CMYK or the file's own colour space
# (jdcolor.c; any other output is refused as a conversion not implemented), and no
# JPEGMEM environment variable is read (NO_GETENV: its getenv and sscanf). The
# memory manager's virtual arrays serve only multi-scan files and two-pass
# quantisation, both off: their methods are left null (jmemmgr.c), and so is the
# block-array allocator that only they and multi-scan files use; with no virtual
# array ever requested, the master's call that realises them would do nothing and is
# left out (jdmaster.c). Their code is then not linked. The Huffman decoder keeps
# its one general path: libjpeg-turbo's second, faster path for MCUs far from the
# buffer's end gives the same coefficients (jdhuff.c), and the pictures are small. The objects carry their
# intermediate code too, so that the installer's link optimises them with the rest
# (with gcc-ar's archive index).
jpeg_flavour="2.1.5 Os sections noarith baseline-only msvcrt-stdio bgr-only no-getenv no-virt-arrays lto bgr-out-only no-realize no-jump-tables huff-one-path 10"
jpeg_off="D_MULTISCAN_FILES_SUPPORTED D_PROGRESSIVE_SUPPORTED SAVE_MARKERS_SUPPORTED BLOCK_SMOOTHING_SUPPORTED
  IDCT_SCALING_SUPPORTED UPSAMPLE_MERGING_SUPPORTED QUANT_1PASS_SUPPORTED QUANT_2PASS_SUPPORTED
  DCT_IFAST_SUPPORTED DCT_FLOAT_SUPPORTED"
ln -sfn "${jpegdir%/}" "$deps/jpeg-src"
if [ ! -f "$deps/jpeg/lib/libjpeg.a" ] || [ "$(cat "$deps/jpeg/flavour" 2>/dev/null)" != "$jpeg_flavour" ]; then
  rm -rf "$deps/jpeg-build" "$deps/jpeg"
  for option in $jpeg_off; do
    sed -i "s|^#define $option\\b.*|/* $option: off in this build */|" "$jpegdir/jmorecfg.h"
  done
  sed -i -e '/^ycc_rgb_convert(/,/^ycck_cmyk_convert(/ s/switch (cinfo->out_color_space) {/switch (JCS_EXT_BGR) {/' \
    -e '/^  switch (cinfo->out_color_space) {/,/^  case JCS_CMYK:/ {
          /^  case JCS_\(RGB\|EXT_RGB\|EXT_RGBX\|EXT_BGRX\|EXT_XBGR\|EXT_XRGB\|EXT_RGBA\|EXT_BGRA\|EXT_ABGR\|EXT_ARGB\):$/d
          /^  case JCS_RGB565:/,/^    break;$/d
        }' "$jpegdir/jdcolor.c"
  sed -i -e '/^  switch (cinfo->out_color_space) {$/,/^  if (cinfo->quantize_colors)$/ {
          /^  case JCS_GRAYSCALE:$/,/^    break;$/d
          /^  case JCS_CMYK:$/,/^    break;$/d
          /Permit null conversion to same output space/,/unsupported non-null conversion/d
          s/\[cinfo->out_color_space\]/[JCS_EXT_BGR]/g
        }' "$jpegdir/jdcolor.c"
  grep -q 'switch (JCS_EXT_BGR)' "$jpegdir/jdcolor.c" && ! grep -q 'case JCS_RGB565:' "$jpegdir/jdcolor.c" &&
    ! grep -qE 'color_convert = (grayscale_convert|rgb_gray_convert|ycck_cmyk_convert);' "$jpegdir/jdcolor.c" ||
    { echo "build-deps.sh: jdcolor.c is not as expected; its BGR-only edit failed" >&2; exit 1; }
  sed -i -E 's/^(  mem->pub\.((request|access)_virt_[sb]array|alloc_barray|realize_virt_arrays) = )[a-z_]+;/\1NULL;/' \
    "$jpegdir/jmemmgr.c"
  sed -i '/^  (\*cinfo->mem->realize_virt_arrays) ((j_common_ptr)cinfo);$/d' "$jpegdir/jdmaster.c"
  sed -i 's/^  int usefast = 1;$/  int usefast = 0;/' "$jpegdir/jdhuff.c"
  grep -qx '  int usefast = 0;' "$jpegdir/jdhuff.c" ||
    { echo "build-deps.sh: jdhuff.c is not as expected; its one-path edit failed" >&2; exit 1; }
  [ "$(grep -cE '^  mem->pub\.((request|access)_virt_[sb]array|alloc_barray|realize_virt_arrays) = NULL;' \
    "$jpegdir/jmemmgr.c")" = 6 ] && ! grep -q 'realize_virt_arrays' "$jpegdir/jdmaster.c" ||
    { echo "build-deps.sh: jmemmgr.c or jdmaster.c is not as expected; the virtual-array edit failed" >&2; exit 1; }
  cmake -S "$jpegdir" -B "$deps/jpeg-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_ARITH_DEC=OFF -DWITH_ARITH_ENC=OFF \
    -DCMAKE_C_FLAGS="-D__USE_MINGW_ANSI_STDIO=0 -DNO_GETENV -fno-jump-tables -flto -ffat-lto-objects -mpreferred-stack-boundary=2" \
    -DCMAKE_AR=/usr/bin/i686-w64-mingw32-gcc-ar -DCMAKE_RANLIB=/usr/bin/i686-w64-mingw32-gcc-ranlib \
    -DCMAKE_INSTALL_PREFIX="$deps/jpeg" >"$deps/jpeg-build.log" 2>&1
  cmake --build "$deps/jpeg-build" --target jpeg-static -j"$(nproc)" >>"$deps/jpeg-build.log" 2>&1
  mkdir -p "$deps/jpeg/lib" "$deps/jpeg/include"
  cp "$deps/jpeg-build/libjpeg.a" "$deps/jpeg/lib/"
  cp "$deps/jpeg-build/jconfig.h" "$deps/jpeg-build/jconfigint.h" "$jpegdir/jpeglib.h" "$jpegdir/jmorecfg.h" \
    "$jpegdir/jerror.h" "$deps/jpeg/include/"
  echo "$jpeg_flavour" >"$deps/jpeg/flavour"
fi
