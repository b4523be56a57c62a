#!/usr/bin/env bash
# Builds the console and the window for 64-bit Windows with mingw-w64 (static kavex-cli.exe and
# kavex.exe that need no DLL beside them) and packs them with the README into
# build-windows/kavex-cli-<version>-windows-x64.zip;
# prints the zip's path on the last line: ./scripts/build-windows.sh [build-folder] [cmake args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${1:-"$top/build-windows"}
shift || true
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" "$@"
cmake --build "$build" -j 2 --target kavex-cli kavex
version=$(sed -n 's/^project(Kavex VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
staging="$build/zip/kavex-cli-$version-windows-x64"
rm -rf "$build/zip"
mkdir -p "$staging"
x86_64-w64-mingw32-strip -o "$staging/kavex-cli.exe" "$build/cli/kavex-cli.exe"
x86_64-w64-mingw32-strip -o "$staging/kavex.exe" "$build/winapp/kavex.exe"
# The README with Windows line ends, so Notepad shows it whole.
sed 's/$/\r/' "$top/README.md" > "$staging/README.txt"
zip="$build/kavex-cli-$version-windows-x64.zip"
rm -f "$zip"
(cd "$build/zip" && zip -q -r -X "$zip" "kavex-cli-$version-windows-x64")
echo "$zip"
