// app/nokkura.cpp - the main routine: start-up, the key loop, the key table, the procedures' names.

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
  PREV_BUTTON = rt::controlByName("BUTTON2");
  NEXT_BUTTON = rt::controlByName("BUTTON3");
  // 2, 3. The title's fixed head; no dialog proposes a name yet.
  TITLE_PREFIX = "Nokkura  ﾌｧｲﾙ名=";
  OPEN_NAME = "";
  SAVEAS_NAME = "";
  // The document, as the runtime keeps it for the case it cannot ask before the end.
  rt::keepDocument(FILE_DATA, SAVED_DATA, FILE_NAME, FILE_STAMP);
  // 4. Saves in place that a crash or a kill cut short are taken back, the copies of
  //    edits an earlier run could not ask about are told of, then the first file; a
  //    cancel ends the program before anything is drawn.
  RECOVERSAVES();
  TELLCOPIES();
  OPENSUB();
  if (DIALOG_RESULT == rt::CANCEL_MARKER) rt::end(0);
  // 5. The text cell, the grid that drawing and mouse positioning share.
  rt::Size cell = rt::textSize("a");
  CELL_WIDTH = static_cast<uint8_t>(cell.w);
  CELL_HEIGHT = static_cast<uint8_t>(cell.h);
  // 6, 7. The ruler, then page 1.
  HEADER_LINE = composeHeader();
  DRAWPAGE();
  // 8. The runtime enters the key loop.
}

void KEYLOOP() {
  // One event, or at most one key, per pass, in the order they were given; an event
  // comes before every key typed after it.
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

namespace {

// The key table: a range of codes, what to subtract to get a digit's value (-1: none),
// and the operation. Every code not listed, and 0 (no key), does nothing, silently.
struct KeyBinding {
  uint8_t first, last;
  int16_t digitBase;
  void (*action)();
};
constexpr KeyBinding KEY_TABLE[] = {
    {28, 28, -1, CURSORRIGHT},  // Right arrow
    {29, 29, -1, CURSORLEFT},   // Left arrow
    {30, 30, -1, CURSORUP},     // Up arrow
    {31, 31, -1, CURSORDOWN},   // Down arrow
    {'0', '9', '0', PUTDIGIT},  // 0 to 9
    {'A', 'F', 'A' - 10, PUTDIGIT},
    {'a', 'f', 'a' - 10, PUTDIGIT},
};

}  // namespace

void KEYTABLE() {
  if (KEY_CODE == 0) return;
  for (const KeyBinding& k : KEY_TABLE) {
    if (KEY_CODE < k.first || KEY_CODE > k.last) continue;
    if (k.digitBase >= 0) KEY_CODE = static_cast<int16_t>(KEY_CODE - k.digitBase);  // now the digit's value
    k.action();
    return;
  }
}

namespace {

// The procedures the window's events run, by name.
const rt::Procedure PROCEDURES[] = {
    {"BUTTON1_ON", BUTTON1_ON},
    {"BUTTON2_ON", BUTTON2_ON},
    {"BUTTON3_ON", BUTTON3_ON},
    {"BUTTON4_ON", BUTTON4_ON},
    {"BUTTON5_ON", BUTTON5_ON},
    {"MAINFORM_MOUSEDOWN", MAINFORM_MOUSEDOWN},
    {"MAINFORM_QUERYCLOSE", MAINFORM_QUERYCLOSE},
    {"OPEN_ON", OPEN_ON},
    {"SAVEF_ON", SAVEF_ON},
    {"NAME_ON", NAME_ON},
    {"PRINT_ON", PRINT_ON},
    {"OWARI_ON", OWARI_ON},
    {"HELP_ON", HELP_ON},
};

}  // namespace

const rt::Program rt::PROGRAM{"nokkura", &MAINFORM, PROCEDURES, NOKKURA_MAIN, KEYLOOP};
