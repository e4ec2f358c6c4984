#!/usr/bin/env bash
# tests/e2e/test_save.sh - File > Save and Save As as a user gives them: digits typed over
# the page, the commands chosen by their mnemonics, the bytes on disk compared with the
# expected file, the title following the new name, and a later Save writing to it.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

data="$WORK/data"
mkdir "$data"
file="$data/sample.bin"
sv_make_sample "$file"
chmod 0640 "$file"
cp "$file" "$WORK/original.bin"

e2e_start_on "$file" 3

# Over page 1, from its first digit: 41 over byte 0; byte 1 skipped; 7E over byte 2;
# down a row to byte 19 (5C); the low digit alone of byte 20 (4D becomes 43).
expected="$WORK/expected.bin"
cp "$file" "$expected"
sv_patch "$expected" 0 41
sv_patch "$expected" 2 7E
sv_patch "$expected" 19 5C
sv_patch "$expected" 20 43
sv_type 4 1 Right Right 7 E Down 5 C Right 3
sv_wait_page "$expected" 1
sv_expect_bytes "$file" "$WORK/original.bin" "its original bytes before any save"

# File > 上書き保存(&S): the file holds exactly the edited bytes, 600 of them, with its
# permission bits, and no temporary file is left beside it.
sv_menu s
sv_wait_bytes "$file" "$expected" "the edited bytes after File > Save"
[ "$(stat -c %s "$file")" = 600 ] || e2e_fail "the saved file is $(stat -c %s "$file") bytes, expected 600"
[ "$(stat -c %a "$file")" = 640 ] || e2e_fail "the saved file's mode is $(stat -c %a "$file"), expected 640 as before"
sv_wait_menus_closed
sv_expect_listing "$data" sample.bin
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 1/3"

# File > 名前を付けて保存(&A): the dialog of that title; a new name typed without an
# extension is used as typed. The new file holds the bytes, the title names it.
copy="$data/saved-copy"
sv_menu a
sv_wait_dialog "名前を付けて保存" "File > 名前を付けて保存(&A)"
e2e_screenshot save-as-dialog >/dev/null
e2e_type_path "$DIALOG_WIN" "$copy"
e2e_wait_gone "$DIALOG_WIN"
sv_wait_bytes "$copy" "$expected" "the edited bytes after Save As"
e2e_wait_title "${TITLE_HEAD}${copy}  ﾍﾟｰｼﾞ= 1/3"
sv_expect_bytes "$file" "$expected" "the bytes of the first save after Save As"
sv_expect_listing "$data" sample.bin saved-copy

# The document goes on under the new name: one more edit (61 over byte 21, where the
# cursor stands) and File > Save write to the copy and leave the first file alone.
expected2="$WORK/expected2.bin"
cp "$expected" "$expected2"
sv_patch "$expected2" 21 61
sv_type 6 1
sv_wait_page "$expected2" 1
sv_menu s
sv_wait_bytes "$copy" "$expected2" "the second edit after File > Save under the new name"
sv_wait_menus_closed
sv_expect_bytes "$file" "$expected" "the bytes of the first save, untouched by the save under the new name"
sv_expect_listing "$data" sample.bin saved-copy
shot=$(e2e_screenshot saved) || e2e_fail "could not take a screenshot"
e2e_log "screenshot: $shot"

# Everything is saved: File > Nokkuraの終了(&X) ends the program without a question.
sv_menu x
sv_wait_end_quietly "File > Nokkuraの終了(&X) with everything saved"
e2e_expect_exit_0 "File > Nokkuraの終了(&X) with everything saved"
sv_expect_bytes "$copy" "$expected2" "the saved bytes after the exit"
e2e_log "passed"
