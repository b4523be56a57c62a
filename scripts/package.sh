#!/usr/bin/env bash
# Builds the Debian package kavex_<version>_<arch>.deb from a Release build without tests (in
# build-package) and prints its path on the last line: ./scripts/package.sh
# Install it with: sudo apt install ./build-package/kavex_<version>_<arch>.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build-package"
# The dates in the package (manual pages, metainfo) are the last commit's, so that one commit
# always makes the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j 2
cd "$build"
cpack -G DEB | tee cpack.log
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' cpack.log
