// app/test_seam.cpp - the program's test seam: the editor state put back to what it is before start-up.
#include "app/test_seam.h"

#include "app/state.h"

void RESETSTATE() {
  FILE_DATA.clear();
  SAVED_DATA.clear();
  FILE_SIZE = 0;
  FILE_NAME.clear();
  OPEN_NAME.clear();
  SAVEAS_NAME.clear();
  DIALOG_RESULT.clear();
  FILE_STAMP = {};
  CURRENT_PAGE = 0;
  PAGE_COUNT = 0;
  PAGE_START = 0;
  CURSOR_X = 0;
  CURSOR_Y = 0;
  CURSOR_POS = 0;
  REDRAW_REQUEST = 0;
  KEY_TEXT.clear();
  KEY_CODE = 0;
  HEADER_LINE.clear();
  TITLE_PREFIX.clear();
  CELL_WIDTH = 0;
  CELL_HEIGHT = 0;
  MAIN_FORM = rt::NULL_WINDOW;
  PREV_BUTTON = rt::NULL_WINDOW;
  NEXT_BUTTON = rt::NULL_WINDOW;
}
