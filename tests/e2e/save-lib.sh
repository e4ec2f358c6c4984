# tests/e2e/save-lib.sh - what the saving and closing tests share: a known file, edits
# typed with the keyboard, menu commands by their mnemonics, the save question, and a
# real WM_DELETE_WINDOW message as a window manager sends it.
#
# Sourced after lib.sh. Every wait polls for a condition and says what it waited for.

SAVE_QUESTION_CAPTION="ファイルの保存"

# ---- files ----

# sv_make_sample FILE - 600 bytes, three pages. Page 1 is printable ASCII (backslash and
# tilde among it), so that its text copy is plain text; pages 2 and 3 hold every byte
# value 0x00 to 0xFF (0x1A, lone CR and LF included) and 88 more in another order.
# awk writes the bytes as octal escapes and one printf turns them into bytes (NUL among
# them), in place of a process for every byte.
sv_make_sample() {
  printf '%b' "$(LC_ALL=C awk 'BEGIN {
    for (i = 0; i < 256; i++) printf "\\%03o", 32 + (i * 7) % 95
    for (i = 0; i < 256; i++) printf "\\%03o", i
    for (i = 0; i < 88; i++) printf "\\%03o", (i * 37 + 11) % 256
  }')" >"$1"
  [ "$(stat -c %s "$1")" = 600 ] || e2e_fail "the sample file $1 is $(stat -c %s "$1") bytes, not 600"
}

