#!/usr/bin/env bash
# tests/e2e/test_pages.sh - the five page buttons clicked at their pixel places on a file of
# four pages, and the page-number prompt answered and cancelled by typing; the title and the
# plain-text copy of the text area are checked after each.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

# 1000 bytes: pages 1 to 3 full, page 4 with 232 bytes.
file="$WORK/pages.bin"
e2e_ascii_sample "$file" 1000
cp "$file" "$WORK/original.bin"

# ---- helpers of this test ----

# expect_page N - the title names page N of 4 and the clipboard copy shows page N.
expect_page() {
  e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= $1/4"
  e2e_page_text "$file" "$1" >"$WORK/expected.txt"
  e2e_expect_copy "$WORK/expected.txt" "page $1"
}

_prompt_shows() {
  _find_dialog || return 1
  [ "$(e2e_title "$DIALOG_WIN")" = "頁の指定" ] || return 1
  [ "$DIALOG_WIN" != "${1:-}" ]
}
# wait_prompt [OLD] - waits for the prompt (a dialog "頁の指定" other than OLD); sets DIALOG_WIN.
wait_prompt() { e2e_wait "the page-number prompt \"頁の指定\"${1:+ to show again}" _prompt_shows "${1:-}"; }

# answer TEXT - types TEXT into the prompt and presses Return.
answer() {
  e2e_focus "$DIALOG_WIN"
  [ -z "$1" ] || xdotool type --delay 20 -- "$1"
  e2e_key Return
}

# ---- the test ----

e2e_start_on "$file" 4
expect_page 1

# The buttons, one click each: next, next, last, previous, first.
for step in "2 2" "2 3" "3 4" "1 3" "0 1"; do
  read -r button page <<<"$step"
  e2e_click_button "$button"
  expect_page "$page"
done

# Previous is disabled on page 1: its click raises nothing, and next then gives page 2.
e2e_click_button 1
e2e_click_button 2
expect_page 2
# Next is disabled on the last page: previous after it gives page 3, not 4.
e2e_click_button 3
expect_page 4
e2e_click_button 2
e2e_click_button 1
expect_page 3
# First on page 1 and last on the last page show the same page again.
e2e_click_button 0
expect_page 1
e2e_click_button 0
expect_page 1

# The prompt: an answer typed and Return.
e2e_click_button 4
wait_prompt
shot=$(e2e_screenshot prompt) && e2e_log "screenshot of the prompt: $shot"
answer 3
e2e_wait_gone "$DIALOG_WIN"
expect_page 3

# A page out of range asks again, with an empty field: the second answer alone counts.
# Keys typed straight after the prompt closes reach the dump, without the test focusing
# the window: the prompt gives the focus back. The cursor moves to the low digit of
# offset 273 and a digit is typed there.
cp "$file" "$WORK/edited.bin"
b273=$(e2e_hex_at "$file" 273)
low=$([ "${b273:1:1}" = 1 ] && echo 2 || echo 1)  # 0x21 to 0x72: a character of its own
e2e_click_button 4
wait_prompt
answer 5
old=$DIALOG_WIN
wait_prompt "$old"
answer "  2"
e2e_wait_gone "$DIALOG_WIN"
e2e_wait_focus "$MAIN_WIN"
e2e_key Right Right Right Down "$low"
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/4"
e2e_poke "$WORK/edited.bin" 273 "${b273:0:1}$low"
e2e_page_text "$WORK/edited.bin" 2 >"$WORK/expected.txt"
e2e_expect_copy "$WORK/expected.txt" "page 2 with offset 273 typed over after the prompt"

# A cancelled prompt keeps the page and redraws it, the cursor on its first byte: a
# digit typed straight after the cancel lands in offset 256, the first byte of page 2.
e2e_click_button 4
wait_prompt
e2e_focus "$DIALOG_WIN"
e2e_key Escape
e2e_wait_gone "$DIALOG_WIN"
e2e_wait_focus "$MAIN_WIN"
b256=$(e2e_hex_at "$file" 256)
high=$([ "${b256:0:1}" = 4 ] && echo 5 || echo 4)  # 0x40 to 0x5F: a character of its own
e2e_key "$high"
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/4"
e2e_poke "$WORK/edited.bin" 256 "$high${b256:1:1}"
e2e_page_text "$WORK/edited.bin" 2 >"$WORK/expected.txt"
e2e_expect_copy "$WORK/expected.txt" "page 2 with offset 256 typed over after the cancel"

# Both typed back to their old digits, the document is not modified: Alt+F4 ends at once.
e2e_key Left "${b256:0:1}" Right Right Down "${b273:1:1}"
e2e_page_text "$file" 2 >"$WORK/expected.txt"
e2e_expect_copy "$WORK/expected.txt" "page 2 as it was"
e2e_close_unmodified
cmp -s "$file" "$WORK/original.bin" || e2e_fail "the file changed on disk"
e2e_log "passed"
