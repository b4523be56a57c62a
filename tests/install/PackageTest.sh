#!/usr/bin/env bash
# Makes the Debian package from a build folder with cpack (or takes the one scripts/package.sh made),
# unpacks it into a scratch root and checks what a user gets: the control fields and the file list,
# the installed programs (their version and a small run), the manual pages (rendered without
# warnings), the shell completions (found where each shell looks, offering every option of
# --help), the AppStream metainfo and the desktop entry (both validated).
#   PackageTest.sh <build-folder> <version> <window ON|OFF> [kavex_<version>_<arch>.deb]
set -euo pipefail
build=$1
version=$2
window=$3
deb=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

arch=$(dpkg --print-architecture)
if [ -z "$deb" ]; then
  cpack -G DEB -B "$scratch/cpack" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log" >&2; fail "cpack could not make the package"; }
  deb=$scratch/cpack/kavex_${version}_${arch}.deb
fi
[ -f "$deb" ] || fail "$deb was not made"
[ "$(basename "$deb")" = "kavex_${version}_${arch}.deb" ] || fail "the package is named $deb"

# --- control fields
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kavex ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
# Hyperscan, where the build found it, comes in with the programs that link it.
if readelf -d "$build/cli/kavex-cli" 2>/dev/null | grep -q 'libhs\.so'; then
  [[ $depends == *libhyperscan5* ]] || fail "Depends lacks Hyperscan: $depends"
