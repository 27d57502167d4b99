#!/usr/bin/env bash
# Copies the screenshots that the end-to-end tests take of the real window into
# docs/ as PNG: run `make test` first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shots=$root/build/screenshots
mkdir -p "$root/docs"
for name in page0 installing finish install_hover; do
  /usr/bin/convert "$shots/$name.bmp" -strip "$root/docs/$name.png"
done
echo "updated docs/: page0 installing finish install_hover"
