# tests/e2e/lib.sh - drives the real program under X like a user: xdotool, xclip, import.
#
# Each test script sources this file and calls e2e_init "$@" with the program's path as
# its first argument. There is no window manager on the test display: windows sit where
# they ask to be, without frames; keyboard focus is given with windowfocus after the
# pointer has been moved onto the window. Every wait polls for a condition with a
# generous timeout and says what it waited for when it gives up; nothing sleeps for a
# fixed time. Exit 77 means skipped.
# shellcheck shell=bash disable=SC2034  # the variables are for the test scripts, and the fields eval sets

# The session's own helpers: one polling loop and one liveness check for both.
# shellcheck source=scripts/e2e-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/e2e-lib.sh"

E2E_TIMEOUT=${E2E_TIMEOUT:-30}   # seconds for any one wait
CELL_W=${E2E_CELL_W:-9}          # the text cell of the window font: VL Gothic at 18 pixels
CELL_H=${E2E_CELL_H:-18}
TITLE_HEAD="Nokkura  ﾌｧｲﾙ名="

PID=
MAIN_WIN=
DIALOG_WIN=
EXIT_STATUS=

# ---- reporting ----

# Reports go to the test's standard error as it was at e2e_init (descriptor 3), so that
# a failure found inside a polled command is seen although the poll silences it.
e2e_log() { printf '%s: %s\n' "$TEST_NAME" "$*" >&3; }

e2e_skip() {
  e2e_log "skipped: $*"
  exit 77
}

# e2e_fail MESSAGE - reports, keeps a screenshot and the program's output, fails the test.
e2e_fail() {
  e2e_log "FAILED: $*"
  if [ -n "${DISPLAY:-}" ]; then
    e2e_describe_windows >&3
    e2e_screenshot failure >/dev/null 2>&1 && e2e_log "screenshot: $ARTIFACTS/$TEST_NAME-failure.png"
  fi
  if [ -s "$WORK/program.err" ]; then
    e2e_log "program's standard error:"
    sed 's/^/  | /' "$WORK/program.err" >&3
  fi
  exit 1
}

# ---- set-up and tear-down ----

# e2e_init_program PROGRAM - the test's name, its report stream (3) and the program it
# drives, checked; what every end-to-end test starts with, whatever its desktop.
e2e_init_program() {
  TEST_NAME=$(basename "$0" .sh)
  exec 3>&2
  PROGRAM=${1:-}
  [ -n "$PROGRAM" ] || { echo "usage: $0 PATH_TO_NOKKURA" >&2; exit 2; }
  PROGRAM=$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")
  [ -x "$PROGRAM" ] || { echo "$0: no program at $PROGRAM" >&2; exit 2; }
}

# e2e_init_work - the artefacts folder and the test's working folder; the program's state
# (the journals of saves in place, the emergency copies) stays in the test's folder.
e2e_init_work() {
  ARTIFACTS=${NOKKURA_ARTIFACTS:-$(dirname "$PROGRAM")/artifacts}
  mkdir -p "$ARTIFACTS"
  WORK=$(mktemp -d /tmp/nokkura-e2e.XXXXXX)
  export XDG_STATE_HOME="$WORK/state"
}

