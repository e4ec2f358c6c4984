// app/nokkura.cpp - the main routine: start-up, the key loop, the key table, the procedures' names.
#include <array>
#include <cmath>

#include "app/procedures.h"
#include "app/state.h"

namespace {

// Composes the column ruler: the label, each hex digit of a byte place followed by two
// blanks, then the sixteen digits once more for the character column. 75 cells.
rt::Bytes composeHeader() {
  static constexpr char HEX[] = "0123456789ABCDEF";
  rt::Bytes line = rt::cp932::encode("ﾃﾞ-ﾀの位置 ");
  for (int j = 0; j < 16; ++j) (line += HEX[j]) += "  ";
  for (int j = 0; j < 16; ++j) line += HEX[j];
  return line;
}

}  // namespace

void NOKKURA_MAIN() {
  // 1. The window objects the program needs.
  MAIN_FORM = rt::mainWindow();
  PREV_BUTTON = rt::controlByName(MAIN_FORM, "BUTTON2");
  NEXT_BUTTON = rt::controlByName(MAIN_FORM, "BUTTON3");
  // 2, 3. The title's fixed head; no dialog proposes a name yet.
  TITLE_PREFIX = "Nokkura  ﾌｧｲﾙ名=";
  OPEN_NAME = "";
  SAVEAS_NAME = "";
  // 4. The first file; a cancel ends the program before anything is drawn.
  OPENSUB();
  if (DIALOG_RESULT == rt::CANCEL_MARKER) rt::end(0);
  // 5. The text cell, the grid that drawing and mouse positioning share.
  rt::Size cell = rt::textSize("a");
  CELL_WIDTH = static_cast<uint8_t>(cell.w);
  CELL_HEIGHT = static_cast<uint8_t>(cell.h);
  // 6, 7. The ruler, then page 1.
  HEADER_LINE = composeHeader();
  DRAWPAGE();
  // 8. The key loop: one event, or at most one key, per pass; events before keys.
  for (;;) {
    if (rt::eventQueued()) {
      REDRAW_REQUEST = 0;
      rt::doEvents();
      if (REDRAW_REQUEST != 0) DRAWPAGE();
    } else {
      KEY_TEXT = rt::inkey();
      KEY_CODE = KEY_TEXT.empty() ? 0 : static_cast<uint8_t>(KEY_TEXT[0]);
      KEYTABLE();
    }
  }
}

void KEYTABLE() {
  // Keys are read and dropped: the cursor keys and the hex digits are not bound yet.
}

namespace {
constexpr std::array<rt::Procedure, 0> PROCEDURES{{}};
}  // namespace

const rt::Program rt::PROGRAM{"nokkura", &MAINFORM, PROCEDURES, NOKKURA_MAIN};
