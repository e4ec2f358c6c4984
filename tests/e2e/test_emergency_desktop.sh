#!/usr/bin/env bash
# tests/e2e/test_emergency_desktop.sh - the desktop going away with an unsaved edit on the
# page: the X server killed (on an Xvfb of the test's own), then the program's X client
# killed as xkill does; each leaves the emergency copy of the edited bytes, and the next
# start tells of it before the open dialog. Without an edit nothing is copied.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"
. "$(dirname "$0")/emergency-lib.sh"
TELL_CAPTION="保存されていない編集の控え"

# ---- the X server killed: the program's connection breaks ----
SHARED_DISPLAY=$DISPLAY
session_start_xvfb "$WORK" 1280x1024 160 || e2e_skip "no X server of the test's own"
OWN_XVFB=$XVFB_PID
# A failure before the server is killed leaves it running: it goes with the test.
_stop_own_xvfb() {
  local status=$?
  [ -n "$OWN_XVFB" ] && kill "$OWN_XVFB" 2>/dev/null
  (exit "$status")
  e2e_cleanup
}
trap _stop_own_xvfb EXIT
em_edit
kill -TERM "$OWN_XVFB"
wait "$OWN_XVFB" 2>/dev/null
OWN_XVFB=
em_expect_status "the X server killed" 1
grep -q "X11 connection broke" "$WORK/program.err" || e2e_fail "the program did not end by the broken X connection: $(cat "$WORK/program.err")"
cp -r "$EM_FOLDER" "$WORK/kept"  # for the next start below
em_expect_copy "the X server killed"
export DISPLAY=$SHARED_DISPLAY

# ---- the client killed, as xkill does: the server closes its connection ----
em_edit
xdotool windowkill "$MAIN_WIN" || e2e_fail "xdotool could not kill the program's X client"
em_expect_status "the X client killed" 1
em_expect_copy "the X client killed"

# Without an edit nothing is kept.
e2e_start_on "$EM_FILE" 3
xdotool windowkill "$MAIN_WIN"
em_expect_status "the X client killed with nothing unsaved" 1
em_expect_no_copy "the X client killed with nothing unsaved"

# ---- the next start: told before the open dialog, the copy kept ----
cp -p "$WORK/kept"/* "$EM_FOLDER/"
copy=$(find "$EM_FOLDER" -name '*.copy')
e2e_start
e2e_main_window
sv_wait_dialog "$TELL_CAPTION" "the start after the X server was killed"
told=$DIALOG_WIN
# Its words (the original's path, why, when, the copy's path) are the program tests'.
e2e_screenshot told >/dev/null
e2e_focus "$told"
e2e_key Return
e2e_wait_gone "$told"
e2e_wait "the open dialog after the box" _find_dialog
[ "$(e2e_title "$DIALOG_WIN")" != "$TELL_CAPTION" ] || e2e_fail "the box was shown twice"
e2e_focus "$DIALOG_WIN"
e2e_key Escape
e2e_expect_exit_0 "the first open dialog cancelled"
sv_expect_bytes "$copy" "$EM_SHOWN" "the edited bytes: the copy stays until the user removes it"
e2e_log "passed"
