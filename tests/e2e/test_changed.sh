#!/usr/bin/env bash
# tests/e2e/test_changed.sh - File > Save over a file that another program changed after
# it was opened: the program asks first; いいえ keeps the other program's file and the
# edits, a later はい writes the edits over it.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

OVERWRITE_CAPTION="上書きの確認"

data="$WORK/data"
mkdir "$data"
file="$data/sample.bin"
sv_make_sample "$file"
e2e_start_on "$file" 3

# 41 over byte 0, shown on the page before anything else happens.
expected="$WORK/expected.bin"
cp "$file" "$expected"
sv_patch "$expected" 0 41
sv_type 4 1
sv_wait_page "$expected" 1

# Another program adds to the file meanwhile.
printf 'added by another program\n' >>"$file"
cp "$file" "$WORK/outside.bin"

# File > Save asks; いいえ (n) writes nothing: the file is as the other program left it,
# the window shows the edit, and no temporary file is left.
sv_menu s
sv_wait_dialog "$OVERWRITE_CAPTION" "File > Save over a file another program changed"
shot=$(e2e_screenshot question) || e2e_fail "could not take a screenshot"
e2e_log "screenshot: $shot"
QUESTION_WIN=$DIALOG_WIN
sv_answer n
# The copy of the page is served after the answer, so a write it caused would be done.
sv_wait_page "$expected" 1
sv_expect_bytes "$file" "$WORK/outside.bin" "the other program's bytes after いいえ"
sv_expect_running "いいえ to the overwrite question" "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 1/3"
sv_expect_listing "$data" sample.bin

# The edits are still the document's: File > Save asks again, and はい (y) writes them,
# the document's 600 bytes over the other program's 625.
sv_menu s
sv_wait_dialog "$OVERWRITE_CAPTION" "File > Save again over the changed file"
QUESTION_WIN=$DIALOG_WIN
sv_answer y
sv_wait_bytes "$file" "$expected" "the edited bytes after はい"
sv_wait_menus_closed
sv_expect_listing "$data" sample.bin

# Everything is saved: the exit asks nothing.
sv_menu x
sv_wait_end_quietly "File > Nokkuraの終了(&X) with everything saved"
e2e_expect_exit_0 "File > Nokkuraの終了(&X) with everything saved"
e2e_log "passed"
