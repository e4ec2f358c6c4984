#!/usr/bin/env bash
# tests/e2e/test_page_keys.sh - the page keys (PageUp, PageDown, Ctrl+Home, Ctrl+End, Ctrl+G) on the first, a middle and the last of four pages, typed between digits.
#
# Each key is its button's click in its turn among the keys: a digit typed just before it
# lands on the page it was typed on, one typed just after it on the page it turned to; a
# disabled button's key does nothing. Ctrl+S at the end saves what the keys left, which
# must be the bytes this script expects, byte for byte.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

file="$WORK/pages.bin"
e2e_ascii_sample "$file" 1000  # pages 1 to 3 full, page 4 with 232 bytes
cp "$file" "$WORK/expected.bin"

expect_page() { e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= $1/4"; }

# high OFFSET DIGIT / low OFFSET DIGIT - the expected bytes after DIGIT typed over one half.
high() { local b; b=$(e2e_hex_at "$WORK/expected.bin" "$1"); e2e_poke "$WORK/expected.bin" "$1" "$2${b:1:1}"; }
low() { local b; b=$(e2e_hex_at "$WORK/expected.bin" "$1"); e2e_poke "$WORK/expected.bin" "$1" "${b:0:1}$2"; }

# go PAGE - to the page by the keys themselves (Ctrl+Home, then PageDown, or Ctrl+End).
go() {
  e2e_focus "$MAIN_WIN"
  case $1 in
    1) e2e_key ctrl+Home ;;
    2) e2e_key ctrl+Home Next ;;
    4) e2e_key ctrl+End ;;
  esac
  expect_page "$1"
}

e2e_start_on "$file" 4

# The table: key, the page it starts on, the page it reaches (0: its button is disabled).
while read -r key from after; do
  go "$from"
  e2e_log "$key on page $from"
  e2e_key 5 "$key" 6  # 5 before the key, 6 after it, in one burst
  page=$((after == 0 ? from : after))
  expect_page "$page"
  high $(((from - 1) * 256)) 5
  if [ "$after" = 0 ]; then
    low $(((from - 1) * 256)) 6  # the cursor went on to the low digit of the same byte
  else
    high $(((page - 1) * 256)) 6  # the new page's first byte
  fi
  # The page shows the bytes expected: the copy of the text area says so.
  e2e_page_text "$WORK/expected.bin" "$page" >"$WORK/expected.txt"
  e2e_expect_copy "$WORK/expected.txt" "page $page after $key from page $from"
done <<'TABLE'
ctrl+Home 1 1
ctrl+Home 2 1
ctrl+Home 4 1
Prior 1 0
Prior 2 1
Prior 4 3
Next 1 2
Next 2 3
Next 4 0
ctrl+End 1 4
ctrl+End 2 4
ctrl+End 4 4
TABLE

# Ctrl+G: the prompt, on each of the three pages; its answer turns the page.
for from in 1 2 4; do
  go "$from"
  e2e_key 5 ctrl+g
  e2e_wait_dialog
  [ "$(e2e_title "$DIALOG_WIN")" = "頁の指定" ] || e2e_fail "Ctrl+G opened \"$(e2e_title "$DIALOG_WIN")\", not the prompt"
  e2e_focus "$DIALOG_WIN"
  e2e_key 3 Return
  e2e_wait_gone "$DIALOG_WIN"
  expect_page 3
  e2e_wait_focus "$MAIN_WIN"
  e2e_key 6
  high $(((from - 1) * 256)) 5
  high 512 6
  e2e_page_text "$WORK/expected.bin" 3 >"$WORK/expected.txt"
  e2e_expect_copy "$WORK/expected.txt" "page 3 after Ctrl+G from page $from"
done

# Saved with Ctrl+S: the file holds every digit where this script expects it.
e2e_focus "$MAIN_WIN"
e2e_key ctrl+s
e2e_poll "$E2E_TIMEOUT" cmp -s "$file" "$WORK/expected.bin" ||
  e2e_fail "the saved file differs from the bytes expected: $(cmp "$file" "$WORK/expected.bin" 2>&1)"
e2e_close_unmodified
e2e_log "passed"
