#!/usr/bin/env bash
# tests/e2e/test_print_system.sh - the print system is loaded by the first print: nothing of
# libcups, nor of the libraries it brings, is mapped while the user opens, views and edits;
# after File > Print it is. Where the machine has no libcups (as root: a mount namespace in
# which the library cannot be loaded), the program starts all the same, and File > Print
# reports error 27 with what is missing, and goes on.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

# libcups and what it alone brings: TLS, service discovery, Kerberos.
PRINT_LIBRARIES='/lib(cups|gnutls|avahi-client|avahi-common|gssapi_krb5|krb5|krb5support|k5crypto)\.so'

# The print libraries the program has mapped, one path a line; empty for none.
print_libraries_mapped() { grep -oE "/[^ ]*${PRINT_LIBRARIES#/}[^ ]*" "/proc/$PID/maps" 2>/dev/null | sort -u; }
_print_system_mapped() { print_libraries_mapped | grep -q '/libcups\.so'; }

expect_no_print_library() {
  local mapped
  mapped=$(print_libraries_mapped)
  [ -z "$mapped" ] || e2e_fail "$1, the program has print libraries mapped: $(echo "$mapped" | tr '\n' ' ')"
}

file="$WORK/two.bin"
for i in $(seq 0 299); do printf "\\$(printf '%03o' $((32 + (i * 7) % 95)))"; done >"$file"

# File > Print from the keyboard: Alt+F opens the File menu, P chooses 印刷(&P).
choose_print() {
  e2e_focus "$MAIN_WIN"
  e2e_key alt+f
  e2e_wait "the File menu to open" _popups_more_than 0
  e2e_key p
}

# The error report: a titled window of the program other than the main window. Sets DIALOG_WIN.
_find_report() {
  local w
  for w in $(e2e_windows); do
    [ "$w" = "$MAIN_WIN" ] && continue
    [ -n "$(e2e_title "$w")" ] && DIALOG_WIN=$w && return 0
  done
  return 1
}

# Starts the program, opens the file and types one digit: the user has viewed and edited.
start_and_edit() {
  e2e_start_asked
  expect_no_print_library "while the open dialog shows"
  e2e_answer_open "$file" 2
  e2e_geometry
  e2e_focus "$MAIN_WIN"
  e2e_click_button 2   # BUTTON3, "次   頁"
  e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/2"
  e2e_focus "$MAIN_WIN"
  e2e_key 3   # the first byte of page 2, 0x72, becomes 0x32
  expect_no_print_library "after an open, a page change and a typed digit"
}

# Answers the report with Return; the program goes on on the same page, and ends on Alt+F4
# after its question about the typed digit, answered いいえ (N).
go_on_and_end() {
  e2e_focus "$DIALOG_WIN"
  e2e_key Return
  e2e_wait_gone "$DIALOG_WIN"
  e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/2"
  e2e_alive || e2e_fail "the program ended after the printer error"
  e2e_focus "$MAIN_WIN"
  e2e_key alt+F4
  e2e_wait_dialog
  e2e_focus "$DIALOG_WIN"
  e2e_key n
  e2e_wait_exit
  [ "$EXIT_STATUS" = 0 ] || e2e_fail "the program exited with status $EXIT_STATUS, expected 0"
}

# ---- the print system is loaded by the first print ----
# No print server: the print fails with error 27, once libcups has been loaded to ask it.
cups_server=${CUPS_SERVER-}
export CUPS_SERVER="$WORK/no-cupsd.sock"
start_and_edit
choose_print
e2e_wait "the error report of the print" _find_report
e2e_wait "libcups in /proc/$PID/maps after File > Print" _print_system_mapped
e2e_log "mapped after the print: $(print_libraries_mapped | xargs -n 1 basename | tr '\n' ' ')"
go_on_and_end
if [ -n "$cups_server" ]; then export CUPS_SERVER=$cups_server; else unset CUPS_SERVER; fi

# ---- a machine without libcups ----
[ "$(id -u)" = 0 ] || e2e_skip "not root: no mount namespace in which libcups is missing"
command -v unshare >/dev/null || e2e_skip "unshare is not installed (util-linux)"
library=$(ldconfig -p | awk '$1 == "libcups.so.2" { print $NF; exit }')
[ -n "$library" ] || e2e_skip "libcups.so.2 is not installed: nothing to take away"
library=$(readlink -f "$library")
unshare -m --propagation private true 2>/dev/null || e2e_skip "no mount namespaces here (unshare -m)"
# The program started in a mount namespace of its own in which the library is an empty
# file: the dynamic loader cannot load it there. Each step execs the next, so the pid is
# the program's.
real_program=$PROGRAM
PROGRAM="$WORK/without-cups"
cat >"$PROGRAM" <<EOF
#!/bin/sh
exec unshare -m --propagation private sh -c 'mount --bind /dev/null "\$0" && exec "\$1"' '$library' '$real_program'
EOF
chmod 0755 "$PROGRAM"
start_and_edit
choose_print
e2e_wait "the error report of the print without libcups" _find_report
# Its text (error 27 and what is missing) is checked by the runtime's tests; here, that it
# comes as the only window beside the main one, with no progress box before it.
e2e_log "report \"$(e2e_title "$DIALOG_WIN")\" without libcups"
e2e_screenshot no-print-system >/dev/null
[ "$(e2e_title "$DIALOG_WIN")" = "$(basename "$real_program").EXE" ] ||
  e2e_fail "the window after File > Print is \"$(e2e_title "$DIALOG_WIN")\", not the error report"
[ -z "$(e2e_windows | grep -vx "$MAIN_WIN" | grep -vx "$DIALOG_WIN")" ] ||
  e2e_fail "another window beside the report: $(e2e_describe_windows)"
expect_no_print_library "after a print without libcups"
go_on_and_end
e2e_log "passed"
