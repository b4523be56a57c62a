#!/usr/bin/env bash
# Builds everything and runs every test: ./scripts/test.sh [build-folder] [extra cmake arguments...]
# When the mingw-w64 cross compiler and Wine are installed (install-deps.sh installs them), the
# Windows console and its tests are built too, in <build-folder>-windows, and run under Wine; not
# for a sanitizer build, which has nothing to add there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${1:-"$top/build"}
shift || true
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j 2
ctest --test-dir "$build" --output-on-failure -j 2

case " $* " in *KAVEX_SANITIZE=ON*) exit 0 ;; esac
command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null || exit 0
windows_build="$build-windows"
werror=OFF
case " $* " in *KAVEX_WERROR=ON*) werror=ON ;; esac
cmake -S "$top" -B "$windows_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DKAVEX_WERROR="$werror" \
  -DKAVEX_LINUX_CLI="$build/cli/kavex-cli"
cmake --build "$windows_build" -j 2
# One Wine server for all the test programs, kept a minute after the last one ends: each Wine
# process then starts in a fraction of a second instead of several. (Where one runs already for the
# prefix, it serves.)
export KAVEX_WINEPREFIX=${KAVEX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kavex-wine}
mkdir -p "$KAVEX_WINEPREFIX"
WINEPREFIX=$KAVEX_WINEPREFIX wineserver -p 60 2>/dev/null || true
"$top/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix once
ctest --test-dir "$windows_build" --output-on-failure -j 2