# sv_patch FILE OFFSET HEX - overwrites one byte of FILE in place: the expected result of an edit.
sv_patch() {
  printf '%b' "\\$(printf '%03o' "0x$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Lists the names in a folder, one a line, sorted: for spotting a stray temporary file.
sv_listing() { (cd "$1" && LC_ALL=C ls -A); }

# sv_expect_listing DIR NAME... - the folder holds exactly these names.
sv_expect_listing() {
  local dir=$1; shift
  local want got
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  got=$(sv_listing "$dir")
  [ "$got" = "$want" ] ||
    e2e_fail "$dir holds \"$(echo "$got" | tr '\n' ' ')\", expected exactly \"$(echo "$want" | tr '\n' ' ')\""
}

_same_bytes() { [ -f "$1" ] && cmp -s "$1" "$2"; }

# sv_wait_bytes FILE EXPECTED WHAT - waits until FILE holds exactly EXPECTED's bytes.
sv_wait_bytes() {
  local file=$1 expected=$2 what=$3
  if ! e2e_poll "$E2E_TIMEOUT" _same_bytes "$file" "$expected"; then
    if [ -f "$file" ]; then
      e2e_log "$file is $(stat -c %s "$file") bytes, expected $(stat -c %s "$expected"); first differences (offset, got, expected, octal):"
      cmp -l "$file" "$expected" 2>&1 | head -n 10 >&3
    fi
    e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for $file to hold $what"
  fi
}

# sv_expect_bytes FILE EXPECTED WHAT - FILE holds exactly EXPECTED's bytes now.
sv_expect_bytes() {
  _same_bytes "$1" "$2" && return 0
  [ -f "$1" ] && cmp -l "$1" "$2" 2>&1 | head -n 10 >&3
  e2e_fail "$1 does not hold $3"
}

# ---- input (the pointer, focus and typed paths are lib.sh's) ----

# sv_type KEY... - keys to the main window (xdotool names: 4, E, Right, Down).
sv_type() {
  e2e_focus "$MAIN_WIN"
  e2e_key "$@"
}

# sv_copy_text - the system menu's コピー(&Y) > テキスト(&T), as e2e_copy_text gives it: a
# right press on a blank row of the client area, y for the submenu, t for the command.
sv_copy_text() {
  local x y
  [ -n "${MENU_H:-}" ] || e2e_geometry
  read -r x y < <(e2e_cell_center 40 22)
  e2e_focus "$MAIN_WIN"
  e2e_pointer $((MAIN_X + x)) $((MAIN_Y + MENU_H + y))
  xdotool click 3
  e2e_wait "the system menu to open" _popups_more_than 0
  e2e_key y
  e2e_wait "the コピー(&Y) submenu to open" _popups_more_than 1
  e2e_key t
  e2e_wait "the system menu to close" eval '! _popups_more_than 0'
}

# The text copy shows the page of the expected file: the typed digits have been taken
# from the key queue and written. Copies afresh on every try.
_page_shows() {
  sv_copy_text
  _clipboard_is "$1"
}

# sv_wait_page FILE PAGE - waits until the window shows page PAGE of FILE, by copying the
# text area again and again. A menu command queued after typed keys would run before
# them (events come first), so the tests wait for this before giving one.
sv_wait_page() {
  e2e_page_text "$1" "$2" >"$WORK/page.expected"
  if ! e2e_poll "$E2E_TIMEOUT" _page_shows "$WORK/page.expected"; then
    e2e_log "expected text (cat -A):"
    cat -A "$WORK/page.expected" >&3
    e2e_log "text copied last (cat -A):"
    cat -A "$WORK/clipboard.got" >&3
    e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for the window to show page $2 of $1"
  fi
}

# True while a menu of the program is open.
_menus_open() {
  local w
  for w in $(e2e_windows); do
    [ "$w" != "$MAIN_WIN" ] && _is_popup "$w" && return 0
  done
  return 1
}

# sv_menu LETTER - File > the command with that mnemonic: Alt+F opens "ファイル(&F)", the
# letter chooses (S 上書き保存, A 名前を付けて保存, X Nokkuraの終了). Waits for the menu to
# open; what the command does next is the caller's to wait for.
sv_menu() {
  sv_type alt+f
  e2e_wait "the ファイル(&F) menu to open after Alt+F" _menus_open
  e2e_key "$1"
}

# sv_system_close - the window's own system menu, 閉じる(&C): Alt+Space, then c.
sv_system_close() {
  sv_type alt+space
  e2e_wait "the system menu to open after Alt+Space" _menus_open
  e2e_key c
}

# sv_wait_menus_closed - waits until no menu of the program is open.
sv_wait_menus_closed() { e2e_wait "the menus to close" eval '! _menus_open'; }

# ---- the save question ----

# sv_wait_dialog TITLE WHAT - waits for a dialog after WHAT; it must have the title TITLE.
sv_wait_dialog() {
  e2e_wait "a dialog \"$1\" after $2" _find_dialog
  local title
  title=$(e2e_title "$DIALOG_WIN")
  [ "$title" = "$1" ] || e2e_fail "a window \"$title\" appeared after $2, expected \"$1\""
}

# sv_wait_question WHAT - waits for the save question after WHAT; sets QUESTION_WIN.
sv_wait_question() {
  sv_wait_dialog "$SAVE_QUESTION_CAPTION" "$1"
  QUESTION_WIN=$DIALOG_WIN
}

# sv_answer KEY - answers the question box with a key (y or Return: はい(&Y), the
# default; n: いいえ(&N); Escape: キャンセル) and waits for it to close.
sv_answer() {
  e2e_focus "$QUESTION_WIN"
  e2e_key "$1"
  e2e_wait_gone "$QUESTION_WIN"
}

# sv_wait_end_quietly WHAT - waits for the program to end after WHAT, failing if a dialog
# (the question, an error report) shows meanwhile. e2e_expect_exit_0 then reaps it.
_ended_quietly() {
  if _find_dialog; then
    e2e_fail "a window \"$(e2e_title "$DIALOG_WIN")\" appeared after $SV_WHAT"
  fi
  ! e2e_alive
}
sv_wait_end_quietly() {
  SV_WHAT=$1
  e2e_wait "the program (pid $PID) to end after $1, without a question" _ended_quietly
}

# sv_expect_running WHAT TITLE - the program still runs, its main window shows with the
# title TITLE, and no dialog is open.
sv_expect_running() {
  e2e_alive || e2e_fail "the program ended after $1"
  e2e_windows | grep -qx "$MAIN_WIN" || e2e_fail "the main window is no longer shown after $1"
  [ "$(e2e_title)" = "$2" ] || e2e_fail "title after $1: \"$(e2e_title)\", expected \"$2\""
  if _find_dialog; then
    e2e_fail "a window \"$(e2e_title "$DIALOG_WIN")\" is open after $1"
  fi
}

# ---- the window manager's close request ----

# sv_build_wm_delete - compiles a tiny Xlib client that sends WM_DELETE_WINDOW to a window
# as a window manager does when its close box is pressed (a ClientMessage of type
# WM_PROTOCOLS). Sets WM_DELETE to its path; 1 when no compiler or Xlib is at hand.
sv_build_wm_delete() {
  local cc
  WM_DELETE=
  for cc in "${CC:-}" cc gcc c++ g++; do
    [ -n "$cc" ] && command -v "$cc" >/dev/null && break
    cc=
  done
  [ -n "$cc" ] || return 1
  cat >"$WORK/wm-delete.c" <<'EOF'
/* wm-delete WINDOW - asks WINDOW to close as a window manager does: a WM_PROTOCOLS
   client message carrying WM_DELETE_WINDOW. Fails when the window does not take part
   in that protocol. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  Display* dpy;
  Window w;
  Atom protocols, del;
  Atom* list = NULL;
  int n = 0, i, takes_part = 0;
  XEvent ev;
  if (argc != 2) {
    fprintf(stderr, "usage: wm-delete WINDOW\n");
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "wm-delete: cannot open the display\n");
    return 2;
  }
  w = (Window)strtoul(argv[1], NULL, 0);
  protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  if (XGetWMProtocols(dpy, w, &list, &n)) {
    for (i = 0; i < n; i++)
      if (list[i] == del) takes_part = 1;
    XFree(list);
  }
  if (!takes_part) {
    fprintf(stderr, "wm-delete: window 0x%lx does not list WM_DELETE_WINDOW in WM_PROTOCOLS\n", (unsigned long)w);
    return 1;
  }
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)del;
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
EOF
  local lang=()
  case "$cc" in *++) lang=(-x c++) ;; esac
  "$cc" "${lang[@]}" -o "$WORK/wm-delete" "$WORK/wm-delete.c" -lX11 2>"$WORK/wm-delete.log" || {
    e2e_log "could not build the WM_DELETE_WINDOW client with $cc: $(head -c 300 "$WORK/wm-delete.log")"
    return 1
  }
  WM_DELETE=$WORK/wm-delete
}

# sv_wm_delete WINDOW - sends the window manager's close request to WINDOW.
sv_wm_delete() {
  "$WM_DELETE" "$1" 2>&3 || e2e_fail "could not send WM_DELETE_WINDOW to window $1"
}
