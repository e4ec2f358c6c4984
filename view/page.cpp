// view/page.cpp - draws the current page: header row, up to 16 rows of offset, hex and characters.
#include <cstdio>

#include "app/procedures.h"
#include "app/state.h"

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// The character column shows bytes from 32 up as themselves (a code page 932 pair thus
// shows as one double-width character) and every control byte as code 0, which moves nothing.
char shown(uint8_t v) { return v >= 32 ? static_cast<char>(v) : '\0'; }

}  // namespace

void SETBUTTONS() {
  rt::enable(PREV_BUTTON, CURRENT_PAGE != 1);
  rt::enable(NEXT_BUTTON, CURRENT_PAGE != PAGE_COUNT);
}

void DRAWPAGE() {
  SETBUTTONS();
  SETTITLE(rt::NULL_WINDOW);
  rt::cls();
  rt::locate(0, 3);
  int32_t pos = static_cast<int32_t>((CURRENT_PAGE - 1) * 256) + 1;
  rt::print(HEADER_LINE);  // at column 0 of row 3
  for (int r = 4; r <= 19; ++r) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%8X ", static_cast<unsigned>(pos - 1));
    rt::Bytes row = offset;
    rt::Bytes chars = "  ";
    int placed = 0;
    while (placed < 16) {
      uint8_t v = pos <= FILE_SIZE ? static_cast<uint8_t>(FILE_DATA[pos - 1]) : 0;
      row += ' ';
      row += HEX[v >> 4];
      row += HEX[v & 15];
      chars += shown(v);
      ++pos;
      ++placed;
      if (pos > FILE_SIZE) break;  // that was the last byte, or the place past the end
    }
    if (pos > FILE_SIZE) row.append(3 * (16 - placed), ' ');  // characters still start in column 59
    row += chars;
    rt::locate(0, r);
    rt::print(row);
    if (pos > FILE_SIZE) break;
  }
  rt::setFocus(MAIN_FORM);
  rt::enable(MAIN_FORM, true);
  CURSOR_X = 0;
  CURSOR_Y = 0;
  rt::locate(10, 4, true);
  PAGE_START = static_cast<int32_t>((CURRENT_PAGE - 1) * 256) + 1;
  CURSOR_POS = PAGE_START;
}