# e2e_init PROGRAM - checks what the test needs on the X display, makes its working folder.
e2e_init() {
  e2e_init_program "$@"
  [ -n "${DISPLAY:-}" ] || e2e_skip "no DISPLAY (scripts/run-tests starts Xvfb)"
  local tool
  for tool in xdotool xprop xwininfo xclip import iconv; do
    command -v "$tool" >/dev/null || e2e_skip "$tool is not installed (scripts/install-deps)"
  done
  xdotool getdisplaygeometry >/dev/null 2>&1 || e2e_skip "cannot reach the X display $DISPLAY"
  E2E_HOST=$(uname -n)
  e2e_init_work
  trap e2e_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# e2e_end_program - ends the program if it is still running: a close request, which ends
# an unmodified document at once and asks about unsaved edits (or waits for a dialog to be
# answered), which nobody is left to do; then KILL.
e2e_end_program() {
  if [ -n "$PID" ] && e2e_alive; then
    kill -CONT "$PID" 2>/dev/null  # a test that stopped it may have failed before going on
    kill -TERM "$PID" 2>/dev/null
    e2e_poll 10 _ended_or_asking
    e2e_alive && kill -KILL "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
  fi
  return 0
}

# Ends the program if the test left it running, and removes the working folder.
e2e_cleanup() {
  local status=$?
  trap - EXIT
  e2e_end_program
  rm -rf "$WORK"
  exit "$status"
}

# ---- waiting ----

# e2e_poll TIMEOUT COMMAND... - runs COMMAND every 0.05 s until it succeeds; 1 on timeout.
e2e_poll() { session_poll "$@"; }

# e2e_wait WHAT COMMAND... - polls COMMAND for E2E_TIMEOUT seconds; fails naming WHAT.
e2e_wait() {
  local what=$1; shift
  e2e_poll "$E2E_TIMEOUT" "$@" || e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for $what"
}

# ---- the program ----

# e2e_alive - true while the program runs (a zombie has ended).
e2e_alive() { [ -n "$PID" ] && session_alive "$PID"; }

# The program has ended, or shows a window besides its main window (a question).
_ended_or_asking() { ! e2e_alive || [ "$(e2e_windows | wc -l)" -gt 1 ]; }

# e2e_start - starts the program in the working folder; sets PID. Its signals are as a
# shell on a terminal leaves them (a background job of this script would have SIGINT
# ignored); E2E_IGNORED names signals it starts with ignored instead, as nohup does (HUP).
e2e_start() {
  local ignore=()
  [ -n "${E2E_IGNORED:-}" ] && ignore=("--ignore-signal=$E2E_IGNORED")
  (cd "$WORK" && exec env --default-signal=INT "${ignore[@]}" "$PROGRAM" "$@" </dev/null >"$WORK/program.out" 2>"$WORK/program.err") &
  PID=$!
  e2e_log "started $PROGRAM (pid $PID) in $WORK"
}

# e2e_fake_opener BODY - a fake xdg-open first on PATH for the program started next: it
# writes its arguments, one a line, into $WORK/asked, then runs the shell text BODY.
e2e_fake_opener() {
  mkdir -p "$WORK/bin"
  rm -f "$WORK/asked"
  {
    echo '#!/bin/sh'
    echo "printf '%s\\n' \"\$@\" >'$WORK/asked.part' && mv '$WORK/asked.part' '$WORK/asked'"
    echo "$1"
  } >"$WORK/bin/xdg-open"
  chmod 0755 "$WORK/bin/xdg-open"
  case ":$PATH:" in *":$WORK/bin:"*) ;; *) export PATH="$WORK/bin:$PATH" ;; esac
}

_asked_is() { [ -f "$WORK/asked" ] && [ "$(cat "$WORK/asked")" = "$1" ]; }

# e2e_wait_asked PATH - waits until the fake xdg-open has been asked to open exactly PATH.
e2e_wait_asked() {
  e2e_poll "$E2E_TIMEOUT" _asked_is "$1" && return 0
  e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for xdg-open to be asked to open $1; it was asked: $(cat "$WORK/asked" 2>/dev/null || echo nothing)"
}

# e2e_wait_exit - waits for the program to end; sets EXIT_STATUS.
e2e_wait_exit() {
  e2e_wait "the program (pid $PID) to exit" eval '! e2e_alive'
  wait "$PID"
  EXIT_STATUS=$?
  PID=
}

# e2e_expect_exit_0 WHAT - waits for the program to end with status 0, WHAT naming what
# ended it.
e2e_expect_exit_0() {
  e2e_wait_exit
  [ "$EXIT_STATUS" = 0 ] || e2e_fail "the program exited with status $EXIT_STATUS after $1, expected 0"
}

