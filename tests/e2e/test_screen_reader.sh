#!/usr/bin/env bash
# tests/e2e/test_screen_reader.sh - what a real screen reader (Orca) says: the new page after a page key, a typed digit.
#
# Orca runs under the test's private session bus with the accessibility bus on; its speech
# goes to a stand-in speech server (speech.py) that logs every text it is asked to say,
# since the real one waits for a sound device the test machine lacks.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/a11y-lib.sh"
e2e_init "$@"
command -v orca >/dev/null || e2e_skip "orca is not installed (scripts/install-deps)"
"$A11Y_PY" -c 'import speechd' 2>/dev/null || e2e_skip "python3-speechd is not installed (scripts/install-deps)"
a11y_session "$@"

# ---- inside the private session bus ----

HERE=$(cd "$(dirname "$0")" && pwd)
ORCA= SPEECH=
stop_helpers() {
  session_stop "$ORCA" "Orca"
  session_stop "$SPEECH" "the speech server"
  ORCA= SPEECH=
}
trap 'status=$?; e2e_end_program; stop_helpers; (exit $status); e2e_cleanup' EXIT

a11y_enable

SAID="$WORK/said.log"
: >"$SAID"
"$A11Y_PY" "$HERE/speech.py" "$WORK/speech.sock" "$SAID" 2>"$WORK/speech.err" &
SPEECH=$!
e2e_wait "the speech server to be ready" grep -qx ready "$SAID"

# Orca with its settings as they come, speech through the stand-in.
SPEECHD_ADDRESS="unix_socket:$WORK/speech.sock" orca --replace --debug-file="$WORK/orca.debug" \
  >"$WORK/orca.out" 2>&1 &
ORCA=$!
_orca_speaks() { grep -q '^speak ' "$SAID"; }
e2e_wait "Orca to speak its welcome" _orca_speaks

# said_since N TEXT - whether the speech after the log's first N lines holds TEXT.
said_since() { tail -n "+$(($1 + 1))" "$SAID" | grep -qF -- "$2"; }
said_line_since() { tail -n "+$(($1 + 1))" "$SAID" | grep -qxF -- "$2"; }
lines() { wc -l <"$SAID"; }
expect_said() {
  local since=$1 text=$2 what=$3
  e2e_poll "$E2E_TIMEOUT" said_since "$since" "$text" && return 0
  e2e_log "Orca said:"
  tail -n "+$((since + 1))" "$SAID" | sed 's/^/  | /' >&3
  e2e_fail "Orca never said \"$text\" after $what"
}

# said_once SINCE TEXT WHAT [FILTER] - waits until TEXT is said after the log's first SINCE
# lines; then Right moves the cursor, and once Orca has said something for it (it
# presents events in order), TEXT must have been said once in all, in the lines that
# hold FILTER (all lines unless given).
_grown() { [ "$(lines)" -gt "$1" ]; }
said_once() {
  local since=$1 text=$2 what=$3 filter=${4:-} count mark
  expect_said "$since" "$text" "$what"
  mark=$(lines)
  e2e_key Right
  e2e_poll "$E2E_TIMEOUT" _grown "$mark" || e2e_fail "Orca said nothing for Right after $what"
  count=$(tail -n "+$((since + 1))" "$SAID" | grep -F -- "$filter" | grep -cF -- "$text")
  [ "$count" = 1 ] || e2e_fail "Orca said \"$text\" $count times after $what, expected once"
}

# turn KEYS... TITLE_PAGE - presses the keys, waits for the page in the title, and for
# Orca to say the page once.
turn() {
  local page=${*: -1} before
  before=$(lines)
  e2e_focus "$MAIN_WIN"
  e2e_key "${@:1:$#-1}"
  e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= $page"
  said_once "$before" "ﾍﾟｰｼﾞ= $page" "the keys $*"
  e2e_log "after $* Orca said: $(tail -n "+$((before + 1))" "$SAID" | tr '\n' '|')"
}

file="$WORK/dump.bin"
e2e_ascii_sample "$file" 1000  # 4 pages

e2e_start_on "$file" 4
e2e_focus "$MAIN_WIN"
said_once 0 "ﾍﾟｰｼﾞ= 1/4" "the first page showed" "16進ダンプ"

# PageDown: page 2, said once.
turn Next "2/4"

# A typed digit is echoed: the digit alone.
before=$(lines)
e2e_key 7
e2e_poll "$E2E_TIMEOUT" said_line_since "$before" "speak 7" ||
  e2e_fail "Orca never said the digit 7: $(tail -n "+$((before + 1))" "$SAID" | tr '\n' '|')"
e2e_log "after the digit 7 Orca said: $(tail -n "+$((before + 1))" "$SAID" | tr '\n' '|')"

# The last page, the first, and the prompt's page: each said once.
turn ctrl+End "4/4"
turn ctrl+Home "1/4"
before=$(lines)
e2e_focus "$MAIN_WIN"
e2e_key ctrl+g
e2e_wait_dialog
e2e_focus "$DIALOG_WIN"
e2e_key 3 Return
e2e_wait_gone "$DIALOG_WIN"
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 3/4"
# The window comes back: Orca says its title (which holds the page) as it always does
# for a window that is active again, then the text area with its name, once.
said_once "$before" "ﾍﾟｰｼﾞ= 3/4" "the page-number prompt's answer 3" "16進ダンプ"
e2e_log "after the prompt Orca said: $(tail -n "+$((before + 1))" "$SAID" | tr '\n' '|')"

cp "$SAID" "$ARTIFACTS/$TEST_NAME-said.txt"
e2e_log "passed; Orca's speech: $ARTIFACTS/$TEST_NAME-said.txt"
