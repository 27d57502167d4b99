#!/usr/bin/env bash
# Draws the installer's artwork with ImageMagick: the 64 x 64 logo, the graphic
# buttons' pictures (138 x 31) as baseline JPEG at 96 dpi, and the 64 x 64 32-bit
# window icon. The results are committed under resources/art; run this again only
# to change them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/art
mkdir -p "$out"
im=/usr/bin/convert  # the real ImageMagick, not a stand-in earlier on PATH
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
jpeg=(-type TrueColor -strip -density 96 -units PixelsPerInch -interlace none -sampling-factor 2x2 -quality 92)

# The logo: an orange rounded square with a white ring, on the header's mid grey.
"$im" -size 64x64 xc:'#808080' \
  -fill '#FF8000' -draw 'roundrectangle 2,2 61,61 14,14' \
  -fill none -stroke white -strokewidth 7 -draw 'circle 32,32 32,14' \
  -fill white -stroke none -draw 'circle 44,20 44,15' \
  "${jpeg[@]}" "$out/logo.jpg"

# button NAME CAPTION TOP BOTTOM TEXTCOLOUR
button() {
  "$im" -size 138x31 gradient:"$3"-"$4" \
    -fill none -stroke '#202020' -draw 'rectangle 0,0 137,30' \
    -stroke '#FFFFFF40' -draw 'line 1,1 136,1' \
    -font "$font" -pointsize 15 -fill "$5" -stroke none -gravity center -annotate +0+0 "$2" \
    "${jpeg[@]}" "$out/$1.jpg"
}
for set in install:安装 finish:完成; do
  name=${set%%:*} caption=${set#*:}
  button "${name}_normal" "$caption" '#6A6A6A' '#3A3A3A' white
  button "${name}_hover" "$caption" '#8A8A8A' '#555555' white
  button "${name}_pressed" "$caption" '#3A3A3A' '#262626' white
done
button install_disabled 安装 '#4A4A4A' '#3A3A3A' '#8C8C8C'

# The icon: a parcel (an installer package) with the orange logo on its face.
"$im" -size 64x64 xc:none \
  -fill '#C8A26B' -stroke '#6B5230' -strokewidth 2 -draw 'polygon 6,20 32,8 58,20 58,52 32,62 6,52' \
  -fill '#E2C08A' -draw 'polygon 6,20 32,8 58,20 32,32' \
  -fill '#B08850' -draw 'polygon 32,32 58,20 58,52 32,62' \
  -fill '#FF8000' -stroke white -strokewidth 2 -draw 'roundrectangle 12,30 30,48 5,5' \
  -fill none -stroke white -strokewidth 3 -draw 'circle 21,39 21,34' \
  -define icon:auto-resize=64 "$out/setup.ico"
