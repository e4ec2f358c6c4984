#!/usr/bin/env bash
# tests/e2e/test_dark_buttons.sh - the page buttons readable under a dark style (Adwaita-Dark): their captions' contrast in a screenshot of the real window.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"
HERE=$(cd "$(dirname "$0")" && pwd)
[ -f /usr/lib/x86_64-linux-gnu/qt6/plugins/styles/adwaita.so ] || ls /usr/lib/*/qt6/plugins/styles/adwaita.so >/dev/null 2>&1 ||
  e2e_skip "the Adwaita styles are not installed (adwaita-qt6; scripts/install-deps)"

file="$WORK/dark.bin"
e2e_ascii_sample "$file" 1000  # four pages: on the first, 前 頁 is disabled

export QT_STYLE_OVERRIDE=Adwaita-Dark
e2e_start_on "$file" 4
eval "$(xdotool getwindowgeometry --shell "$MAIN_WIN")"  # X, Y: the client area's corner

# Each button's caption against its ground, in one screenshot of the screen; waited for
# until the buttons show as the first page leaves them (a repaint may still be due).
shot="$ARTIFACTS/$TEST_NAME-screen.png"
_measured() {
  import -window root "$shot" 2>/dev/null || return 1
  local k x ratio ground ink
  REPORT=
  for k in 0 1 2 3 4; do
    x=$((X + 72 + 80 * k))
    convert "$shot" -crop "80x22+$x+$((Y + MENU_H + 16))" +repage ppm:"$WORK/button.ppm" || return 1
    read -r ratio ground ink < <(/usr/bin/python3 "$HERE/contrast.py" "$WORK/button.ppm") || return 1
    REPORT="$REPORT BUTTON$((k + 1)) $ratio:1 ($ink on $ground);"
    [ "$ground" = "#FFFFFF" ] || return 1
    if [ "$k" = 1 ]; then  # disabled: greyed, still seen
      awk -v r="$ratio" 'BEGIN { exit !(r >= 2.5 && r < 15) }' || return 1
    else
      awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }' || return 1
    fi
  done
}
REPORT=
e2e_poll "$E2E_TIMEOUT" _measured || e2e_fail "the buttons under Adwaita-Dark are not black on white:$REPORT (screenshot $shot)"
convert "$shot" -crop "400x22+$((X + 72))+$((Y + MENU_H + 16))" +repage "$ARTIFACTS/$TEST_NAME-buttons.png"
e2e_log "contrast:$REPORT buttons: $ARTIFACTS/$TEST_NAME-buttons.png"

e2e_close_unmodified
e2e_log "passed"
