#!/usr/bin/env bash
# tests/e2e/test_print.sh - File > Print as a user chooses it: with no printer, error 27
# and the program goes on; with a print server that never answers, the progress box shows
# and its button ends the wait; on the test set-up's PDF printer, one sheet with the page on screen.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
e2e_init "$@"
for tool in pdfimages pdfinfo compare convert python3; do
  command -v "$tool" >/dev/null || e2e_skip "$tool is not installed (scripts/install-deps)"
done

# 600 bytes, three pages; page 2 differs from page 1 in every row.
file="$WORK/three.bin"
for i in $(seq 0 599); do printf "\\$(printf '%03o' $((32 + (i * 7 + i / 256) % 95)))"; done >"$file"

# Starts the program on the file and goes to page 2 with the next-page button.
start_on_page_two() {
  e2e_start_on "$file" 3
  e2e_focus "$MAIN_WIN"
  e2e_click_button 2   # BUTTON3, "次   頁"
  e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/3"
}

# File > Print from the keyboard: Alt+F opens the File menu, P chooses 印刷(&P).
choose_print() {
  e2e_focus "$MAIN_WIN"
  e2e_key alt+f
  e2e_wait "the File menu to open" _popups_more_than 0
  e2e_key p
}

# The progress box: a window of the program titled "ハードコピー". Sets BOX_WIN.
_find_box() {
  local w
  for w in $(e2e_windows); do
    [ "$(e2e_title "$w")" = "ハードコピー" ] && BOX_WIN=$w && return 0
  done
  return 1
}
# A dialog other than the progress box: the error report. Sets DIALOG_WIN.
_find_report() {
  local w title
  for w in $(e2e_windows); do
    [ "$w" = "$MAIN_WIN" ] && continue
    title=$(e2e_title "$w")
    [ -n "$title" ] && [ "$title" != "ハードコピー" ] && DIALOG_WIN=$w && return 0
  done
  return 1
}
_box_gone() { ! _find_box; }

# ---- no printer: a CUPS server that is not there ----
cups_server=${CUPS_SERVER-}
export CUPS_SERVER="$WORK/no-cupsd.sock"
start_on_page_two
if [ -n "$cups_server" ]; then export CUPS_SERVER=$cups_server; else unset CUPS_SERVER; fi
choose_print
e2e_wait "the error report (a dialog other than the progress box)" _find_report
report=$(e2e_title "$DIALOG_WIN")
e2e_log "error report \"$report\""
e2e_screenshot no-printer >/dev/null
e2e_focus "$DIALOG_WIN"
e2e_key Return
e2e_wait_gone "$DIALOG_WIN"
# The program goes on where it was, on the same page.
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/3"
e2e_alive || e2e_fail "the program ended after the printer error"
e2e_close_unmodified

