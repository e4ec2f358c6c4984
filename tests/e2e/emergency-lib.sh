# tests/e2e/emergency-lib.sh - what the emergency copy's tests share: an unsaved edit on the page, and the copy looked for in the state folder.
#
# Sourced after lib.sh and save-lib.sh. The state folder is the test's own (e2e_init).
# shellcheck shell=bash

EM_FOLDER="$XDG_STATE_HOME/nokkura"
EM_FILE="$WORK/sample.bin"      # the document the tests edit
EM_ORIGINAL="$WORK/original.bin"  # its bytes as they must stay on disk
EM_SHOWN="$WORK/shown.bin"      # its bytes with the edit: 41 at offset 0
sv_make_sample "$EM_FILE"
cp "$EM_FILE" "$EM_ORIGINAL"
cp "$EM_FILE" "$EM_SHOWN"
sv_patch "$EM_SHOWN" 0 41

# em_edit - starts the program on the document, types 4 1 over its first byte and waits
# until the window shows it: the edit has reached the program, unsaved.
em_edit() {
  cp "$EM_ORIGINAL" "$EM_FILE"
  e2e_start_on "$EM_FILE" 3
  sv_type 4 1
  sv_wait_page "$EM_SHOWN" 1
}

# em_expect_copy WHAT - the state folder holds one copy with the edited bytes and its
# record naming the document; the document itself is as it was. Clears the folder.
em_expect_copy() {
  local copies records
  copies=$(find "$EM_FOLDER" -maxdepth 1 -name '*.copy' 2>/dev/null)
  records=$(find "$EM_FOLDER" -maxdepth 1 -name '*.record' 2>/dev/null)
  [ "$(echo "$copies" | grep -c .)" = 1 ] && [ "$(echo "$records" | grep -c .)" = 1 ] ||
    e2e_fail "after $1 the state folder holds \"$(ls -A "$EM_FOLDER" 2>/dev/null | tr '\n' ' ')\", expected one copy and one record"
  sv_expect_bytes "$copies" "$EM_SHOWN" "the edited bytes after $1"
  grep -qxF "path ${#EM_FILE} $EM_FILE" "$records" || e2e_fail "the record after $1 does not name $EM_FILE: $(cat "$records")"
  [ "$(stat -c %a "$copies")" = 600 ] || e2e_fail "the copy after $1 has mode $(stat -c %a "$copies"), expected 600"
  sv_expect_bytes "$EM_FILE" "$EM_ORIGINAL" "its original bytes after $1"
  rm -rf "$EM_FOLDER"
}

# em_expect_no_copy WHAT - no copy and no record in the state folder.
em_expect_no_copy() {
  [ -z "$(find "$EM_FOLDER" -maxdepth 1 \( -name '*.copy' -o -name '*.record' \) 2>/dev/null)" ] ||
    e2e_fail "after $1 the state folder holds \"$(ls -A "$EM_FOLDER" | tr '\n' ' ')\", expected no copy"
}

# em_expect_status WHAT N - the program has ended with status N.
em_expect_status() {
  e2e_wait_exit
  [ "$EXIT_STATUS" = "$2" ] || e2e_fail "the program exited with status $EXIT_STATUS after $1, expected $2"
}
