#!/usr/bin/env bash
# The console on Windows (under Wine, code page 932) and on Linux (given --code-page 932) give the
# same report bytes for the same Shift_JIS tree, and rename its names whole:
#   SameReportTest.sh LINUX_KAVEX_CLI WINDOWS_KAVEX_CLI_EXE WINE_RUN
# Wine shows a Linux file name in UTF-8 to Windows programs as code page 932, so the Windows tree
# is the Linux one with its names in UTF-8; contents and the definition file are Shift_JIS in both.
set -euo pipefail
linux_cli=$1 windows_cli=$2 wine_run=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

make_tree() {  # make_tree ROOT NAME-ENCODER
  local root=$1 name=$2
  mkdir -p "$root/$($name 表フォルダ)/$($name ソ)"
  sjis $'表とソと能\r\n表示\r\n' > "$root/$($name 表フォルダ)/$($name ソース.txt)"
  sjis $'ソフト 表 abc\r\n' > "$root/$($name 能.txt)"
  sjis $'表\r\n' > "$root/$($name 表フォルダ)/$($name ソ)/$($name 表.c)"
  sjis $'表>裏\r\nソ>ゾ\r\nabc>xyz\r\n' > "$root/defs.txt"
}
utf8() { printf '%s' "$1"; }

make_tree "$work/linux" sjis
make_tree "$work/windows" utf8

# The two systems' summary lines differ only in the seconds.
(cd "$work/linux" && XDG_STATE_HOME="$work/state" "$linux_cli" --code-page 932 -d defs.txt \
  "$(sjis 表フォルダ)" "$(sjis 能.txt)" > ../linux-report 2> ../linux-err)
(cd "$work/windows" && "$wine_run" "$windows_cli" -d defs.txt 表フォルダ 能.txt \
  > ../windows-report 2> ../windows-err)

status=0
if ! cmp -s "$work/linux-report" "$work/windows-report"; then
  echo "the reports differ:"; diff <(iconv -f CP932 -t UTF-8 "$work/linux-report") \
    <(iconv -f CP932 -t UTF-8 "$work/windows-report") || true
  status=1
fi
seconds='s/, [0-9.]* s$//'
if ! diff <(sed "$seconds" "$work/linux-err") <(sed "$seconds" "$work/windows-err"); then
  echo "the summary lines differ"; status=1
fi
# Both renamed the same names, whole.
linux_names=$(cd "$work/linux" && find . | sort | iconv -f CP932 -t UTF-8)
windows_names=$(cd "$work/windows" && find . | sort)
if [ "$linux_names" != "$windows_names" ]; then
  echo "the names differ:"; diff <(echo "$linux_names") <(echo "$windows_names") || true
  status=1
fi
grep -qx './裏フォルダ/ゾ/裏.c' <<<"$windows_names" || { echo "not renamed whole"; status=1; }
cmp -s "$work/linux/$(sjis 能.txt)" "$work/windows/能.txt" || { echo "contents differ"; status=1; }
[ "$status" -eq 0 ] && echo "same report, $(wc -c < "$work/windows-report") bytes, same names"
exit "$status"
