#!/usr/bin/env bash
# Runs a Windows program under Wine as a Japanese system sees it (ANSI code page 932):
#   scripts/wine-run.sh program.exe [arguments...]
# The Wine prefix is KAVEX_WINEPREFIX, else one kept in ~/.cache; made on first use.
set -euo pipefail
export WINEPREFIX=${KAVEX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kavex-wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
for wine in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$wine" >/dev/null 2>&1; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: no wine64 found" >&2
exit 127