# e2e_close_unmodified - Alt+F4 to the main window, as a user closes it: with nothing
# unsaved the program asks nothing and ends with status 0.
e2e_close_unmodified() {
  e2e_focus "$MAIN_WIN"
  e2e_key alt+F4
  e2e_expect_exit_0 "Alt+F4"
}

# ---- windows ----

# The program's visible top-level windows, one id a line: those whose _NET_WM_PID is the
# program's and whose WM_CLIENT_MACHINE is this machine's, where the program's toolkit
# sets both, so a window of another PID namespace with the same number is not taken for
# its. (This xdotool lists the root window too; it has neither property.) A window's
# client never changes, so its machine is read once and noted in $WORK/clients.
e2e_windows() {
  local w seen got
  for w in $(xdotool search --onlyvisible --pid "$PID" '' 2>/dev/null); do
    seen="$WORK/clients/${DISPLAY}-$PID-$w"
    if [ ! -f "$seen" ]; then
      mkdir -p "$WORK/clients"
      xprop -id "$w" WM_CLIENT_MACHINE 2>/dev/null >"$seen.part" && mv "$seen.part" "$seen"
    fi
    got=
    [ -f "$seen" ] && read -r got <"$seen"
    [ "$got" = "WM_CLIENT_MACHINE(STRING) = \"$E2E_HOST\"" ] || continue
    # A tooltip (a page button's key, shown while the pointer rests on it) is no window
    # of the program's own: it comes and goes with the pointer.
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP || echo "$w"
  done
}

e2e_title() { xdotool getwindowname "${1:-$MAIN_WIN}" 2>/dev/null; }

# Lists the program's visible windows with their titles and geometry, for a failure report.
e2e_describe_windows() {
  local w
  echo "visible windows of pid ${PID:-none}:"
  for w in $( [ -n "$PID" ] && e2e_windows); do
    printf '  %s "%s" %s\n' "$w" "$(e2e_title "$w")" "$(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ')"
  done
}

_find_main() {
  local w
  for w in $(e2e_windows); do
    case "$(e2e_title "$w")" in
      Nokkura*) MAIN_WIN=$w; return 0 ;;
    esac
  done
  return 1
}

# e2e_main_window - waits for the main window (its title starts with "Nokkura"); sets MAIN_WIN.
e2e_main_window() {
  e2e_wait "a visible window of pid $PID titled \"Nokkura...\"" _find_main
}

# Menus (the menu bar's drop-downs, the system menu) are override-redirect windows: they
# carry the program's name as a title like any other window, so that cannot tell them.
_is_popup() { xwininfo -id "$1" 2>/dev/null | grep -q 'Override Redirect State: yes'; }

# A titled window of the program other than the main window and its menus: a dialog or
# a message box. Sets DIALOG_WIN.
_find_dialog() {
  local w
  for w in $(e2e_windows); do
    [ "$w" = "$MAIN_WIN" ] && continue
    [ -n "$(e2e_title "$w")" ] || continue
    _is_popup "$w" && continue
    DIALOG_WIN=$w
    return 0
  done
  return 1
}

# e2e_wait_dialog - waits for a dialog: a second titled top-level window of the program
# that is not a menu; sets DIALOG_WIN.
e2e_wait_dialog() {
  e2e_wait "a dialog: a titled top-level window of pid $PID besides its main window and menus" _find_dialog
  e2e_log "dialog $DIALOG_WIN \"$(e2e_title "$DIALOG_WIN")\""
}

_is_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1 || ! e2e_windows | grep -qx "$1"; }

# e2e_wait_gone WINDOW - waits until the window is no longer shown.
e2e_wait_gone() { e2e_wait "window $1 to close" _is_gone "$1"; }

_title_is() {
  E2E_LAST_TITLE=$(e2e_title "$MAIN_WIN")
  [ "$E2E_LAST_TITLE" = "$1" ]
}

