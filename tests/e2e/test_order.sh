#!/usr/bin/env bash
# tests/e2e/test_order.sh - input given while the program is busy (here: stopped) is served
# in the order it was given: digits typed before Alt+F4 are in the document the save
# question asks about, digits typed before a click on 次 頁 land on the page they were
# typed on, and digits typed before Ctrl+S are in the file it saves.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/save-lib.sh"
e2e_init "$@"

# stopped COMMAND... - runs COMMAND while the program is stopped, so that everything it
# gives arrives in one batch when the program goes on.
stopped() {
  kill -STOP "$PID" || e2e_fail "could not stop the program"
  "$@"
  kill -CONT "$PID" || e2e_fail "could not continue the program"
}

# Each row: the digits typed first (and awaited on the page; - for none), then those typed
# while stopped, what follows them while stopped, and what the saved file must hold:
# the digits patched at their offsets.
#   close  Alt+F4; the question must come and is answered はい
#   next   a click on 次 頁; page 2 must show, then File > 上書き保存 saves
#   save   Ctrl+S, the shortcut of 上書き保存; the file must hold the digits
CASES=(
  "-    41  close  0=41"
  "41   42  close  0=41 1=42"
  "-    41  next   0=41"
  "-    41  save   0=41"
  "41   42  save   0=41 1=42"
)

typed_while_stopped() {
  e2e_key "$@"
  case "$then" in
    close) e2e_key alt+F4 ;;
    next) e2e_click_button 2 ;;  # BUTTON3, 次 頁
    save) e2e_key ctrl+s ;;
  esac
}

row=0
for c in "${CASES[@]}"; do
  row=$((row + 1))
  read -r before during then patches <<<"$c"
  e2e_log "row $row: $c"
  data="$WORK/data-$row"
  mkdir "$data"
  file="$data/sample.bin"
  expected="$WORK/expected-$row.bin"
  sv_make_sample "$file"
  cp "$file" "$expected"
  for p in $patches; do sv_patch "$expected" "${p%%=*}" "${p#*=}"; done
  e2e_start_on "$file" 3
  if [ "$before" != - ]; then
    sv_type "${before:0:1}" "${before:1:1}"
    shown="$WORK/shown-$row.bin"
    cp "$file" "$shown"
    sv_patch "$shown" 0 "$before"
    sv_wait_page "$shown" 1
  fi
  e2e_focus "$MAIN_WIN"
  what="digits $during typed while the program was stopped, then $then"
  stopped typed_while_stopped "${during:0:1}" "${during:1:1}"
  if [ "$then" = close ]; then
    sv_wait_question "$what"
    e2e_screenshot "question-$row" >/dev/null
    sv_answer y
    e2e_expect_exit_0 "$what, answered はい"
  elif [ "$then" = save ]; then
    sv_wait_bytes "$file" "$expected" "the digits typed before $then"
    sv_menu x
    sv_wait_end_quietly "File > Nokkuraの終了 after Ctrl+S"
    e2e_expect_exit_0 "File > Nokkuraの終了 after Ctrl+S"
  else
    e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/3"
    sv_menu s
    sv_wait_bytes "$file" "$expected" "the digits on page 1 after $what and File > 上書き保存"
    sv_menu x
    sv_wait_end_quietly "File > Nokkuraの終了 after the save"
    e2e_expect_exit_0 "File > Nokkuraの終了"
  fi
  sv_expect_bytes "$file" "$expected" "the digits typed before $then"
done

e2e_log "passed (${#CASES[@]} rows)"
