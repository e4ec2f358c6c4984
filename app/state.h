// app/state.h - the editor state: every variable the program's procedures share, defined once.
//
// All of it is global, lives for the whole run and is used by the one thread only.
// Before start-up every number is 0 and every string is empty.
//
// Invariants, as every procedure leaves them:
//   - FILE_DATA.size() == FILE_SIZE; the length never changes while the document is open.
//   - 1 <= CURRENT_PAGE <= PAGE_COUNT once a file is open; only whole numbers are stored.
//   - CURSOR_POS == PAGE_START + CURSOR_X / 3 + 16 * CURSOR_Y after every cursor operation,
//     mouse positioning and redraw; CURSOR_X % 3 != 2.
//   - CURSOR_POS <= FILE_SIZE, except on a page that holds no byte of the file (the page of
//     an empty file, or the last page when FILE_SIZE is a multiple of 256), where
//     CURSOR_POS == PAGE_START == FILE_SIZE + 1.
//   - After every cursor operation and redraw the caret stands at column 10 + CURSOR_X,
//     row 4 + CURSOR_Y.
//   - PAGE_START and the cursor describe the page on screen; a page button changes
//     CURRENT_PAGE at once, the screen follows at the redraw right after the handler.
//   - The document is modified exactly when FILE_DATA != SAVED_DATA: there is no flag.
//   - FILE_STAMP describes the file named FILE_NAME: both change together, at an open and a save.
#pragma once

#include <cstdint>

#include "runtime/core/runtime.h"

// ---- the document ----
inline rt::SharedBytes FILE_DATA;   // the document, byte for byte; position n is FILE_DATA[n - 1]
inline rt::SharedBytes SAVED_DATA;  // the document as last loaded or saved; it shares FILE_DATA's
                                    // bytes until the first edit after that load or save
inline int32_t FILE_SIZE = 0;    // length of the document; the last valid position
inline rt::Text FILE_NAME;       // full path of the document, as the open or save dialog gave it
inline rt::Text OPEN_NAME;       // the last path opened; the next open dialog starts from it
inline rt::Text SAVEAS_NAME;     // the last path saved as; the next Save As starts from it
inline rt::Text DIALOG_RESULT;   // the last open or save-as dialog's path, or rt::CANCEL_MARKER
inline rt::FileStamp FILE_STAMP; // FILE_NAME's file as this program last opened or saved it (taken from
                                 // the file read or written itself); a save finding another stamp there
                                 // asks first. No stamp (exists false) before the first open.

// ---- pages ----
inline float CURRENT_PAGE = 0;   // the page to show, from 1; whole numbers 1 to PAGE_COUNT only
inline int16_t PAGE_COUNT = 0;   // FILE_SIZE / 256 + 1, at most 32767
inline int32_t PAGE_START = 0;   // position of the first byte of the page on screen

// ---- the cursor ----
inline int16_t CURSOR_X = 0;     // column in the hex area, 0 to 46: 3k high digit, 3k + 1 low digit of byte k
inline int16_t CURSOR_Y = 0;     // row within the page, 0 to 15
inline int32_t CURSOR_POS = 0;   // position of the byte under the cursor

// ---- the key loop ----
inline int16_t REDRAW_REQUEST = 0;  // 0 none; any of the codes below asks for DRAWPAGE
inline rt::Bytes KEY_TEXT;          // the key last taken from the key queue, 0 or 1 byte
// The code of KEY_TEXT, 0 when none, as the key loop takes it; for a hexadecimal digit
// the key table replaces it by the digit's value, 0 to 15, which PUTDIGIT reads.
inline int16_t KEY_CODE = 0;
// The handler that asked for the redraw, one code each; the key loop reads only that
// REDRAW_REQUEST is nonzero, the tests which handler stored it.
enum RedrawBy : int16_t {
  REDRAW_BY_BUTTON1 = 1,
  REDRAW_BY_BUTTON2 = 2,
  REDRAW_BY_BUTTON3 = 3,
  REDRAW_BY_BUTTON4 = 4,
  REDRAW_BY_BUTTON5 = 5,
  REDRAW_BY_OPEN = 6,
};

// ---- fixed at start-up ----
inline rt::Bytes HEADER_LINE;    // the column ruler above the dump, 75 cells, code page 932
inline rt::Text TITLE_PREFIX;    // the title's fixed head "Nokkura  ﾌｧｲﾙ名="
inline uint8_t CELL_WIDTH = 0;   // pixels of one text cell, measured from "a"
inline uint8_t CELL_HEIGHT = 0;
inline rt::Window MAIN_FORM = rt::NULL_WINDOW;    // the main window
inline rt::Window PREV_BUTTON = rt::NULL_WINDOW;  // the control "BUTTON2", previous page
inline rt::Window NEXT_BUTTON = rt::NULL_WINDOW;  // the control "BUTTON3", next page
