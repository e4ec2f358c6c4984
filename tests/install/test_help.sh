#!/usr/bin/env bash
# tests/install/test_help.sh PROGRAM DATADIR ID - the installed program started from a
# folder without the help text, as a launcher starts it: Help opens the installed help
# text (a fake xdg-open first on PATH records what it was asked), the window's class is
# the one the launcher names, so the desktop ties the two together, and it has its icon.
set -uo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/../e2e/save-lib.sh"
e2e_init "$1"
datadir=$2 id=$3
command -v xprop >/dev/null || e2e_skip "xprop is not installed (scripts/install-deps)"

file="$WORK/sample.bin"
sv_make_sample "$file"
e2e_fake_opener 'exit 0'
[ ! -e "$WORK/ソフトウェア説明書.txt" ] || e2e_fail "the starting folder holds a help text"
e2e_start_on "$file" 3
sv_type alt+h
e2e_wait_asked "$datadir/nokkura/ソフトウェア説明書.txt"

wmclass=$(sed -n 's/^StartupWMClass=//p' "$datadir/applications/$id.desktop")
classes=$(xprop -id "$MAIN_WIN" WM_CLASS 2>/dev/null)
case "$classes" in
  *"\"$wmclass\"") ;;
  *) e2e_fail "the window's WM_CLASS is ${classes:-unknown}; the launcher's StartupWMClass is $wmclass" ;;
esac

# The window shows the icon: its 32-pixel rendering reaches the desktop.
xprop -id "$MAIN_WIN" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (32 x 32)' ||
  e2e_fail "the window gives the desktop no 32 x 32 icon (_NET_WM_ICON)"

sv_menu x
sv_wait_end_quietly "File > Nokkuraの終了(&X)"
e2e_expect_exit_0 "File > Nokkuraの終了(&X)"
e2e_log "passed"
