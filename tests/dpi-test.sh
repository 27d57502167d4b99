#!/usr/bin/env bash
# The DPI tests of the end-to-end program in a Wine prefix of their own whose screen
# has DPI dots per inch, on a display of their own.
#   dpi-test.sh BUILD_DIR DPI
set -euo pipefail
build=$(cd "$1" && pwd)
dpi=$2
root=$(cd "$(dirname "$0")/.." && pwd)
export ORVIK_WINEPREFIX=$build/wineprefix-dpi$dpi ORVIK_LOGPIXELS=$dpi ORVIK_EXPECT_DPI=$dpi
exec "$root/tools/with-wine.sh" wine "$build/e2e_tests.exe" --gtest_filter='DpiTest.*'
