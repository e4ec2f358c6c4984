// view/mouse.cpp - a left press on the hex area puts the cursor on the digit under the pointer.
#include "app/procedures.h"
#include "app/state.h"

void MAINFORM_MOUSEDOWN(rt::Window, int16_t button, int16_t, float x, float y) {
  if (button != 1) return;  // the left button alone
  const int w = CELL_WIDTH, h = CELL_HEIGHT;
  if (w == 0 || h == 0) return;
  // The target area: columns 10 to 57 of rows 4 to 19, the same grid DRAWPAGE writes on.
  if (x < 10 * w || x >= 58 * w) return;
  if (y < 4 * h || y >= 20 * h) return;
  int col = static_cast<int>(x - 10 * w) / w;
  const int row = static_cast<int>(y - 4 * h) / h;
  if (col % 3 == 2) --col;  // a blank between bytes: the low digit on its left
  const int32_t pos = PAGE_START + col / 3 + 16 * row;
  if (pos > FILE_SIZE) {  // after the last byte of the data
    rt::beep();
    return;
  }
  CURSOR_POS = pos;
  CURSOR_X = static_cast<int16_t>(col);
  CURSOR_Y = static_cast<int16_t>(row);
  rt::locate(10 + col, 4 + row, true);
}
