#!/usr/bin/env bash
# tests/e2e/test_clicks.sh - 600 quick clicks on 次 頁 (5 ms apart) on a file of 700 pages
# turn 600 pages, and digits typed right after the last click land on the page it shows;
# then a press held down on 次 頁 while the page of the click before it is drawn is still
# a click when it is let go.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"

CLICKS=600
PAGES=700
# 699 full pages and 200 bytes on page 700. Printable ASCII only, so every byte's
# character stands in its own cell; each page starts differently.
size=$(((PAGES - 1) * 256 + 200))
file="$WORK/clicks.bin"
e2e_ascii_sample "$file" "$size"

e2e_start_on "$file" "$PAGES"

# The pointer on 次 頁 (BUTTON3, 232 to 312), then the clicks and at once two digits for
# the first byte of the page they lead to, with nothing in between.
last=$((CLICKS + 1))
first=$(((last - 1) * 256))
byte=$(e2e_hex_at "$file" "$first")
typed=$([ "$byte" = 5A ] && echo 5B || echo 5A)  # another character, also printable
read -r x y < <(e2e_button_center 2)
e2e_pointer $((MAIN_X + x)) $((MAIN_Y + MENU_H + y))
xdotool click --repeat "$CLICKS" --delay 5 1
e2e_key "${typed:0:1}" "${typed:1:1}"

# Polled for long after the last click is served: a title that stops short names the
# count of clicks that turned a page.
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= $last/$PAGES"
cp "$file" "$WORK/edited.bin"
e2e_poke "$WORK/edited.bin" "$first" "$typed"
e2e_page_text "$WORK/edited.bin" "$last" >"$WORK/expected.txt"
e2e_expect_copy "$WORK/expected.txt" "page $last with its first byte typed over"
shot=$(e2e_screenshot page) && e2e_log "screenshot: $shot"

# The race the quick clicks run into only now and then, made certain: the page turn of a
# click gives the text area the focus (DRAWPAGE) while the next press on the button is
# down, and that press must still be a click when it is let go. The program is stopped
# while the click and the next press are given, so that both reach it in one batch and
# the press is down before the click's page is drawn; the page is awaited with the button
# still held, then it is let go. (A button that took the focus on a press would lose the
# press to that focus change: runtime test Buttons.APressOutlivesTheFocusChange... holds
# the same offscreen.)
e2e_pointer $((MAIN_X + x)) $((MAIN_Y + MENU_H + y))  # back on 次 頁 from the copy's menu
kill -STOP "$PID" || e2e_fail "could not stop the program"
xdotool click 1 mousedown 1
kill -CONT "$PID" || e2e_fail "could not continue the program"
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= $((last + 1))/$PAGES"
xdotool mouseup 1
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= $((last + 2))/$PAGES"
e2e_log "passed"
