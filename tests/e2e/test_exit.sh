#!/usr/bin/env bash
# tests/e2e/test_exit.sh - ending the program with File > Nokkuraの終了(&X) and with the
# window's close request (the system menu's 閉じる(&C), WM_DELETE_WINDOW as a window
# manager sends it for the close box, and the termination signals: kill's SIGTERM, a
# closed terminal's SIGHUP, Ctrl+C's SIGINT), with the save question answered by its keys.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

if ! sv_build_wm_delete; then
  e2e_log "no C compiler with Xlib: the rows that send WM_DELETE_WINDOW are left out"
fi

# The question's buttons はい(&Y), いいえ(&N) and キャンセル take y or Return (はい is the
# default), n, and Escape; "close" closes the question box itself through WM_DELETE_WINDOW,
# which answers キャンセル.
#
# Each row: the document (edited: 41 over byte 0; reverted: edited and typed back to what
# it was; unmodified), the command, the answer (- when no question may be asked), what
# must follow, and for "kept" the command, answer and outcome that then end the program.
#   saved      the program ends with status 0, the file holds the edit
#   discarded  the program ends with status 0, the file is as it was
#   kept       the program runs on, window, title and edited page unchanged, file as it was
CASES=(
  "edited     exit     y       saved"
  "edited     exit     n       discarded"
  "edited     exit     Escape  kept       exit     Return  saved"
  "edited     sysmenu  Return  saved"
  "edited     sysmenu  n       discarded"
  "edited     sysmenu  Escape  kept       sysmenu  n       discarded"
  "edited     wmdelete y       saved"
  "edited     wmdelete n       discarded"
  "edited     wmdelete Escape  kept       exit     y       saved"
  "edited     wmdelete close   kept       wmdelete n       discarded"
  "unmodified wmdelete -       discarded"
  "edited     term     n       discarded"
  "edited     term     y       saved"
  "edited     term     Escape  kept       term     n       discarded"
  "edited     hup      n       discarded"
  "edited     hup      Escape  kept       exit     y       saved"
  "edited     int      n       discarded"
  "edited     int      Escape  kept       hup      Return  saved"
  "unmodified term     -       discarded"
  "unmodified hup      -       discarded"
  "unmodified int      -       discarded"
  "reverted   exit     -       discarded"
  "reverted   sysmenu  -       discarded"
)

# What a command is called in the messages.
describe() {
  case "$1" in
    exit) echo "File > Nokkuraの終了(&X)" ;;
    sysmenu) echo "the system menu's 閉じる(&C)" ;;
    wmdelete) echo "WM_DELETE_WINDOW to the main window" ;;
    term | hup | int) echo "SIG${1^^} to the program" ;;
  esac
}

give_command() {
  case "$1" in
    exit) sv_menu x ;;
    sysmenu) sv_system_close ;;
    wmdelete) sv_wm_delete "$MAIN_WIN" ;;
    term | hup | int) kill "-${1^^}" "$PID" || e2e_fail "could not send SIG${1^^} to pid $PID" ;;
  esac
}

# answer KEY WHAT - waits for the question after WHAT and answers it.
answer() {
  sv_wait_question "$2"
  e2e_screenshot "question-$row" >/dev/null
  if [ "$1" = close ]; then
    sv_wm_delete "$QUESTION_WIN"
    e2e_wait_gone "$QUESTION_WIN"
  else
    sv_answer "$1"
  fi
}

# check OUTCOME WHAT - what must follow the command and the answer.
check() {
  case "$1" in
    saved)
      e2e_expect_exit_0 "$2"
      sv_expect_bytes "$file" "$expected" "the edited bytes after $2"
      ;;
    discarded)
      e2e_expect_exit_0 "$2"
      sv_expect_bytes "$file" "$original" "its original bytes after $2"
      ;;
    kept)
      sv_expect_running "$2" "$title"
      sv_expect_bytes "$file" "$original" "its original bytes after $2"
      sv_wait_page "$expected" 1
      ;;
  esac
  sv_expect_listing "$data" sample.bin
}

row=0
ran=0
for c in "${CASES[@]}"; do
  row=$((row + 1))
  read -r doc command key outcome then_command then_key then_outcome <<<"$c"
  if { [ "$command" = wmdelete ] || [ "$key" = close ] || [ "${then_command:-}" = wmdelete ]; } && [ -z "$WM_DELETE" ]; then
    continue
  fi
  e2e_log "row $row: $c"

  data="$WORK/data-$row"
  mkdir "$data"
  file="$data/sample.bin"
  original="$WORK/original-$row.bin"
  expected="$WORK/expected-$row.bin"
  sv_make_sample "$file"
  cp "$file" "$original"
  cp "$file" "$expected"
  title="${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 1/3"
  e2e_start_on "$file" 3

  case "$doc" in
    edited)
      sv_patch "$expected" 0 41
      sv_type 4 1
      ;;
    reverted)  # byte 0 is 20: 41 typed over it, then back on its high digit, 2 and 0
      sv_type 4 1 Left Left 2 0
      ;;
  esac
  sv_wait_page "$expected" 1

  what="$(describe "$command") with the document $doc"
  give_command "$command"
  if [ "$key" = - ]; then
    sv_wait_end_quietly "$what"
    check "$outcome" "$what"
  else
    answer "$key" "$what"
    what="$what, answered $key"
    check "$outcome" "$what"
    if [ "$outcome" = kept ]; then
      what="$what, then $(describe "$then_command")"
      give_command "$then_command"
      answer "$then_key" "$what"
      what="$what, answered $then_key"
      check "$then_outcome" "$what"
    fi
  fi
  ran=$((ran + 1))
done

e2e_log "passed ($ran of ${#CASES[@]} rows)"
