#!/usr/bin/env bash
# Renders kavex.exe's window after a sample run and its information dialog under Wine (code page
# 932) in a virtual desktop on a virtual display:
#   ./scripts/screenshot-windows.sh [folder]   (default docs: windows-main.png, windows-information.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build-windows"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DKAVEX_BUILD_SCREENSHOT=ON
cmake --build "$build" -j 2 --target kavex_screenshot
out=${1:-"$top/docs"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Wine's drive Z: shows it
# Wine's own desktop window draws the dialogs' frames and captions, which no window manager does
# on the bare virtual display.
xvfb-run -a -s "-screen 0 1024x768x24" "$top/scripts/wine-run.sh" explorer /desktop=kavex,900x700 \
  "$(windows_path "$build/winapp/kavex_screenshot.exe")" \
  "$(windows_path "$work/main.bmp")" "$(windows_path "$work/information.bmp")"
python3 "$top/scripts/bmp-to-png.py" "$work/main.bmp" "$out/windows-main.png"
python3 "$top/scripts/bmp-to-png.py" "$work/information.bmp" "$out/windows-information.png"
ls "$out/windows-main.png" "$out/windows-information.png"
