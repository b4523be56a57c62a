#!/usr/bin/env bash
# Renders the program icon res/kavex.svg into the PNG sizes a desktop needs (res/icons/kavex-N.png).
# The PNGs are committed; run this after changing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/res/icons"
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" "$top/res/kavex.svg" \
    --output "$top/res/icons/kavex-$size.png"
done
# The Windows window's icon: the 16, 32 and 48 pixel images in one .ico.
python3 "$top/scripts/make-ico.py" "$top/res/kavex.ico" \
  "$top/res/icons/kavex-16.png" "$top/res/icons/kavex-32.png" "$top/res/icons/kavex-48.png"