# ---- a print server that takes the connection and never answers ----
# A listening socket that nobody reads; the program alone is pointed at it.
coproc SILENT { exec python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
sys.stdin.read()'; }
silent_pid=$SILENT_PID
# The cleanup exits with the status it finds: the failure's, not kill's.
trap 'status=$?; kill "$silent_pid" 2>/dev/null; (exit "$status"); e2e_cleanup' EXIT
read -r silent_port <&"${SILENT[0]}" || e2e_fail "the silent print server did not start"
export CUPS_SERVER="127.0.0.1:$silent_port"
start_on_page_two
if [ -n "$cups_server" ]; then export CUPS_SERVER=$cups_server; else unset CUPS_SERVER; fi
choose_print
e2e_wait "the progress box \"ハードコピー\"" _find_box
e2e_log "progress box $BOX_WIN while the print server is silent"
e2e_screenshot progress-box >/dev/null
# Its default button ends the wait at once: no report, the page as it was.
e2e_focus "$BOX_WIN"
e2e_key Return
e2e_wait "the progress box to close after its button" _box_gone
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/3"
[ -z "$(e2e_windows | grep -vx "$MAIN_WIN")" ] || e2e_fail "a window is still open after the cancel: $(e2e_describe_windows)"
e2e_close_unmodified
kill "$silent_pid" 2>/dev/null
wait "$silent_pid" 2>/dev/null
trap e2e_cleanup EXIT

# ---- the test set-up's PDF printer ----
[ -n "${NOKKURA_PDF_OUT:-}" ] && [ -d "$NOKKURA_PDF_OUT" ] ||
  e2e_skip "NOKKURA_PDF_OUT names no folder: no PDF printer set up (scripts/run-tests sets one up when run as root)"
lpstat -d 2>/dev/null | grep -q 'system default destination' ||
  e2e_skip "no default printer (a CUPS server with a cups-pdf queue needs root)"

# One print at a time across the tests, which share the queue and its folder.
exec 7>"$NOKKURA_PDF_OUT/.nokkura-print.lock"
flock 7
queue_empty() { [ -z "$(lpstat -o 2>/dev/null)" ]; }
e2e_wait "the print queue to be empty before printing (lpstat -o)" queue_empty
ls "$NOKKURA_PDF_OUT" | grep '\.pdf$' | sort >"$WORK/pdfs.before"
new_pdfs() { ls "$NOKKURA_PDF_OUT" | grep '\.pdf$' | sort | comm -13 "$WORK/pdfs.before" -; }
printed() { queue_empty && [ -n "$(new_pdfs)" ]; }

start_on_page_two
choose_print
E2E_TIMEOUT=120 e2e_wait "a new PDF in $NOKKURA_PDF_OUT and an empty print queue (lpstat -o)" printed
[ "$(new_pdfs | wc -l)" = 1 ] || e2e_fail "one print made $(new_pdfs | wc -l) PDFs: $(new_pdfs | tr '\n' ' ')"
pdf="$NOKKURA_PDF_OUT/$(new_pdfs)"
exec 7>&-
e2e_log "printed $pdf"
e2e_wait_title "${TITLE_HEAD}${file}  ﾍﾟｰｼﾞ= 2/3"
[ -z "$(e2e_windows | grep -vx "$MAIN_WIN")" ] || e2e_fail "a window is still open after printing: $(e2e_describe_windows)"

# One sheet with one grey picture of the whole 80 x 24 text area ...
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
[ "$pages" = 1 ] || e2e_fail "the PDF has $pages pages, expected 1"
images=$(pdfimages -list "$pdf" | tail -n +3)
[ "$(echo "$images" | wc -l)" = 1 ] || e2e_fail "expected one picture on the sheet: $images"
read -r _ _ _ width height color _ <<<"$images"
[ "$width x $height $color" = "$((80 * CELL_W)) x $((24 * CELL_H)) gray" ] ||
  e2e_fail "the picture is $width x $height $color, expected $((80 * CELL_W)) x $((24 * CELL_H)) gray"
# ... that shows the page on screen: rows 3 to 23 (below the page buttons) as the window
# shows them, which stays as it was while printing. The caret blinks on the first digit
# of the page (column 10, row 4): its cell is left out.
pdfimages -png "$pdf" "$WORK/picture" || e2e_fail "pdfimages could not extract the picture"
rows="$((80 * CELL_W))x$((21 * CELL_H))"
caret="rectangle $((10 * CELL_W)),$((1 * CELL_H)) $((11 * CELL_W - 1)),$((2 * CELL_H - 1))"
convert "$WORK/picture-000.png" -crop "$rows+0+$((3 * CELL_H))" +repage -colorspace Gray \
  -fill white -draw "$caret" "$WORK/printed.png"
screen_shows_sheet() {
  import -window "$MAIN_WIN" "$WORK/window.png" || return 1
  convert "$WORK/window.png" -crop "$rows+0+$((MENU_H + 3 * CELL_H))" +repage -colorspace Gray \
    -fill white -draw "$caret" "$WORK/screen.png" || return 1
  DIFFER=$(compare -metric AE "$WORK/screen.png" "$WORK/printed.png" null: 2>&1)
  [ "$DIFFER" = 0 ]
}
if ! e2e_poll "$E2E_TIMEOUT" screen_shows_sheet; then
  cp "$WORK/screen.png" "$ARTIFACTS/$TEST_NAME-screen.png"
  cp "$WORK/printed.png" "$ARTIFACTS/$TEST_NAME-printed.png"
  e2e_fail "timed out after ${E2E_TIMEOUT} s waiting for the window to show what the sheet shows; they differ in $(compare -metric AE "$WORK/screen.png" "$WORK/printed.png" null: 2>&1) pixels (both kept in $ARTIFACTS)"
fi
e2e_screenshot page2 >/dev/null
cp "$pdf" "$ARTIFACTS/$TEST_NAME-sheet.pdf"

e2e_close_unmodified
e2e_log "passed"
