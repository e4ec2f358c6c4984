#!/usr/bin/env bash
# tests/install/tree.sh PREFIX ID SOURCE - what an installation holds: exactly the files
# below, the launcher and the AppStream metadata valid, the manual page without a
# warning, every icon the size of its folder and the rendering of its drawing, the small
# ones on their pixel grid.
set -uo pipefail
prefix=$1 id=$2 source=$3
failures=0
fail() { echo "install.tree: FAILED: $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "install.tree: skipped: $1 is not installed (scripts/install-deps)" >&2; exit 77; }; }
for tool in desktop-file-validate appstreamcli groff man identify convert rsvg-convert; do need "$tool"; done

# ---- the tree ----
expected=$(cat <<LIST | LC_ALL=C sort
bin/nokkura
share/nokkura/ソフトウェア説明書.txt
share/applications/$id.desktop
share/metainfo/$id.metainfo.xml
share/icons/hicolor/scalable/apps/$id.svg
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/22x22/apps/$id.png
share/icons/hicolor/24x24/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/man/man1/nokkura.1.gz
share/doc/nokkura/README.md
share/doc/nokkura/LICENSE
share/doc/nokkura/copyright
share/doc/nokkura/changelog.gz
LIST
)
got=$(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
if [ "$got" != "$expected" ]; then
  fail "the installed files differ from the list (- expected, + installed):"
  diff <(echo "$expected") <(echo "$got") | grep '^[<>]' | sed 's/^</  -/; s/^>/  +/' >&2
fi
[ -x "$prefix/bin/nokkura" ] || fail "bin/nokkura is not executable"
cmp -s "$prefix/share/nokkura/ソフトウェア説明書.txt" "$source/doc/ソフトウェア説明書.txt" ||
  fail "the installed help text is not doc/ソフトウェア説明書.txt"

# ---- the launcher ----
launcher=$prefix/share/applications/$id.desktop
out=$(desktop-file-validate "$launcher" 2>&1)
# Not even a hint: a launcher in two main categories is listed twice by some menus.
[ -z "$out" ] || fail "desktop-file-validate: $out"
field() { sed -n "s/^$1=//p" "$launcher"; }
[ "$(field Exec)" = nokkura ] || fail "Exec is \"$(field Exec)\", not nokkura"
[ "$(field Icon)" = "$id" ] || fail "Icon is \"$(field Icon)\", not the application id $id"
[ "$(field Name)" = Nokkura ] || fail "Name is \"$(field Name)\""
[ "$(field Terminal)" = false ] || fail "Terminal is \"$(field Terminal)\""
[ "$(field Categories)" = "Utility;" ] || fail "Categories is \"$(field Categories)\""
for key in 'GenericName' 'GenericName\[ja\]' 'Comment' 'Comment\[ja\]' 'Keywords' 'Keywords\[ja\]' 'StartupWMClass'; do
  [ -n "$(field "$key")" ] || fail "the launcher has no $key"
done

# ---- the metadata ----
metainfo=$prefix/share/metainfo/$id.metainfo.xml
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
if echo "$out" | grep -Eq '^[EW]: '; then fail "appstreamcli validate: $out"; fi
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata does not launch $id.desktop"
grep -q '<summary xml:lang="ja">' "$metainfo" || fail "the metadata has no Japanese summary"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metadata has no screenshot"

# ---- the manual page ----
page=$prefix/share/man/man1/nokkura.1.gz
out=$(zcat "$page" | groff -man -ww -z 2>&1)
[ -z "$out" ] || fail "groff -man -ww -z warns: $out"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$prefix.man-errors") || fail "man -l failed: $(cat "$prefix.man-errors")"
[ -s "$prefix.man-errors" ] && fail "man -l warns: $(cat "$prefix.man-errors")"
rm -f "$prefix.man-errors"
for section in NAME SYNOPSIS DESCRIPTION 'KEYS AND MOUSE' 'MENU COMMANDS' FILES LIMITS 'EXIT STATUS'; do
  echo "$text" | grep -qx "$section" || fail "the manual page has no section $section"
done
echo "$text" | grep -q '8,388,351' || fail "the manual page does not give the 8,388,351-byte limit"

# ---- the icons: the drawings at every size ----
# A pixel that is neither transparent nor one of the drawings' own colours is blended:
# drawn off the pixel grid. The sizes drawn on their grid blend only along the folded
# corner's diagonal and the page's round corners, at most one pixel a pixel of size.
palette=$(grep -ho '#[0-9a-fA-F]\{6\}' "$source"/data/icon*.svg | tr a-f A-F | sort -u | paste -sd'|')
blended() {
  convert "$1" -depth 8 txt:- | awk -v palette="^($palette)\$" 'NR > 1 {
    alpha = substr($3, 8, 2); if (alpha == "00") next
    if (alpha != "FF" || substr($3, 1, 7) !~ palette) n++ } END { print n + 0 }'
}
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] ||
    fail "$png is $(identify -format '%wx%h' "$png" 2>/dev/null), not ${size}x${size}"
  cmp -s "$png" "$source/data/icons/$size.png" || fail "$png is not data/icons/$size.png"
  case $size in
    16 | 22 | 24 | 32)
      n=$(blended "$png")
      [ "$n" -le "$size" ] || fail "the $size-pixel icon is blurred: $n pixels lie off its pixel grid" ;;
  esac
done
cmp -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" "$source/data/icon.svg" || fail "the scalable icon is not data/icon.svg"
"$source/scripts/render-icons" --check >&2 || fail "the PNG icons are not the renderings of their drawings (data/icon*.svg)"

[ "$failures" = 0 ] || exit 1
echo "install.tree: every file in place and valid"