# e2e_wait_title TEXT - waits for the main window's title to be exactly TEXT.
e2e_wait_title() {
  E2E_LAST_TITLE=
  e2e_poll "$E2E_TIMEOUT" _title_is "$1" ||
    e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for the title \"$1\"; it is \"$E2E_LAST_TITLE\""
}

# e2e_geometry - the main window's place and size, and the menu bar's height: the window
# opens at the outer size that fits the 24 rows of cells under the menu bar exactly.
e2e_geometry() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$MAIN_WIN")"
  MAIN_X=$X MAIN_Y=$Y MAIN_W=$WIDTH MAIN_H=$HEIGHT
  MENU_H=$((MAIN_H - 24 * CELL_H))
  if [ "$MENU_H" -lt 10 ] || [ "$MENU_H" -gt 60 ]; then
    e2e_fail "the main window is ${MAIN_W} x ${MAIN_H}: no room for a menu bar above 24 rows of ${CELL_H} pixels"
  fi
}

# ---- input ----

# e2e_pointer X Y - moves the pointer to a screen position and waits until it is there.
# This xdotool's --sync waits for a motion even when the pointer stands there already
# (and then gives up only after 15 s), so a move to where it is is left out.
e2e_pointer() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  [ "${X:-}" = "$1" ] && [ "${Y:-}" = "$2" ] && return 0
  xdotool mousemove --sync "$1" "$2"
}

# e2e_focus WINDOW - moves the pointer onto the window and gives it the keyboard focus.
e2e_focus() {
  local w=$1 WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$w")"
  e2e_pointer $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  xdotool windowfocus --sync "$w" 2>/dev/null || e2e_fail "could not focus window $w"
}

_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# e2e_wait_focus WINDOW - waits until the program itself has given WINDOW the keyboard
# focus (after a dialog, the program makes its main window active again).
e2e_wait_focus() { e2e_wait "window $1 to get the keyboard focus" _has_focus "$1"; }

# e2e_type_path WINDOW PATH - types an ASCII path into the focused field of a dialog, then Return.
e2e_type_path() {
  local w=$1 path=$2
  case "$path" in *[![:print:]]* | *[!\ -~]*) e2e_fail "e2e_type_path types ASCII only: $path" ;; esac
  e2e_focus "$w"
  xdotool type --delay 20 -- "$path"
  xdotool key Return
}

# e2e_key KEY... - presses keys (xdotool names: Escape, Right, alt+space, ...).
e2e_key() { xdotool key --delay 30 -- "$@"; }

# e2e_click X Y [BUTTON] - a click at pixel X, Y of the client area (below the menu bar).
e2e_click() {
  local x=$1 y=$2 button=${3:-1}
  [ -n "${MENU_H:-}" ] || e2e_geometry
  e2e_pointer $((MAIN_X + x)) $((MAIN_Y + MENU_H + y))
  xdotool click "$button"
}

# e2e_button_center K - the client pixel of the middle of page button K (0 first ...
# 4 the prompt; each 80 pixels wide from x = 72, 22 high from y = 16), as "X Y";
# e2e_click_button K - a click there.
e2e_button_center() { echo $((72 + 80 * $1 + 40)) $((16 + 11)); }
# shellcheck disable=SC2046  # the centre is two words on purpose
e2e_click_button() { e2e_click $(e2e_button_center "$1"); }

# e2e_hex_at FILE OFFSET - the byte of FILE at OFFSET in upper-case hexadecimal.
e2e_hex_at() { od -An -tx1 -j"$2" -N1 "$1" | tr -d ' \n' | tr a-f A-F; }

# e2e_ascii_sample FILE SIZE - SIZE bytes of printable ASCII, each page starting
# differently, so every byte's character stands in its own cell and pages tell apart.
e2e_ascii_sample() {
  LC_ALL=C awk -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%c", 33 + (i * 11 + int(i / 256)) % 94 }' >"$1"
  [ "$(stat -c %s "$1")" = "$2" ] || e2e_fail "the sample file is $(stat -c %s "$1") bytes, not $2"
}

