#!/usr/bin/env bash
# tests/e2e/test_emergency_signals.sh - the deadly signals with an unsaved edit on the
# page: each writes the emergency copy of the edited bytes and then ends the program with
# its own status; SIGPIPE does not end it; no copy where nothing was unsaved, after a
# save, or once the close question was answered.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"
. "$(dirname "$0")/emergency-lib.sh"
ulimit -c 0  # SIGQUIT and the faults would leave a core

# ---- each deadly signal: the copy, then the signal's own end ----
for sig in QUIT USR1 USR2 ALRM SEGV BUS FPE ILL ABRT; do
  em_edit
  kill "-$sig" "$PID" || e2e_fail "could not send SIG$sig"
  em_expect_status "SIG$sig" $((128 + $(kill -l "$sig")))
  em_expect_copy "SIG$sig"
done

# ---- SIGPIPE: the program goes on, the edit with it ----
em_edit
kill -PIPE "$PID" || e2e_fail "could not send SIGPIPE"
sv_type 4 2  # the program still serves keys after it: the second byte
cp "$EM_SHOWN" "$WORK/both.bin"
sv_patch "$WORK/both.bin" 1 42
sv_wait_page "$WORK/both.bin" 1
sv_expect_running "SIGPIPE" "${TITLE_HEAD}${EM_FILE}  ﾍﾟｰｼﾞ= 1/3"
em_expect_no_copy "SIGPIPE"
kill -TERM "$PID"
sv_wait_question "SIGTERM after SIGPIPE"
sv_answer n
e2e_expect_exit_0 "SIGTERM after SIGPIPE, answered いいえ"

# ---- no copy: nothing unsaved, after a save, the close question answered ----
e2e_start_on "$EM_FILE" 3
kill -USR1 "$PID"
em_expect_status "SIGUSR1 with nothing unsaved" 138
em_expect_no_copy "SIGUSR1 with nothing unsaved"

em_edit
sv_type ctrl+s
sv_wait_bytes "$EM_FILE" "$EM_SHOWN" "the edit saved with Ctrl+S"
# The bytes are on disk before the save has ended (its journal, the document marked
# saved); a signal then still finds the edit unsaved. A page turn typed after Ctrl+S is
# served only once the save has returned, so its title says the save is over.
sv_type Next
e2e_wait_title "${TITLE_HEAD}${EM_FILE}  ﾍﾟｰｼﾞ= 2/3"
kill -USR1 "$PID"
em_expect_status "SIGUSR1 after a save" 138
em_expect_no_copy "SIGUSR1 after a save"

em_edit
kill -TERM "$PID"
sv_wait_question "SIGTERM with an unsaved edit"
sv_answer n
e2e_expect_exit_0 "SIGTERM answered いいえ"
em_expect_no_copy "the close question answered いいえ"
sv_expect_bytes "$EM_FILE" "$EM_ORIGINAL" "its original bytes after いいえ"
e2e_log "passed"
