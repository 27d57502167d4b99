#!/usr/bin/env bash
# Draws the installer's artwork with ImageMagick: the logo, the graphic buttons'
# pictures as baseline JPEG at 96 dpi, each at 1x (the 96-DPI layout: a 64 x 64
# logo, 138 x 31 buttons) and at 2x (what the window draws above 96 DPI: a 112 x
# 112 logo, twice its 56 x 56 box, and 276 x 62 buttons), and the window icon at
# 16, 24, 32, 48, 64 and 256 pixels, 32 bits with alpha, each image stored as PNG.
# Every size is drawn from the same shapes, not scaled from another picture. The
# results are committed under resources/art; run this again only to change them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/art
mkdir -p "$out"
im=/usr/bin/convert  # the real ImageMagick, not a stand-in earlier on PATH
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
jpeg=(-type TrueColor -strip -density 96 -units PixelsPerInch -interlace none -sampling-factor 2x2 -quality 92)
png=(-strip -define png:exclude-chunks=date,time)

# The logo: an orange rounded square with a white ring, on the header's mid grey.
"$im" -size 64x64 xc:'#808080' \
  -fill '#FF8000' -draw 'roundrectangle 2,2 61,61 14,14' \
  -fill none -stroke white -strokewidth 7 -draw 'circle 32,32 32,14' \
  -fill white -stroke none -draw 'circle 44,20 44,15' \
  "${jpeg[@]}" "$out/logo.jpg"
# The same shapes at 1.75 times: the box is 56 of the picture's 64 pixels, so twice
# the box is 112.
"$im" -size 112x112 xc:'#808080' \
  -fill '#FF8000' -draw 'roundrectangle 3.5,3.5 106.75,106.75 24.5,24.5' \
  -fill none -stroke white -strokewidth 12.25 -draw 'circle 56,56 56,24.5' \
  -fill white -stroke none -draw 'circle 77,35 77,26.25' \
  "${jpeg[@]}" "$out/logo_2x.jpg"

# button NAME CAPTION TOP BOTTOM TEXTCOLOUR
button() {
  "$im" -size 138x31 gradient:"$3"-"$4" \
    -fill none -stroke '#202020' -draw 'rectangle 0,0 137,30' \
    -stroke '#FFFFFF40' -draw 'line 1,1 136,1' \
    -font "$font" -pointsize 15 -fill "$5" -stroke none -gravity center -annotate +0+0 "$2" \
    "${jpeg[@]}" "$out/$1.jpg"
  "$im" -size 276x62 gradient:"$3"-"$4" \
    -fill none -stroke '#202020' -strokewidth 2 -draw 'rectangle 1,1 274,60' \
    -stroke '#FFFFFF40' -strokewidth 2 -draw 'line 2,3 273,3' \
    -font "$font" -pointsize 30 -fill "$5" -stroke none -gravity center -annotate +0+0 "$2" \
    "${jpeg[@]}" "$out/$1_2x.jpg"
}
for set in install:安装 finish:完成; do
  name=${set%%:*} caption=${set#*:}
  button "${name}_normal" "$caption" '#6A6A6A' '#3A3A3A' white
  button "${name}_hover" "$caption" '#8A8A8A' '#555555' white
  button "${name}_pressed" "$caption" '#3A3A3A' '#262626' white
done
button install_disabled 安装 '#4A4A4A' '#3A3A3A' '#8C8C8C'

# The icon: a parcel (an installer package) with the orange logo on its face, drawn
# on a 64-pixel grid and scaled to each size before it is drawn.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 24 32 48 64 256)
for size in "${sizes[@]}"; do
  scale=$(awk "BEGIN { print $size / 64 }")
  "$im" -size "${size}x${size}" xc:none \
    -draw "scale $scale,$scale fill '#C8A26B' stroke '#6B5230' stroke-width 2 polygon 6,20 32,8 58,20 58,52 32,62 6,52" \
    -draw "scale $scale,$scale fill '#E2C08A' stroke '#6B5230' stroke-width 2 polygon 6,20 32,8 58,20 32,32" \
    -draw "scale $scale,$scale fill '#B08850' stroke '#6B5230' stroke-width 2 polygon 32,32 58,20 58,52 32,62" \
    -draw "scale $scale,$scale fill '#FF8000' stroke white stroke-width 2 roundrectangle 12,30 30,48 5,5" \
    -draw "scale $scale,$scale fill none stroke white stroke-width 3 circle 21,39 21,34" \
    "${png[@]}" "PNG32:$tmp/$size.png"
  # Recompressed losslessly (the same pixels, transparent ones included); the image
  # stays 32-bit RGBA, which every Windows that reads PNG icons draws.
  zopflipng -y -m --iterations=50 --filters=01234mepb "$tmp/$size.png" "$tmp/$size.z.png" >/dev/null
  [ "$(od -An -tu1 -j24 -N2 "$tmp/$size.z.png" | tr -s ' ')" = " 8 6" ] ||
    { echo "make-artwork.sh: zopflipng changed the $size-pixel icon's colour type" >&2; exit 1; }
  cmp -s <("$im" "$tmp/$size.png" -depth 8 rgba:-) <("$im" "$tmp/$size.z.png" -depth 8 rgba:-) ||
    { echo "make-artwork.sh: zopflipng changed the $size-pixel icon's pixels" >&2; exit 1; }
  mv "$tmp/$size.z.png" "$tmp/$size.png"
done
# The icon file: its directory, then each image's PNG as it is.
python3 - "$out/setup.ico" "$tmp" "${sizes[@]}" <<'PY'
import struct, sys
path, folder, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = [open(f"{folder}/{s}.png", "rb").read() for s in sizes]
offset = 6 + 16 * len(images)
head = struct.pack("<HHH", 0, 1, len(images))
for size, data in zip(sizes, images):
    side = 0 if size >= 256 else size
    head += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(path, "wb") as f:
    f.write(head + b"".join(images))
PY