# e2e_cell_center COL ROW - the client pixel of the middle of a text cell, as "X Y".
e2e_cell_center() { echo $(($1 * CELL_W + CELL_W / 2)) $(($2 * CELL_H + CELL_H / 2)); }

_popups_more_than() { [ "$(e2e_windows | grep -vcx "$MAIN_WIN")" -gt "$1" ]; }

# e2e_system_menu [click|key] - opens the window's own system menu: a right press on a
# blank row of the client area (which the program also sees, as button 2, and ignores),
# or Alt+Space with the keyboard focus on the window.
e2e_system_menu() {
  local how=${1:-click} x y
  e2e_focus "$MAIN_WIN"
  if [ "$how" = key ]; then
    e2e_key alt+space
  else
    read -r x y < <(e2e_cell_center 40 22)
    e2e_click "$x" "$y" 3
  fi
  e2e_wait "the system menu to open" _popups_more_than 0
}

# e2e_copy_text [click|key] - the system menu's コピー(&Y) > テキスト(&T), chosen with the
# keys y and t.
e2e_copy_text() {
  e2e_system_menu "${1:-click}"
  e2e_key y
  e2e_wait "the コピー(&Y) submenu to open" _popups_more_than 1
  e2e_key t
  e2e_wait "the system menu to close" eval '! _popups_more_than 0'
}

# ---- output ----

e2e_clipboard() { xclip -selection clipboard -o 2>/dev/null; }

_clipboard_is() {
  e2e_clipboard >"$WORK/clipboard.got" || return 1
  cmp -s "$WORK/clipboard.got" "$1"
}

# e2e_wait_clipboard FILE - waits until the clipboard's text equals the file's bytes.
e2e_wait_clipboard() {
  if ! e2e_poll "$E2E_TIMEOUT" _clipboard_is "$1"; then
    e2e_log "expected clipboard text (cat -A):"
    cat -A "$1" >&3
    e2e_log "clipboard text (cat -A):"
    cat -A "$WORK/clipboard.got" >&3
    e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for the clipboard to hold the expected text"
  fi
}

# ---- the text cell and the copy, checked against the window itself ----

# The text cell measured on the window as drawn: it is exactly 80 cells wide, and below
# its menu bar (grey) the white text area is exactly 24 rows high. Sets CELL_W, CELL_H.
_measure_cells() {
  local WINDOW X Y WIDTH HEIGHT SCREEN white
  eval "$(xdotool getwindowgeometry --shell "$MAIN_WIN")"
  [ "$WIDTH" -gt 0 ] && [ $((WIDTH % 80)) -eq 0 ] || return 1
  # The rightmost column but one, taken from the screen alone (one process, a small
  # picture: every start measures): white from the top of the text area to the bottom.
  white=$(import -window root -crop "1x${HEIGHT}+$((X + WIDTH - 2))+$Y" -depth 8 txt:- 2>/dev/null |
    awk 'NR > 1 { v[n++] = ($0 ~ /#FFFFFF/) } END { k = 0; for (i = n - 1; i >= 0 && v[i]; i--) k++; print k }')
  [ "$white" -gt 0 ] && [ "$white" -lt "$HEIGHT" ] && [ $((white % 24)) -eq 0 ] || return 1
  CELL_W=$((WIDTH / 80))
  CELL_H=$((white / 24))
}

# e2e_measure_cells - measures the cell on the window instead of assuming it; sets
# CELL_W, CELL_H and the window geometry.
e2e_measure_cells() {
  e2e_wait "the window to show a white text area of 80 x 24 whole cells below its menu bar" _measure_cells
  e2e_geometry
  e2e_log "text cell ${CELL_W} x ${CELL_H}, menu bar ${MENU_H} pixels"
}

