#!/usr/bin/env bash
# tests/e2e/test_place.sh - the main window at its place (70, 54), unless a screen too
# small for it there (though not for the window) would leave part of it off the screen:
# then it is moved just enough; on a screen too small for the window, at its top-left
# corner. The open dialog of the start lies wholly on the screen. Each row runs the
# program on an X display of its own.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Each row: the screen in pixels, Qt's scale, and where the window's top-left corner
# must be in the screen's pixels ("end" for the y that puts its bottom on the screen's
# last pixel rows, within a pixel of rounding).
CASES=(
  "1280x1024  1    70  54"
  "760x500    1    40  49"
  "1280x720   1.5  105 end"
  "1280x720   2    0   0"
  "640x480    1    0   0"
)

SESSION_NAME=$TEST_NAME
XVFB_PID=
stop_xvfb() {
  session_stop "$XVFB_PID" Xvfb
  XVFB_PID=
}
trap 'stop_xvfb; e2e_cleanup' EXIT

row=0
for c in "${CASES[@]}"; do
  row=$((row + 1))
  read -r size scale want_x want_y <<<"$c"
  e2e_log "row $row: $c"
  # An X display of its own, beside the test run's.
  session_start_xvfb "$WORK" "$size" || e2e_fail "row $row: no X display with a $size screen"
  screen_h=${size#*x}
  # The window's place and size once the open dialog of the start has come up over it.
  QT_SCALE_FACTOR=$scale e2e_start_asked
  eval "$(xdotool getwindowgeometry --shell "$MAIN_WIN")"
  e2e_log "the window at $X, $Y, $WIDTH x $HEIGHT on the $size screen at scale $scale"
  [ "$X" = "$want_x" ] || e2e_fail "row $row: the window's left edge is at $X, expected $want_x"
  if [ "$want_y" = end ]; then
    bottom=$((Y + HEIGHT))
    [ "$bottom" -le "$screen_h" ] && [ "$bottom" -ge $((screen_h - 1)) ] ||
      e2e_fail "row $row: the window's bottom edge is at $bottom, expected the screen's last row $screen_h"
  else
    [ "$Y" = "$want_y" ] || e2e_fail "row $row: the window's top edge is at $Y, expected $want_y"
  fi
  # The open dialog: wholly on the screen, once it has fitted itself there.
  screen_w=${size%x*}
  _dialog_on_screen() {
    local at
    at=$(xdotool getwindowgeometry --shell "$DIALOG_WIN" 2>/dev/null) || return 1
    eval "$(sed 's/^/D_/' <<<"$at")"
    DIALOG_AT="$D_X, $D_Y, $D_WIDTH x $D_HEIGHT"
    [ "$D_X" -ge 0 ] && [ "$D_Y" -ge 0 ] && [ $((D_X + D_WIDTH)) -le "$screen_w" ] &&
      [ $((D_Y + D_HEIGHT)) -le "$screen_h" ]
  }
  DIALOG_AT=
  e2e_poll "$E2E_TIMEOUT" _dialog_on_screen ||
    e2e_fail "row $row: the open dialog is at $DIALOG_AT, not wholly on the $size screen"
  e2e_log "the open dialog at $DIALOG_AT"
  kill -TERM "$PID"
  e2e_wait_exit
  stop_xvfb
done
e2e_log "passed (${#CASES[@]} rows)"
