// view/cursor.cpp - moves the cursor within the page and turns typed hex digits into bytes.
//
// Remainders are C++'s, taken on the signed values as they are: -1 % 3 is -1, not 2.
#include "app/procedures.h"
#include "app/state.h"

namespace {

// Puts the caret on the digit under the cursor and shows it.
void PLACECURSOR() { rt::locate(10 + CURSOR_X, 4 + CURSOR_Y, true); }

int32_t POSITIONOF(int x, int y) { return PAGE_START + x / 3 + 16 * y; }

}  // namespace

void CURSORRIGHT() {
  if (CURSOR_X % 3 == 1 && CURSOR_POS >= FILE_SIZE) {  // the last byte's low digit, or past the data
    rt::beep();
    return;
  }
  ++CURSOR_X;
  if (CURSOR_X % 3 == 2) ++CURSOR_X;  // over the blank after a byte
  if (CURSOR_X == 48) {               // past the row's last byte
    CURSOR_X = 0;
    ++CURSOR_Y;
  }
  if (CURSOR_Y > 15) {  // past the page's last row: stay on its last digit, silently
    CURSOR_X = 46;
    CURSOR_Y = 15;
  }
  CURSOR_POS = POSITIONOF(CURSOR_X, CURSOR_Y);
  PLACECURSOR();
}

void CURSORLEFT() {
  --CURSOR_X;
  if (CURSOR_X % 3 == 2) --CURSOR_X;
  if (CURSOR_X < 0) {  // to the low digit of the last byte of the row above
    CURSOR_X = 46;
    --CURSOR_Y;
  }
  if (CURSOR_Y < 0) {  // the page's first digit: nothing happens
    CURSOR_X = 0;
    CURSOR_Y = 0;
  }
  PLACECURSOR();
  CURSOR_POS = POSITIONOF(CURSOR_X, CURSOR_Y);
}

void CURSORUP() {
  --CURSOR_Y;
  if (CURSOR_Y < 0) CURSOR_Y = 0;
  PLACECURSOR();
  CURSOR_POS = POSITIONOF(CURSOR_X, CURSOR_Y);
}

void CURSORDOWN() {
  if (CURSOR_POS + 16 > FILE_SIZE) {  // no byte 16 positions further on
    rt::beep();
    return;
  }
  ++CURSOR_Y;
  if (CURSOR_Y > 15) CURSOR_Y = 15;  // the byte below lies on the next page: stay, silently
  PLACECURSOR();
  CURSOR_POS = POSITIONOF(CURSOR_X, CURSOR_Y);
}

void PUTDIGIT() {
  if (CURSOR_POS > FILE_SIZE) {  // a page that holds no byte of the file
    rt::beep();
    return;
  }
  const int digit = KEY_CODE;  // the digit's value, which the key table put in place of its code
  FILE_DATA.unshare();  // the first edit after an open or a save copies the document, before anything is drawn
  rt::locate(10 + CURSOR_X, 4 + CURSOR_Y);
  rt::print(KEY_TEXT);  // the digit as typed: a lower-case letter stays lower case until the next redraw
  const int b = static_cast<uint8_t>(FILE_DATA[CURSOR_POS - 1]);
  const int value = CURSOR_X % 3 == 0 ? digit * 16 + b % 16 : (b / 16) * 16 + digit;
  FILE_DATA[CURSOR_POS - 1] = static_cast<char>(value);
  rt::locate(59 + CURSOR_X / 3, 4 + CURSOR_Y);
  rt::print(rt::Bytes(1, value >= 32 ? static_cast<char>(value) : '\0'));
  PLACECURSOR();
  CURSORRIGHT();
}