# e2e_expect_copy EXPECTED WHAT - copies the text area until the copy equals the file
# EXPECTED. A copy taken before the program has served every key and click sent so far
# is taken again.
e2e_expect_copy() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) copies=0
  while :; do
    e2e_copy_text
    copies=$((copies + 1))
    if _clipboard_is "$1"; then
      [ "$copies" = 1 ] || e2e_log "note: $2 showed in copy $copies"
      return 0
    fi
    [ "$SECONDS" -ge "$deadline" ] && break
  done
  e2e_log "expected clipboard text for $2 (cat -A):"
  cat -A "$1" >&3
  e2e_log "clipboard text (cat -A):"
  cat -A "$WORK/clipboard.got" >&3
  e2e_fail "the copy of the text area never showed $2 in ${E2E_TIMEOUT} s"
}

# e2e_poke FILE OFFSET HEX - writes one byte into FILE (the bytes a document should now hold).
e2e_poke() { printf "\\x$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# e2e_screenshot NAME - the whole screen into the artefacts; prints the file's path.
e2e_screenshot() {
  local file="$ARTIFACTS/$TEST_NAME-$1.png"
  import -window root "$file" || return 1
  echo "$file"
}

# ---- expected texts ----

# e2e_page_text FILE PAGE - the plain-text copy of the text area with page PAGE of FILE
# shown, as the program should put it on the clipboard: the header row, then the data
# rows as the page draws them (offset right-aligned in 8 columns, a space, " XX" a byte,
# blanks for the byte places past the end, two spaces, the characters, a control byte
# as a space), trailing blanks removed, CR LF after each line, UTF-8. Assumes a file
# whose character columns hold valid code page 932 text.
e2e_page_text() {
  local file=$1 page=$2 j
  {
    printf 'ﾃﾞ-ﾀの位置 '
    for j in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do printf '%s  ' "$j"; done
    printf '0123456789ABCDEF\n'
    od -An -v -tu1 -w1 "$file" | LC_ALL=C awk -v page="$page" '
      { b[n++] = $1 + 0 }
      END {
        size = n; pos = (page - 1) * 256 + 1
        for (r = 0; r < 16; r++) {
          line = sprintf("%8X ", pos - 1); chars = "  "; filled = 0
          for (j = 0; j < 16; j++) {
            v = (pos <= size) ? b[pos - 1] : 0
            line = line sprintf(" %02X", v)
            chars = chars (v < 32 ? " " : sprintf("%c", v))
            pos++; filled++
            if (pos > size) break
          }
          if (pos > size) for (k = filled; k < 16; k++) line = line "   "
          line = line chars
          sub(/ +$/, "", line)
          print line
          if (pos > size) break
        }
      }' | iconv -f CP932 -t UTF-8
  } | sed 's/$/\r/'
}

# ---- the start and its open dialog ----

# e2e_start_asked - starts the program (e2e_start) and waits for its main window and the
# open dialog of the start; sets PID, MAIN_WIN and DIALOG_WIN. For a test that looks at
# the start before the dialog is answered, or answers it otherwise.
e2e_start_asked() {
  e2e_start
  e2e_main_window
  e2e_wait_dialog
}

# e2e_answer_open FILE PAGES - types FILE into the open dialog DIALOG_WIN, waits for the
# dialog to close and for the title to name FILE on page 1 of PAGES.
e2e_answer_open() {
  e2e_type_path "$DIALOG_WIN" "$1"
  e2e_wait_gone "$DIALOG_WIN"
  e2e_wait_title "${TITLE_HEAD}$1  ﾍﾟｰｼﾞ= 1/$2"
}

# e2e_start_on FILE PAGES - starts the program, opens FILE in the open dialog of the start,
# and waits for its first page of PAGES in the title; sets MAIN_WIN, the window's
# geometry and the cell size as measured on the window.
e2e_start_on() {
  e2e_start_asked
  e2e_answer_open "$1" "$2"
  e2e_measure_cells
}
