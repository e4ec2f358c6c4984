#!/usr/bin/env bash
# tests/e2e/test_accessible.sh - the text area read through AT-SPI from another process, as a
# screen reader reads it: its role, name, text and caret, the caret's cell on the screen,
# and the events that follow a cursor move, a typed digit and a page turn.
#
# Runs itself again inside a private session bus whose accessibility bus it switches on
# the way a screen reader does (a11y-lib.sh).
set -uo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/a11y-lib.sh"
e2e_init "$@"

PY=$A11Y_PY
ATSPI=$A11Y_ATSPI
a11y_session "$@"

# ---- inside the private session bus ----

LISTENER=
stop_listener() {
  session_stop "$LISTENER" "the event listener"
  LISTENER=
}
trap 'status=$?; stop_listener; (exit $status); e2e_cleanup' EXIT

a11y_enable

# Events are heard by a listener that is ready before the program starts, so that the
# program learns of it as it joins the bus.
EVENTS="$WORK/events.log"
: >"$EVENTS"
"$PY" "$ATSPI" listen "$EVENTS" 2>"$WORK/listener.err" &
LISTENER=$!
e2e_wait "the event listener to be ready" grep -qx ready "$EVENTS"

# 1000 bytes of printable ASCII: pages 1 to 3 full, page 4 with 232 bytes.
file="$WORK/dump.bin"
DOCUMENT=$file
e2e_ascii_sample "$file" 1000
cp "$file" "$WORK/edited.bin"
cp "$file" "$WORK/original.bin"

# expected_text FILE PAGE - the area's text with that page shown: the plain-text copy's
# lines at their rows (the header in row 3), every one of the 24 rows a line, joined by
# newlines.
expected_text() {
  { printf '\n\n\n'; e2e_page_text "$1" "$2" | tr -d '\r'; } |
    awk '{ print } END { for (i = NR; i < 24; i++) print "" }' | head -c -1
}

# The area's state as the reader last read it: AREA.text and AREA.info.
AREA="$WORK/area"
info() { sed -n "s/^$1=//p" "$AREA.info"; }

_area_is() {
  "$PY" "$ATSPI" area "$PID" "$AREA" 2>>"$WORK/reader.err" || return 1
  cmp -s "$AREA.text" "$1" && [ "$(info caret)" = "$2" ]
}

# expect_area FILE PAGE COL ROW - waits until the area read through AT-SPI holds that
# page of FILE (the bytes the document holds) and its caret stands on the cell COL, ROW;
# then checks the caret's cell on the screen and the name.
expect_area() {
  local file=$1 page=$2 col=$3 row=$4 caret x y
  expected_text "$file" "$page" >"$WORK/expected.text"
  caret=$("$PY" "$ATSPI" offset "$WORK/expected.text" "$col" "$row")
  if ! e2e_poll "$E2E_TIMEOUT" _area_is "$WORK/expected.text" "$caret"; then
    e2e_log "expected text (cat -A):"
    cat -A "$WORK/expected.text" | head -n 8 >&3
    e2e_log "text read (cat -A), caret $(info caret 2>/dev/null):"
    cat -A "$AREA.text" 2>/dev/null | head -n 8 >&3
    [ -s "$WORK/reader.err" ] && sed 's/^/  reader: /' "$WORK/reader.err" | tail -n 5 >&3
    e2e_fail "the text area read through AT-SPI never showed page $page with the caret at offset $caret (column $col, row $row)"
  fi
  x=$((MAIN_X + col * CELL_W))
  y=$((MAIN_Y + MENU_H + row * CELL_H))
  [ "$(info caret-cell)" = "$x $y $CELL_W $CELL_H" ] ||
    e2e_fail "the caret's character is at $(info caret-cell) on the screen, expected its cell at $x $y $CELL_W $CELL_H"
  [ "$(info name)" = "16進ダンプ ﾌｧｲﾙ名=$DOCUMENT  ﾍﾟｰｼﾞ= $page/4" ] || e2e_fail "the area is named \"$(info name)\""
}

# expect_event LINE - waits until the listener has heard LINE.
expect_event() {
  e2e_poll "$E2E_TIMEOUT" grep -qxF -- "$1" "$EVENTS" && return 0
  e2e_log "events heard:"
  sed 's/^/  | /' "$EVENTS" >&3
  e2e_fail "the listener never heard \"$1\""
}

