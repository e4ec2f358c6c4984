#!/usr/bin/env bash
# tests/e2e/test_wait_cursor.sh - the wait cursor is loaded from the cursor theme while the
# open dialog of the start waits for the user, and the open itself reads no cursor file.
# The program runs under strace, which notes every file it opens.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v strace >/dev/null || e2e_skip "strace is not installed (scripts/install-deps)"

file="$WORK/one.bin"
printf 'wait cursor' >"$file"

# The cursor files the program has read: the theme's file for the wait cursor ("wait" or
# "watch"), one line for each time it was opened.
wait_cursor_reads() { grep -E 'cursors/(wait|watch)", O_RDONLY[^)]*\) = [0-9]' "$WORK/opens" 2>/dev/null; }
_wait_cursor_read() { [ -n "$(wait_cursor_reads)" ]; }
# A theme that draws the wait cursor; without one it comes from the X server's cursor font
# and no file is read.
theme_has_wait_cursor() {
  local d
  for d in "$HOME/.icons" /usr/share/icons /usr/share/pixmaps; do
    compgen -G "$d/*/cursors/wait" >/dev/null || compgen -G "$d/*/cursors/watch" >/dev/null && return 0
  done
  return 1
}
theme_has_wait_cursor || e2e_skip "no cursor theme with a wait cursor is installed: no file to read"
# The toolkit reads a theme's cursors through libXcursor, which it loads when it starts;
# without the library it takes the X server's cursor font and reads no file.
ldconfig -p 2>/dev/null | grep -q '^[[:space:]]*libXcursor\.so\.1 ' ||
  e2e_skip "libXcursor.so.1 is not installed (scripts/install-deps installs libxcursor1): no theme's cursors are read"

# The program under strace: the tracer is the shell's child, the program the tracer's.
(cd "$WORK" && exec strace -f -qq -e trace=openat -e signal=none -o "$WORK/opens" "$PROGRAM" \
  </dev/null >"$WORK/program.out" 2>"$WORK/program.err") &
TRACER=$!
_traced() { PID=$(pgrep -P "$TRACER" | head -n 1); [ -n "$PID" ]; }
e2e_wait "the program to start under strace (pid $TRACER)" _traced
e2e_log "started $PROGRAM (pid $PID) under strace (pid $TRACER)"
e2e_main_window
e2e_wait_dialog
# Loaded while the dialog waits, before anything needs it.
e2e_wait "the wait cursor to be read from the theme while the open dialog shows" _wait_cursor_read
e2e_log "read ahead: $(wait_cursor_reads | head -n 1)"

e2e_answer_open "$file" 1
# The open showed the wait cursor from what was loaded: the theme was read once only.
e2e_focus "$MAIN_WIN"
e2e_key alt+F4
e2e_wait "the program to exit" eval '! e2e_alive'
wait "$TRACER"
status=$?
PID=
[ "$status" = 0 ] || e2e_fail "the program exited with status $status after Alt+F4, expected 0"
reads=$(wait_cursor_reads | wc -l)
[ "$reads" = 1 ] || e2e_fail "the wait cursor was read $reads times, expected once: $(wait_cursor_reads)"
e2e_log "passed"
