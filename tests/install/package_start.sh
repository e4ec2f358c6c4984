#!/usr/bin/env bash
# tests/install/package_start.sh PROGRAM - starts the installed program in a folder of its
# own, waits for its window and the open dialog of the start, and cancels the dialog:
# the program ends with status 0.
set -uo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/../e2e/save-lib.sh"
e2e_init "$1"
e2e_start_asked
e2e_screenshot open-dialog >/dev/null
e2e_focus "$DIALOG_WIN"
e2e_key Escape
e2e_expect_exit_0 "cancelling the open dialog of the start"
e2e_log "passed"
