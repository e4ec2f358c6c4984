#!/usr/bin/env bash
# tests/e2e/test_nothing_kept.sh - the program stores nothing between runs: after a run
# that went through the open dialog, Save As and Ctrl+O, the user's settings folders
# hold nothing new (Qt's file dialog would keep its history in QtProject.conf there).
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

# Settings folders of this test's own, and a QtProject.conf that another Qt program
# left: it is neither read (a list view) nor changed.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
printf '[FileDialog]\nviewMode=List\n' >"$XDG_CONFIG_HOME/QtProject.conf"
cp "$XDG_CONFIG_HOME/QtProject.conf" "$WORK/conf.before"

file="$WORK/sample.bin" copy="$WORK/copy.bin"
sv_make_sample "$file"
e2e_start_on "$file" 3
sv_menu a
sv_wait_dialog "名前を付けて保存" "File > 名前を付けて保存(&A)"
e2e_type_path "$DIALOG_WIN" "$copy"
e2e_wait_gone "$DIALOG_WIN"
e2e_wait_title "${TITLE_HEAD}${copy}  ﾍﾟｰｼﾞ= 1/3"
sv_type ctrl+o
e2e_wait "the open dialog after Ctrl+O" _find_dialog
e2e_focus "$DIALOG_WIN"
e2e_key Escape
e2e_wait_gone "$DIALOG_WIN"
sv_menu x
sv_wait_end_quietly "File > Nokkuraの終了(&X)"
e2e_expect_exit_0 "File > Nokkuraの終了(&X)"

cmp -s "$XDG_CONFIG_HOME/QtProject.conf" "$WORK/conf.before" ||
  e2e_fail "QtProject.conf was changed: $(cat "$XDG_CONFIG_HOME/QtProject.conf")"
left=$(cd "$WORK" && find home config -mindepth 1 ! -path config/QtProject.conf | LC_ALL=C sort)
[ -z "$left" ] || e2e_fail "the run left in the settings folders: $(echo "$left" | tr '\n' ' ')"
e2e_log "passed"
