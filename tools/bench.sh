#!/usr/bin/env bash
# The extraction benchmark under Wine: the large archive is generated once and kept
# in the Wine prefix; each measurement runs in a process of its own.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench="wine $build/unzip_bench.exe"
[ -f "$WINEPREFIX/drive_c/orvik-bench/large.zip" ] || $bench generate 'C:\orvik-bench\large.zip'
$bench small 'C:\orvik-bench\small.zip' >/dev/null
$bench extract 'C:\orvik-bench\small.zip'
$bench extract 'C:\orvik-bench\large.zip'
