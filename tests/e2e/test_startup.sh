#!/usr/bin/env bash
# tests/e2e/test_startup.sh - the program started as a user starts it: the open dialog
# answered with a typed path, page 1 of a 300-byte file in the title and on the clipboard.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

# 300 bytes, two pages. Row 0 holds CR, LF and NUL among text; row 1 a code page 932
# pair, half-width katakana and a tab; the last row of page 2 ends in a NUL. The rest
# is printable ASCII, backslash and tilde included.
file="$WORK/sample.bin"
{
  printf 'Hello\r\n\000ABC~\\ 12'
  printf '\202\240\202\242Nokkura\261\262\t!!'
  for i in $(seq 0 266); do printf "\\$(printf '%03o' $((32 + (i * 7) % 95)))"; done
  printf '\000'
} >"$file"
[ "$(stat -c %s "$file")" = 300 ] || e2e_fail "the sample file is $(stat -c %s "$file") bytes, not 300"

e2e_start_asked
# While the first file is asked for, the caption is the program's name alone.
[ "$(e2e_title)" = Nokkura ] || e2e_fail "title while the open dialog shows: \"$(e2e_title)\", expected \"Nokkura\""
e2e_screenshot open-dialog >/dev/null

e2e_answer_open "$file" 2

# The text area as plain text: the header and the 16 rows of page 1.
e2e_page_text "$file" 1 >"$WORK/expected.txt"
e2e_copy_text key   # Alt+Space; the other tests open the menu with a right press
e2e_wait_clipboard "$WORK/expected.txt"
shot=$(e2e_screenshot page1) || e2e_fail "could not take a screenshot"
e2e_log "screenshot: $shot"

# Closed with Alt+F4, an unmodified document ends the program without a question.
e2e_close_unmodified
e2e_log "passed"