fi
if [ "$window" = ON ]; then
  [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks Qt: $depends"
  [ "$(field Recommends)" = qt6-translations-l10n ] || fail "Recommends: $(field Recommends)"
fi
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"
if LC_ALL=C grep -q '[^ -~]' <<<"$description"; then fail "the description is not plain English"; fi
[ "$(printf '%s\n' "$description" | LC_ALL=C wc -L)" -le 80 ] || fail "description lines over 80"

# --- file list: every file, all owned by root
expected=(
  usr/bin/kavex-cli
  usr/share/bash-completion/completions/kavex-cli
  usr/share/doc/kavex/changelog.gz
  usr/share/fish/vendor_completions.d/kavex-cli.fish
  usr/share/man/man1/kavex-cli.1.gz
  usr/share/zsh/vendor-completions/_kavex-cli
)
if [ "$window" = ON ]; then
  expected+=(
    usr/bin/kavex
    usr/share/applications/kavex.desktop
    usr/share/icons/hicolor/scalable/apps/kavex.svg
    usr/share/man/man1/kavex.1.gz
    usr/share/metainfo/org.example.kavex.metainfo.xml
  )
  for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/kavex.png")
  done
fi
dpkg-deb --contents "$deb" >"$scratch/contents"
awk '$6 !~ /\/$/ { sub(/^\.\//, "", $6); print $6 }' "$scratch/contents" | sort >"$scratch/files"
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" >&2 || fail "the file list differs (- expected, + packed)"
if awk '$2 != "root/root"' "$scratch/contents" | grep -q .; then fail "files not owned by root"; fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr

[ "$(zcat "$usr/share/doc/kavex/changelog.gz" | head -n 1)" = \
  "kavex ($version) unstable; urgency=medium" ] || fail "the changelog does not name $version"

# --- the programs
[ "$("$usr/bin/kavex-cli" --version)" = "kavex-cli $version" ] || fail "kavex-cli --version"
if [ "$window" = ON ]; then
  [ "$(QT_QPA_PLATFORM=offscreen "$usr/bin/kavex" --version)" = "kavex $version" ] ||
    fail "kavex --version"
fi
run=$scratch/run
mkdir -p "$run/tree/sub"
printf 'foo and foo\n' >"$run/tree/sub/foo.txt"
printf 'nothing\n' >"$run/tree/other.txt"
printf 'foo>bar\n' >"$run/definitions.txt"
(cd "$run" && XDG_STATE_HOME=$scratch/state LC_ALL=C.UTF-8 \
  "$usr/bin/kavex-cli" -d definitions.txt tree >report.txt) || fail "the run ended with $?"
[ "$(cat "$run/tree/sub/bar.txt")" = "bar and bar" ] || fail "the run did not replace foo"
[ ! -e "$run/tree/sub/foo.txt" ] || fail "foo.txt was not renamed"
[ "$(cat "$run/tree/other.txt")" = nothing ] || fail "a file without a match changed"
[ "$(grep -c '^\[foo\]>\[bar\]$' "$run/report.txt")" = 3 ] || fail "the report: $(cat "$run/report.txt")"

# The options a program's --help lists, long and short, a line each.
options_of() {
  "$usr/bin/$1" --help | grep -oE '(^|[ ,])(-[a-z]|--[a-z][a-z-]*)\b' | tr -d ' ,' | sort -u
}
mapfile -t options < <(options_of kavex-cli)
[ "${#options[@]}" -ge 5 ] || fail "no options found in kavex-cli --help"

# --- manual pages: rendered at 80 columns without a warning, the version in the footer
pages=(kavex-cli)
[ "$window" = ON ] && pages+=(kavex)
for page in "${pages[@]}"; do
  file=$usr/share/man/man1/$page.1.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    fail "man could not render $page(1)"
  [ ! -s "$scratch/$page.err" ] || fail "$page(1) renders with warnings: $(cat "$scratch/$page.err")"
  [ "$(LC_ALL=C.UTF-8 wc -L <"$scratch/$page.txt")" -le 80 ] || fail "$page(1) is wider than 80"
  tail -n 1 "$scratch/$page.txt" | grep -q "Kavex $version " || fail "$page(1) lacks the version"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'DEFINITION FILE' 'EXIT STATUS' ENVIRONMENT \
    FILES EXAMPLES; do
    grep -qx "$section" "$scratch/$page.txt" || fail "$page(1) has no $section section"
  done
done
for page in "${pages[@]}"; do
  while read -r option; do
    grep -qE -- "(^|[ ,])$option\b" "$scratch/$page.txt" || fail "$page(1) lacks $option"
  done < <(QT_QPA_PLATFORM=offscreen options_of "$page")
done

# --- shell completions, each found where its shell looks for it and offering every option
export HOME=$scratch/home PATH=$usr/bin:$PATH XDG_DATA_DIRS=$usr/share:/usr/share
mkdir -p "$HOME"
# shellcheck disable=SC2016 # expanded by the inner shell
bash_complete='source "$1"; COMP_WORDS=("${@:2}"); COMP_CWORD=$(($# - 2)); _kavex_cli;
  printf "%s\n" "${COMPREPLY[@]}"'
completion=$usr/share/bash-completion/completions/kavex-cli
[ "$(bash -c "source '$completion' && complete -p kavex-cli")" = "complete -F _kavex_cli kavex-cli" ] ||
  fail "sourcing the bash completion does not complete kavex-cli"
bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion kavex-cli &&
  complete -p kavex-cli' >/dev/null || fail "bash-completion does not find the completion"
bash -c "$bash_complete" - "$completion" kavex-cli - >"$scratch/bash-options"
bash -c "$bash_complete" - "$completion" kavex-cli --entries '' >"$scratch/bash-entries"
[ "$(tr '\n' ' ' <"$scratch/bash-entries")" = "all files folders " ] || fail "bash: --entries values"

HOME=$scratch/home fish -c 'complete -C "kavex-cli -"' | cut -f1 >"$scratch/fish-options"
[ "$(fish -c 'complete -C "kavex-cli --entries "' | cut -f1 | tr '\n' ' ')" = "all files folders " ] ||
  fail "fish: --entries values"

zsh_completion=$usr/share/zsh/vendor-completions/_kavex-cli
zsh -n "$zsh_completion" || fail "the zsh completion does not parse"
zsh_folder=${zsh_completion%/*}
zsh -fc 'print -l $fpath' | grep -qx -- "${zsh_folder#"$root"}" ||
  fail "zsh does not look in ${zsh_folder#"$root"}"
[ "$(zsh -fc "fpath=($zsh_folder \$fpath); autoload -Uz compinit; compinit -u -D;
  print -r -- \${_comps[kavex-cli]}")" = _kavex-cli ] || fail "zsh does not take _kavex-cli"

for option in "${options[@]}"; do
  grep -qx -- "$option" "$scratch/bash-options" || fail "bash does not offer $option"
  grep -qx -- "$option" "$scratch/fish-options" || fail "fish does not offer $option"
  grep -qE -- "${option}[]=+},[]" "$zsh_completion" || fail "zsh does not offer $option"
done

# --- AppStream metainfo and desktop entry
if [ "$window" = ON ]; then
  metainfo=$usr/share/metainfo/org.example.kavex.metainfo.xml
  appstreamcli validate --no-net "$metainfo" >"$scratch/appstream" ||
    fail "the metainfo is not valid: $(cat "$scratch/appstream")"
  appstreamcli validate-tree --no-net "$root" >"$scratch/appstream" ||
    fail "the installed tree is not valid: $(cat "$scratch/appstream")"
  grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" ||
    fail "the metainfo does not name release $version"
  entry=$usr/share/applications/kavex.desktop
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
  grep -qx 'MimeType=inode/directory;text/plain;' "$entry" ||
    fail "the desktop entry does not open folders and text files"
fi
echo "checked $deb"
