#!/usr/bin/env bash
# tests/e2e/test_signals.sh - the termination signals (SIGTERM, SIGHUP, SIGINT) as the
# window's close request where the exit table (test_exit.sh) does not take them: during
# the first open dialog, during a command's dialog, during a save, ignored from the start
# as nohup leaves SIGHUP; and the opener the program starts inherits neither its signal
# handling nor the pipe that carries the signals.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

# _mask_has PID NAME N - the mask NAME of /proc/PID/status (SigIgn: ignored, SigCgt:
# caught, SigBlk: blocked) holds signal number N.
_mask_has() {
  local mask
  mask=$(awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && (((16#$mask >> ($3 - 1)) & 1))
}

# expect_signals HOW CAUGHT IGNORED - the running program catches the signals CAUGHT
# and ignores the signals IGNORED (names without SIG).
expect_signals() {
  local how=$1 s
  for s in $2; do
    _mask_has "$PID" SigCgt "$(kill -l "$s")" || e2e_fail "the program $how does not catch SIG$s: $(grep '^Sig' "/proc/$PID/status" | tr '\n' ' ')"
  done
  for s in $3; do
    _mask_has "$PID" SigIgn "$(kill -l "$s")" || e2e_fail "the program $how does not ignore SIG$s: $(grep '^Sig' "/proc/$PID/status" | tr '\n' ' ')"
    ! _mask_has "$PID" SigCgt "$(kill -l "$s")" || e2e_fail "the program $how catches SIG$s, which it was started with ignored"
  done
}

# ---- the first open dialog: no document yet, so the program ends at once ----
for sig in TERM HUP INT; do
  e2e_start_asked
  [ "$sig" = TERM ] && expect_signals "started from a terminal" "TERM HUP INT" ""
  kill "-$sig" "$PID" || e2e_fail "could not send SIG$sig"
  e2e_wait_exit
  [ "$EXIT_STATUS" = 0 ] || e2e_fail "the program exited with status $EXIT_STATUS after SIG$sig during the first open dialog, expected 0"
done

# ---- started as nohup starts it: SIGHUP stays ignored, the others still ask ----
E2E_IGNORED=HUP e2e_start_asked
expect_signals "started with SIGHUP ignored" "TERM INT" "HUP"
kill -TERM "$PID"
e2e_wait_exit
[ "$EXIT_STATUS" = 0 ] || e2e_fail "the program exited with status $EXIT_STATUS after SIGTERM with SIGHUP ignored, expected 0"

# ---- a command's dialog: the close request waits for the command, then asks ----
file="$WORK/sample.bin"
original="$WORK/original.bin"
sv_make_sample "$file"
cp "$file" "$original"
cp "$file" "$WORK/shown.bin"
sv_patch "$WORK/shown.bin" 0 41
e2e_start_on "$file" 3
sv_type 4 1
sv_wait_page "$WORK/shown.bin" 1
e2e_click_button 4  # 頁の指定
sv_wait_dialog "頁の指定" "a click on 頁の指定"
prompt=$DIALOG_WIN
kill -TERM "$PID" || e2e_fail "could not send SIGTERM"
e2e_focus "$prompt"
e2e_key Escape
e2e_wait_gone "$prompt"
sv_wait_question "SIGTERM during the page-number prompt, which was then cancelled"
e2e_screenshot question >/dev/null
sv_answer n
e2e_expect_exit_0 "SIGTERM during the page-number prompt, answered いいえ"
sv_expect_bytes "$file" "$original" "its original bytes after いいえ"

# ---- a save in progress: it finishes first, then the close asks about what is left ----
# The save waits in its own question (the file changed on disk since it was opened); kill
# comes meanwhile. はい lets the save go on and write the edit; with nothing unsaved left,
# the held close ends the program without asking.
e2e_start_on "$file" 3
sv_type 4 1
sv_wait_page "$WORK/shown.bin" 1
printf 'added by another program\n' >>"$file"
sv_menu s
sv_wait_dialog "上書きの確認" "File > 上書き保存 over a file another program changed"
QUESTION_WIN=$DIALOG_WIN
kill -TERM "$PID" || e2e_fail "could not send SIGTERM"
sv_answer y
sv_wait_end_quietly "SIGTERM during the save's question, answered はい"
e2e_expect_exit_0 "SIGTERM during the save's question, answered はい"
sv_expect_bytes "$file" "$WORK/shown.bin" "the edit saved before the program ended"

# ---- keys typed just before two SIGINTs: the question sees their edit ----
# The program is stopped while the keys are typed and the first signal sent, so that both
# arrive together when it goes on, the signals' pipe as likely first as the keys; the
# second follows as it goes on. The keys were typed before the signals: the close waits
# for them, and はい saves them. Three rounds: before the keys were taken in first, five
# runs in six ended at once with exit 0 and the file old.
for round in 1 2 3; do
  cp "$original" "$file"
  e2e_start_on "$file" 3
  e2e_focus "$MAIN_WIN"
  kill -STOP "$PID"
  e2e_key 4 1
  kill -INT "$PID"
  kill -CONT "$PID"
  kill -INT "$PID"
  sv_wait_question "two SIGINTs right after the keys 4 1 (round $round)"
  sv_answer y
  e2e_expect_exit_0 "two SIGINTs after the keys, answered はい (round $round)"
  sv_expect_bytes "$file" "$WORK/shown.bin" "the edit typed before the signals (round $round)"
done

# ---- the opener: the signals as a new program has them, and no pipe of the program ----
help="$WORK/ソフトウェア説明書.txt"
printf 'Nokkura help\n' >"$help"
# The opener reads its own masks with the shell's builtins: a command it started would
# read them while the shell forks it, with every signal blocked for the fork.
e2e_fake_opener "while read -r k v; do case \$k in Sig*) echo \"\$k \$v\" ;; esac; done </proc/\$\$/status >'$WORK/opener.sig'
ls -l /proc/\$\$/fd/ >'$WORK/opener.part' && mv '$WORK/opener.part' '$WORK/opener.fd'"
e2e_start_on "$file" 3
sv_type alt+h
e2e_wait_asked "$help"
e2e_wait "the opener to list its descriptors" test -s "$WORK/opener.fd"
# Signals 1 to 31; glibc's spawn leaves its own two real-time signals (32, 33) ignored.
for m in SigIgn SigBlk; do
  mask=$(awk -v k="$m:" '$1 == k { print $2 }' "$WORK/opener.sig")
  [ -n "$mask" ] && (((16#$mask & 0x7FFFFFFF) == 0)) ||
    e2e_fail "the opener started with $m $mask, expected none of signals 1 to 31"
done
# The pipes the program made itself: those it holds and this script, whose descriptors
# it inherited, does not.
pipes() { ls -l "/proc/$1/fd/" 2>/dev/null | grep -o 'pipe:\[[0-9]*\]' | sort -u; }
pipes "$PID" >"$WORK/program.pipes"
pipes $$ >"$WORK/script.pipes"
own=$(comm -23 "$WORK/program.pipes" "$WORK/script.pipes")
[ -n "$own" ] || e2e_fail "the program holds no pipe of its own (the signals' pipe): $(ls -l "/proc/$PID/fd/")"
for p in $own; do
  ! grep -qF "$p" "$WORK/opener.fd" || e2e_fail "the opener holds the program's $p: $(cat "$WORK/opener.fd")"
done
# The document is unmodified: SIGTERM ends the program at once.
kill -TERM "$PID"
sv_wait_end_quietly "SIGTERM with the document unmodified"
e2e_expect_exit_0 "SIGTERM with the document unmodified"
e2e_log "passed"
