#!/usr/bin/env bash
# tests/e2e/test_cancel.sh - cancelling the first open dialog ends the program at once,
# with status 0, without a message and without ever showing a page.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_start_asked
[ "$(e2e_title)" = Nokkura ] || e2e_fail "title while the open dialog shows: \"$(e2e_title)\", expected \"Nokkura\""
dialog=$DIALOG_WIN

e2e_focus "$dialog"
e2e_key Escape

# Until the program has gone: no title that names a page, no other window (a message).
_ended_quietly() {
  local w title
  for w in $(e2e_windows); do
    title=$(e2e_title "$w")
    case "$title" in
      *ﾍﾟｰｼﾞ=*) e2e_fail "a page was shown after the cancel: title \"$title\"" ;;
    esac
    [ "$w" = "$MAIN_WIN" ] || [ "$w" = "$dialog" ] || [ -z "$title" ] ||
      e2e_fail "a window \"$title\" appeared after the cancel"
  done
  ! e2e_alive
}
e2e_wait "the program (pid $PID) to end after Escape in the open dialog" _ended_quietly
e2e_wait_exit
[ "$EXIT_STATUS" = 0 ] || e2e_fail "the program exited with status $EXIT_STATUS after the cancel, expected 0"
[ -s "$WORK/program.err" ] && e2e_log "note: the program wrote to standard error: $(head -c 500 "$WORK/program.err")"
e2e_log "passed"
