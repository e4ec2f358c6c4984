#!/usr/bin/env bash
# tests/e2e/test_emergency_wayland.sh - the Wayland compositor crashing with an unsaved
# edit on the page: the program, on a sway of the test's own, loses its connection and
# leaves the emergency copy of the edited bytes; without an edit nothing is copied; the
# next start, on a new compositor, tells of the copy before the open dialog.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
. "$(dirname "$0")/wayland-lib.sh"
wl_init "$@"
. "$(dirname "$0")/emergency-lib.sh"
TELL_CAPTION="保存されていない編集の控え"
OPEN_CAPTION="開く"

# wl_open FILE PAGES - starts the program and opens FILE by typing its path into the open
# dialog of the start; waits for the title that names it on page 1 of PAGES and for its
# keyboard focus. Sets MAIN_WIN.
wl_open() {
  e2e_start
  wl_wait_window "$OPEN_CAPTION" "at the start"
  local dialog=$WL_WIN
  wl_focus "$dialog"
  wl_type -- "$1"
  wl_type -k Return
  wl_wait_gone "$dialog" "the open dialog"
  wl_wait_window "${TITLE_HEAD}$1  ﾍﾟｰｼﾞ= 1/$2" "after the open"
  MAIN_WIN=$WL_WIN
  wl_focus "$MAIN_WIN"
}

# The compositor killed: the program ends by its broken connection, with status 1.
wl_crash() {
  wl_kill_compositor KILL
  em_expect_status "$1" 1
  grep -q "The Wayland connection" "$WORK/program.err" ||
    wl_fail "the program did not end by the broken Wayland connection after $1"
}

# ---- an unsaved edit: 4 1 over the first byte ----
wl_start_compositor
cp "$EM_ORIGINAL" "$EM_FILE"
wl_open "$EM_FILE" 3
# The program serves keys in their order: once the page key typed after the digits has
# turned the page, the digits have been served too.
wl_type 41 -k Next
wl_wait_window "${TITLE_HEAD}$EM_FILE  ﾍﾟｰｼﾞ= 2/3" "after 4 1 and PageDown"
wl_crash "the compositor killed"
cp -r "$EM_FOLDER" "$WORK/kept"  # for the next start below
em_expect_copy "the compositor killed"

# ---- nothing unsaved: nothing kept ----
wl_start_compositor
wl_open "$EM_FILE" 3
wl_crash "the compositor killed with nothing unsaved"
em_expect_no_copy "the compositor killed with nothing unsaved"

# ---- the next start, on a new compositor: told before the open dialog, the copy kept ----
cp -p "$WORK/kept"/* "$EM_FOLDER/"
copy=$(find "$EM_FOLDER" -name '*.copy')
wl_start_compositor
e2e_start
wl_wait_window "$TELL_CAPTION" "at the start after the compositor was killed"
told=$WL_WIN
_window_titled "$OPEN_CAPTION" && wl_fail "the open dialog is up beside the box that tells of the copy"
# Its words (the original's path, why, when, the copy's path) are the program tests'.
wl_screenshot told "$told" >/dev/null
wl_focus "$told"
wl_type -k Return
wl_wait_gone "$told" "the box that tells of the copy"
wl_wait_window "$OPEN_CAPTION" "after the box"
dialog=$WL_WIN
_window_titled "$TELL_CAPTION" && wl_fail "the box was shown twice"
wl_focus "$dialog"
wl_type -k Escape
e2e_expect_exit_0 "the first open dialog cancelled"
sv_expect_bytes "$copy" "$EM_SHOWN" "the edited bytes: the copy stays until the user removes it"
e2e_log "passed"
