#!/usr/bin/env bash
# tests/e2e/test_edit.sh - the arrow keys, typed hex digits in upper and lower case and left
# clicks on the hex area, on the real program: the plain-text copy of the text area shows the
# digits as typed and the characters updated, and the saved file holds the edited bytes.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

# 64 bytes, four rows of printable ASCII: offset k holds the k-th character of the line below.
file="$WORK/edit.bin"
printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/' >"$file"
[ "$(stat -c %s "$file")" = 64 ] || e2e_fail "the sample file is $(stat -c %s "$file") bytes, not 64"
cp "$file" "$WORK/edited.bin"   # what the document should hold, edited along with the program
title="${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 1/1"

# ---- helpers of this test ----

# expected_page [ROW:COL:DIGIT]... - expected.txt: page 1 of the edited bytes as drawn, with
# a digit typed in lower case kept in its cell (page ROW, window column COL).
expected_page() {
  local edit row col digit script=
  for edit in "$@"; do
    IFS=: read -r row col digit <<<"$edit"
    script="$script$((row + 2))s/^\\(.\\{$col\\}\\)./\\1$digit/;"
  done
  e2e_page_text "$WORK/edited.bin" 1 | LC_ALL=C sed "$script" >"$WORK/expected.txt"
}

# click_cell COL ROW - a left click in the middle of a text cell.
click_cell() {
  local x y
  read -r x y < <(e2e_cell_center "$1" "$2")
  e2e_click "$x" "$y"
}

# click_type COL ROW KEY OFFSET HEX WHAT - a left click on cell COL, ROW, then KEY typed,
# which should make the byte at OFFSET HEX; checked on the screen before anything else is
# sent, because a click is an event and is served before any key still queued.
click_type() {
  click_cell "$1" "$2"
  e2e_key "$3"
  e2e_poke "$WORK/edited.bin" "$4" "$5"
  expected_page 0:14:e 1:17:f
  e2e_expect_copy "$WORK/expected.txt" "page 1 after $6"
}

# ---- the test ----

e2e_start_on "$file" 1
expected_page
e2e_expect_copy "$WORK/expected.txt" "page 1 as opened"

# Keys. The cursor starts on the high digit of offset 0; a digit moves it on by one digit,
# the arrows by one digit or one row. Each digit below is checked through the bytes it
# lands in.
e2e_focus "$MAIN_WIN"
e2e_key 0                    # offset 0 high:  41 -> 01, a control byte: a blank character
e2e_poke "$WORK/edited.bin" 0 01
e2e_key Right Right e        # offset 1 low:   42 -> 4e
e2e_poke "$WORK/edited.bin" 1 4E
e2e_key Down 6 f             # offset 18:      53 -> 6f
e2e_poke "$WORK/edited.bin" 18 6F
e2e_key Left Left Left A     # offset 17 low:  52 -> 5A
e2e_poke "$WORK/edited.bin" 17 5A
e2e_key Down Down 2 1        # offset 50:      79 -> 21
e2e_poke "$WORK/edited.bin" 50 21
e2e_key Down 3               # no byte 16 further on: Down beeps and stays; offset 51 high: 7A -> 3A
e2e_poke "$WORK/edited.bin" 51 3A
e2e_key Up B                 # offset 35 low:  6A -> 6B
e2e_poke "$WORK/edited.bin" 35 6B
expected_page 0:14:e 1:17:f
e2e_expect_copy "$WORK/expected.txt" "page 1 after the keys (lower-case digits kept as typed)"

# Left clicks on the hex area put the cursor on the digit under the pointer.
click_type 38 6 5 41 75 "a click on the low digit of byte 9 of page row 2 and 5"
click_type 48 5 D 28 6D "a click on the blank after byte 12 of page row 1 (its low digit) and D"
# The cursor went on to the high digit of offset 29, and clicks elsewhere leave it there.
click_type 20 9 7 29 74 "a click on page row 5, past the end of the data (a beep), and 7"
click_type 62 4 0 29 70 "a click on the character column (ignored) and 0"
e2e_wait_title "$title"

# The document as the program holds it: saved with File > 上書き保存(&S), the file has
# exactly the edited bytes.
_file_is_edited() { cmp -s "$file" "$WORK/edited.bin"; }
e2e_focus "$MAIN_WIN"
e2e_key alt+f
e2e_wait "the File menu to open" _popups_more_than 0
e2e_key s
if ! e2e_poll "$E2E_TIMEOUT" _file_is_edited; then
  e2e_log "expected bytes:"; od -An -tx1 "$WORK/edited.bin" >&3
  e2e_log "saved bytes:"; od -An -tx1 "$file" >&3
  e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for the saved file to hold the edited bytes"
fi

# Saved, the document is not modified: Alt+F4 ends the program without a question.
e2e_close_unmodified
e2e_log "passed"
