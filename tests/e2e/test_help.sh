#!/usr/bin/env bash
# tests/e2e/test_help.sh - へルプ(&H) as a user meets it, with a fake xdg-open first on PATH:
# a failure status of xdg-open shows the run-time error report and the program goes on;
# a viewer that is still open when the program ends is neither waited for nor ended.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

help="$WORK/ソフトウェア説明書.txt"
printf 'Nokkura help\n' >"$help"
file="$WORK/sample.bin"
sv_make_sample "$file"
title="${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 1/3"

# No program for text files: xdg-open ends with status 3 after Help has returned.
e2e_fake_opener 'exit 3'
e2e_start_on "$file" 3
sv_type alt+h
e2e_wait_asked "$help"
sv_wait_dialog "nokkura.EXE" "Help, xdg-open ending with status 3"
e2e_screenshot no-viewer >/dev/null
e2e_focus "$DIALOG_WIN"
e2e_key Return
e2e_wait_gone "$DIALOG_WIN"
sv_expect_running "the error report of Help" "$title"

# A viewer that stays open: the program ends at once without waiting for it, and the
# viewer runs on until it is closed.
e2e_fake_opener "echo \$\$ >'$WORK/opener.pid'
i=0
while [ ! -e '$WORK/release' ] && [ \$i -lt 600 ]; do sleep 0.1; i=\$((i + 1)); done
: >'$WORK/closed'"
sv_type alt+h
e2e_wait_asked "$help"
sv_menu x
sv_wait_end_quietly "File > Nokkuraの終了(&X) with the viewer open"
e2e_expect_exit_0 "File > Nokkuraの終了(&X) with the viewer open"
e2e_wait "the viewer to note its process id" test -s "$WORK/opener.pid"
opener=$(cat "$WORK/opener.pid")
[ ! -e "$WORK/closed" ] && kill -0 "$opener" 2>/dev/null ||
  e2e_fail "the viewer (pid $opener) did not outlive the program"
: >"$WORK/release"
e2e_wait "the viewer, closed after the program had ended, to finish" test -e "$WORK/closed"
e2e_log "passed"