# ---- the test ----

e2e_start_on "$file" 4

# Page 1, the caret on the high digit of the first byte, column 10 of row 4.
expect_area "$file" 1 10 4
[ "$(info role)" = text ] || e2e_fail "the area's role is \"$(info role)\", expected text"
case ",$(info states)," in
  *,editable,*) ;;
  *) e2e_fail "the area is not editable: states $(info states)" ;;
esac
case ",$(info states)," in
  *,focused,*) ;;
  *) e2e_fail "the area does not have the focus: states $(info states)" ;;
esac
case "$(info description)" in
  *矢印キー*) ;;
  *) e2e_fail "the area's description tells nothing of the arrow keys: \"$(info description)\"" ;;
esac
"$PY" "$ATSPI" tree "$PID" >"$ARTIFACTS/$TEST_NAME-tree.txt" 2>&1 && e2e_log "the tree: $ARTIFACTS/$TEST_NAME-tree.txt"

# The page buttons: each press action's key binding is the button's key, and each can
# take the focus (Tab reaches it); 前 頁, disabled on page 1, has no press action then.
"$PY" "$ATSPI" buttons "$PID" >"$WORK/buttons.txt" 2>>"$WORK/reader.err" || e2e_fail "could not read the buttons"
while IFS='|' read -r name key; do
  line=$(grep -F -- "$name|" "$WORK/buttons.txt") || e2e_fail "no button \"$name\" read through AT-SPI: $(cat "$WORK/buttons.txt")"
  [ "$(echo "$line" | cut -d'|' -f2)" = "$key" ] || e2e_fail "the button \"$name\" has the key binding \"$(echo "$line" | cut -d'|' -f2)\", expected $key"
  case ",$(echo "$line" | cut -d'|' -f3)," in
    *,focusable,*) ;;
    *) e2e_fail "the button \"$name\" is not focusable: $line" ;;
  esac
done <<'BUTTONS'
最初の頁|Ctrl+Home
前    頁|
次   頁|PgDown
最後の頁|Ctrl+End
頁の指定|Ctrl+G
BUTTONS

# Right: the caret on the low digit. A typed digit there: the digit and the byte's
# character change, the caret goes on to the next byte's high digit.
e2e_focus "$MAIN_WIN"
e2e_key Right
expect_area "$file" 1 11 4
expect_event "caret $(info caret)"
b0=$(e2e_hex_at "$file" 0)
low=$([ "${b0:1:1}" = 1 ] && echo 2 || echo 1)  # 0x21 to 0x72: a character of its own
e2e_key "$low"
e2e_poke "$WORK/edited.bin" 0 "${b0:0:1}$low"
expect_area "$WORK/edited.bin" 1 13 4
digit_at=$("$PY" "$ATSPI" offset "$WORK/expected.text" 11 4)
char_at=$("$PY" "$ATSPI" offset "$WORK/expected.text" 59 4)
expect_event "delete $digit_at 1 ${b0:1:1}"
expect_event "insert $digit_at 1 $low"
expect_event "insert $char_at 1 $(printf "\\x${b0:0:1}$low")"
expect_event "caret $(info caret)"

# 次 頁: page 2, the caret on its first digit, the name says so.
e2e_click_button 2
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/4"
expect_area "$WORK/edited.bin" 2 10 4
expect_event "name 16進ダンプ ﾌｧｲﾙ名=$file  ﾍﾟｰｼﾞ= 2/4"
expect_event "insert 0 $(info count)"
"$PY" "$ATSPI" tree "$PID" >"$ARTIFACTS/$TEST_NAME-tree-page2.txt" 2>&1

# Back on page 1 the old digit is typed back: the document is as it was, and Alt+F4 ends
# the program at once.
e2e_click_button 0
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 1/4"
expect_area "$WORK/edited.bin" 1 10 4
e2e_focus "$MAIN_WIN"
e2e_key Right "${b0:1:1}"
expect_area "$file" 1 13 4
e2e_close_unmodified
cmp -s "$file" "$WORK/original.bin" || e2e_fail "the file changed on disk"
cp "$EVENTS" "$ARTIFACTS/$TEST_NAME-events.txt"
e2e_log "passed"
