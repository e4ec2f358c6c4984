// tests/program/cursor_test.cpp - the arrow keys, typed digits and left presses on the page.
#include <random>

#include "tests/program/fixture.h"

namespace test {
namespace {

// Puts the cursor somewhere on the page on screen, as the keys would have left it.
void setCursor(int x, int y) {
  // x counts screen cells, three to a byte: high digit, low digit, separator. So x / 3 is the byte
  // within the row, and x % 3 is 0 on the high digit and 1 on the low one.
  CURSOR_X = static_cast<int16_t>(x);
  CURSOR_Y = static_cast<int16_t>(y);
  // Positions count from 1: on page 1, where PAGE_START is 1, x = 15 and y = 0 give position 6,
  // which is FILE_DATA[5]. The three variables must agree before a key is served, so change them
  // together.
  CURSOR_POS = PAGE_START + x / 3 + 16 * y;
}

// One arrow key on a file of the given size. A key that cannot move has x1, y1 equal to x0, y0,
// and beep then separates the end of the data from a mere edge of the page.
struct MoveCase {
  const char* name;
  int size;      // file length
  int page;
  int key;       // 28 right, 29 left, 30 up, 31 down
  int x0, y0;    // start
  int x1, y1;    // end
  bool beep;
};

// A page shows 256 bytes. Down on the bottom row of page 1 of 600 bytes aims at position 241 + 16
// = 257, which exists, so it stays silently; on page 2 of 512 bytes it aims at 497 + 16 = 513,
// past the end, and beeps. With 20 bytes, down from position 4 reaches 20, but from 5 it would
// need 21.
const MoveCase MOVES[] = {
    {"right high to low digit", 600, 1, 28, 0, 0, 1, 0, false},
    {"right over the separator", 600, 1, 28, 1, 0, 3, 0, false},
    {"right wraps to the next row", 600, 1, 28, 46, 0, 0, 1, false},
    {"right on the page's last digit stays silently", 600, 1, 28, 46, 15, 46, 15, false},
    {"right on the last byte's low digit beeps", 20, 1, 28, 10, 1, 10, 1, true},
    {"right on the last byte's high digit moves", 20, 1, 28, 9, 1, 10, 1, false},
    {"left over the separator", 600, 1, 29, 3, 0, 1, 0, false},
    {"left wraps to the row above", 600, 1, 29, 0, 1, 46, 0, false},
    {"left on the first digit stays", 600, 1, 29, 0, 0, 0, 0, false},
    {"up on the top row stays", 600, 1, 30, 4, 0, 4, 0, false},
    {"up", 600, 1, 30, 4, 3, 4, 2, false},
    {"down", 600, 1, 31, 4, 3, 4, 4, false},
    {"down on the bottom row with data below stays silently", 600, 1, 31, 0, 15, 0, 15, false},
    {"down on the bottom row at the end of the data beeps", 512, 2, 31, 0, 15, 0, 15, true},
    {"20 bytes: down from position 5 beeps", 20, 1, 31, 12, 0, 12, 0, true},
    {"20 bytes: down from position 4 reaches the last byte", 20, 1, 31, 9, 0, 9, 1, false},
    {"empty file: right moves once", 0, 1, 28, 0, 0, 1, 0, false},
    {"empty file: then right beeps", 0, 1, 28, 1, 0, 1, 0, true},
    {"empty file: down beeps", 0, 1, 31, 0, 0, 0, 0, true},
    {"empty file: left stays", 0, 1, 29, 0, 0, 0, 0, false},
    {"empty file: up stays", 0, 1, 30, 0, 0, 0, 0, false},
    {"512 bytes, empty last page: right moves once", 512, 3, 28, 0, 0, 1, 0, false},
    {"512 bytes, empty last page: then right beeps", 512, 3, 28, 1, 0, 1, 0, true},
    {"512 bytes, empty last page: down beeps", 512, 3, 31, 0, 0, 0, 0, true},
};

class CursorMoves : public ProgramTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CursorMoves, FromStartToEnd) {
  const MoveCase& c = GetParam();
  startWith(std::string(c.size, 'q'));
  CURRENT_PAGE = static_cast<float>(c.page);
  DRAWPAGE();
  // setCursor reads PAGE_START, so the page has to be chosen and drawn first.
  setCursor(c.x0, c.y0);
  // Start-up and the page draw leave entries of their own; clearing here makes the counts below
  // cover the key alone.
  desk.clearTranscript();
  desk.recordCells = true;
  KEY_CODE = static_cast<int16_t>(c.key);
  KEY_TEXT = std::string(1, static_cast<char>(c.key));
  KEYTABLE();
  EXPECT_EQ(CURSOR_X, c.x1);
  EXPECT_EQ(CURSOR_Y, c.y1);
  EXPECT_EQ(CURSOR_POS, PAGE_START + c.x1 / 3 + 16 * c.y1);
  EXPECT_EQ(desk.count("beep"), c.beep ? 1 : 0);
  EXPECT_EQ(desk.count("cells"), 0) << "a move writes nothing";
  if (!c.beep) {
    // The hex area begins at column 10, row 4 of the grid, so x = 46, y = 15 is column 56, row 19.
    EXPECT_EQ(runtime->grid().col(), 10 + c.x1);
    EXPECT_EQ(runtime->grid().row(), 4 + c.y1);
    EXPECT_TRUE(runtime->grid().caretVisible());
  }
}

// GoogleTest takes only letters, digits and underscores in these names, so other characters become
// underscores. Two case names must still differ after that, as duplicates are rejected.
INSTANTIATE_TEST_SUITE_P(, CursorMoves, ::testing::ValuesIn(MOVES), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

// Types one key through the key loop's table.
void type(char c) {
  KEY_TEXT = std::string(1, c);
  // Going through uint8_t keeps a char above 127 from turning into a negative code.
  KEY_CODE = static_cast<uint8_t>(c);
  KEYTABLE();
}

TEST_F(ProgramTest, TypedDigitsWriteTwoCellsAndTheByte) {
  startWith("ABCDEAGH");  // byte 5 of row 0 is 0x41 'A'
  setCursor(15, 0);
  desk.clearTranscript();
  desk.recordCells = true;
  // The cursor is on a high digit, so 0x41 becomes 0x61 and x goes from 15 to 16. The 'f' then
  // replaces the low digit, giving 0x6F, and x skips the separator at 17 to reach 18. The byte's
  // character is in column 59 + 5 = 64.
  type('6');
  EXPECT_EQ(FILE_DATA[5], 0x61);
  EXPECT_EQ(row(4)[25], '6');
  EXPECT_EQ(row(4)[64], 'a');
  EXPECT_EQ(CURSOR_X, 16);
  type('f');
  EXPECT_EQ(static_cast<uint8_t>(FILE_DATA[5]), 0x6F);
  EXPECT_EQ(row(4)[26], 'f');  // lower case kept on screen
  EXPECT_EQ(row(4)[64], 'o');
  EXPECT_EQ(CURSOR_X, 18);
  EXPECT_EQ(CURSOR_POS, 7);
  // Two digits, two cells each, no redraw.
  EXPECT_EQ(desk.transcript, (std::vector<std::string>{"cells 4 25..26", "cells 4 64..65",
                                                       "cells 4 26..27", "cells 4 64..65"}));
}

TEST_F(ProgramTest, DigitsOverTheLastByteBeepEachTimeAfterTheFirst) {
  startWith("xyz");
  setCursor(6, 0);  // the last byte's high digit
  desk.clearTranscript();
  // 'z' is 0x7A, so this gives 0x1A and moves to the low digit. With no byte to go on to, 2, 3 and
  // 4 each overwrite that same low digit and beep, which leaves 0x14.
  type('1');
  EXPECT_EQ(CURSOR_X, 7);
  EXPECT_EQ(desk.count("beep"), 0);
  for (char c : std::string("234")) {
    type(c);
    EXPECT_EQ(CURSOR_X, 7);
  }
  EXPECT_EQ(desk.count("beep"), 3);
  EXPECT_EQ(static_cast<uint8_t>(FILE_DATA[2]), 0x14);
}

TEST_F(ProgramTest, DigitOnThePagesLastDigitChangesTheByteAndStays) {
  startWith(std::string(600, '\0'));
  // This is position 256, the low digit of FILE_DATA[255]. More data follows on the next page, so
  // staying here is silent, unlike at the end of the file.
  setCursor(46, 15);
  desk.clearTranscript();
  type('C');
  EXPECT_EQ(FILE_DATA[255], 0x0C);
  EXPECT_EQ(CURSOR_X, 46);
  EXPECT_EQ(CURSOR_Y, 15);
  EXPECT_EQ(desk.count("beep"), 0);
}

TEST_F(ProgramTest, DigitWhereThereIsNoByteChangesNothing) {
  startWith(std::string(256, 'a'));
  // Page 2 starts at position 257, one past the 256 bytes, so the cursor stands where no byte
  // exists.
  CURRENT_PAGE = 2;
  DRAWPAGE();
  const std::string screen = runtime->grid().rowBytes(4);
  desk.clearTranscript();
  type('5');
  EXPECT_EQ(desk.count("beep"), 1);
  EXPECT_EQ(FILE_DATA, SAVED_DATA);
  EXPECT_EQ(row(4), screen);
  EXPECT_EQ(CURSOR_X, 0);
}

TEST_F(ProgramTest, TypingTheOldValueBackLeavesTheDocumentUnmodified) {
  startWith("\x41\x42");
  // Each typed digit moves the cursor on, so it is put back on the high digit every time. The
  // first byte goes 0x41, 0x41, 0x71, 0x41, and being modified depends on comparing contents, not
  // on whether anything was typed.
  setCursor(0, 0);
  type('4');  // the same digit
  EXPECT_EQ(FILE_DATA, SAVED_DATA);
  setCursor(0, 0);
  type('7');
  EXPECT_NE(FILE_DATA, SAVED_DATA);
  setCursor(0, 0);
  type('4');
  EXPECT_EQ(FILE_DATA, SAVED_DATA);
}

TEST_F(ProgramTest, ValueBelow32ShowsTheCodeZeroCharacter) {
  startWith("A");
  // Only the high digit changes: 0x41 becomes 0x11, below 32, and then 0x21. Column 59 is the
  // first byte's character cell.
  setCursor(0, 0);
  type('1');  // 0x11
  EXPECT_EQ(row(4)[59], '\0');
  setCursor(0, 0);
  type('2');  // 0x21 '!'
  EXPECT_EQ(row(4)[59], '!');
}

TEST_F(ProgramTest, HiddenCaretComesBackOnTheNextKey) {
  startWith("ABCD");
  // x = 4 is the low digit of byte 1, in column 14. The digit moves x to 6 and the right arrow
  // then to 7, so both kinds of key are seen to show the caret again.
  setCursor(4, 0);
  rt::locate(0, 0, false);  // as after a dialog
  type('9');
  EXPECT_EQ(row(4)[14], '9');
  EXPECT_TRUE(runtime->grid().caretVisible());
  EXPECT_EQ(runtime->grid().col(), 10 + 6);
  rt::locate(0, 0, false);
  type(28);
  EXPECT_TRUE(runtime->grid().caretVisible());
  EXPECT_EQ(runtime->grid().col(), 10 + 7);
  EXPECT_EQ(runtime->grid().row(), 4);
}

TEST_F(ProgramTest, HexLettersOfBothCasesAndShiftedArrowsThroughTheQueue) {
  // Input is queued before startWith, which runs the program until the script is used up. The 'z'
  // is no hex digit and must leave both the byte and the cursor alone.
  desk.keys("aFz");
  desk.tick({key(28), key(29)});
  startWith(std::string(2, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(FILE_DATA[0]), 0xAF);
  EXPECT_EQ(CURSOR_X, 3);  // after 'a' 'F' on byte 0: byte 1 high; right then left
}

// ---- the mouse ----

struct PressCase {
  const char* name;
  // button is a sum of bits: 1 left, 2 right, 4 middle, so 3 is left and right together. In shift,
  // 1 is the Shift key and 2 is Ctrl.
  int16_t button, shift;
  float x, y;       // with 8 x 16 cells
  int x1, y1;       // the cursor after; -1: unchanged
  bool beep;
};

// Pixels divide down to cells: (100, 70) is column 12, row 4, hence x = 2, y = 0. That is a
// separator, so the cursor goes to the low digit at x = 1. The area spans columns 10 to 57, pixels
// 80 to 463, and rows 4 to 19, pixels 64 to 319; column 57 is the separator after the last digit.
const PressCase PRESSES[] = {
    {"worked example", 1, 0, 100, 70, 1, 0, false},
    {"top-left pixel of the area", 1, 0, 80, 64, 0, 0, false},
    {"bottom-right pixel of the area", 1, 0, 463, 319, 46, 15, false},
    {"column 57", 1, 0, 57 * 8, 64, 46, 0, false},
    {"a separator to the low digit on its left", 1, 0, 12 * 8 + 3, 5 * 16, 1, 1, false},
    {"column 58 is outside", 1, 0, 58 * 8, 64, -1, -1, false},
    {"column 9 is outside", 1, 0, 79, 64, -1, -1, false},
    {"the character column is outside", 1, 0, 60 * 8, 64, -1, -1, false},
    {"the header row is outside", 1, 0, 100, 63, -1, -1, false},
    {"row 20 is outside", 1, 0, 100, 320, -1, -1, false},
    {"right button", 2, 0, 100, 70, -1, -1, false},
    {"middle button", 4, 0, 100, 70, -1, -1, false},
    {"left with right held", 3, 0, 100, 70, -1, -1, false},
    {"shift with the left button", 1, 1, 100, 70, 1, 0, false},
    {"ctrl with the left button", 1, 2, 13 * 8, 64, 3, 0, false},
    {"past the end of the data beeps", 1, 0, 80, 64 + 16 * 2, -1, -1, true},
};

class MousePresses : public ProgramTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(MousePresses, PutTheCursorOrNot) {
  const PressCase& c = GetParam();
  startWith(std::string(20, 'm'));  // rows 0 and 1 (4 bytes) hold data
  FILE_DATA.resize(600, 'm');
  FILE_SIZE = 600;
  // The case's name selects its data: only a name containing "past the end" keeps 20 bytes, where
  // a press on the third row means position 33. Renaming that case changes what it tests.
  if (std::string(c.name).find("past the end") != std::string::npos) FILE_SIZE = 20, FILE_DATA.resize(20);
  SAVED_DATA = FILE_DATA;
  // No case expects to end at (4, 0), so a press that wrongly moves the cursor, or fails to move
  // it, shows up.
  setCursor(4, 0);
  // The caret is hidden first so that finding it visible below proves the press showed it.
  rt::locate(0, 0, false);
  desk.clearTranscript();
  desk.recordCells = true;
  MAINFORM_MOUSEDOWN(MAIN_FORM, c.button, c.shift, c.x, c.y);
  const int x1 = c.x1 < 0 ? 4 : c.x1, y1 = c.y1 < 0 ? 0 : c.y1;
  EXPECT_EQ(CURSOR_X, x1);
  EXPECT_EQ(CURSOR_Y, y1);
  EXPECT_EQ(CURSOR_POS, PAGE_START + x1 / 3 + 16 * y1);
  EXPECT_EQ(desk.count("beep"), c.beep ? 1 : 0);
  EXPECT_EQ(desk.count("cells"), 0);
  EXPECT_EQ(REDRAW_REQUEST, 0);
  if (c.x1 >= 0) {
    EXPECT_EQ(runtime->grid().col(), 10 + c.x1);
    EXPECT_EQ(runtime->grid().row(), 4 + c.y1);
    EXPECT_TRUE(runtime->grid().caretVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(, MousePresses, ::testing::ValuesIn(PRESSES), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

TEST_F(ProgramTest, PressOnTheEmptyFilesOnlyByteBeeps) {
  // The pixel is the first cell of the area, position 1, while FILE_SIZE is 0. The right arrow may
  // step to the low digit of an empty file, but a press there is refused.
  desk.tick({mouse(1, 0, 80, 64)});
  startWith("");
  EXPECT_EQ(desk.count("beep"), 1);
  EXPECT_EQ(CURSOR_X, 0);
}

TEST_F(ProgramTest, PressThroughTheKeyLoopThenADigitLandsThere) {
  // Column 17 is x = 7 and row 5 is y = 1, so the digit changes index 2 + 16 = 18.
  desk.tick({mouse(1, 0, 8 * 17, 16 * 5)});  // window column 17: the low digit of byte 2, row 1
  desk.keys("7");
  startWith(std::string(40, '\0'));
  EXPECT_EQ(FILE_DATA[18], 0x07);
  EXPECT_EQ(desk.count("caption"), 1) << "the press redrew nothing";
}

// ---- a random walk against a plain model ----

TEST_F(ProgramTest, RandomKeysAndPressesKeepTheInvariants) {
  const unsigned seed = std::random_device{}();
  // The seed differs on each run; the trace prints it with a failure, so that the walk can be
  // repeated by setting it here.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // The sizes sit on and around the ends of a row (16) and of a page (256, 512), where moves
  // change behaviour.
  const int sizes[] = {0, 1, 15, 16, 17, 255, 256, 257, 300, 511, 512, 1000};
  for (int size : sizes) {
    RESETSTATE();
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    desk.answerFile(file("r" + std::to_string(size), bytes));
    ASSERT_EQ(run(), STILL_RUNNING);
    std::string model = bytes;
    // The model carries over from page to page, as the edits made on earlier pages stay in the
    // document.
    for (int page = 1; page <= PAGE_COUNT; ++page) {
      CURRENT_PAGE = static_cast<float>(page);
      DRAWPAGE();
      for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(rng() % 10);
        // Of ten draws, five are arrows, three are digits and two are presses.
        if (what < 5) {
          type(static_cast<char>(28 + rng() % 4));
        } else if (what < 8) {
          const char* digits = "0123456789abcdefABCDEF";
          char d = digits[rng() % 22];
          // The model is updated before the key is typed, because typing moves the cursor. On an
          // empty page it is left alone, so the key must change nothing either.
          if (CURSOR_POS <= FILE_SIZE) {
            int v = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
            uint8_t& b = reinterpret_cast<uint8_t&>(model[CURSOR_POS - 1]);
            // With the byte 0x41, a 6 on the high digit gives 6 * 16 + 1 = 0x61; an f on the low
            // digit then gives 0x60 + 15 = 0x6F.
            b = CURSOR_X % 3 == 0 ? static_cast<uint8_t>(v * 16 + b % 16) : static_cast<uint8_t>(b / 16 * 16 + v);
          }
          type(d);
        } else {
          // The button comes out as 1 about five times in eight, otherwise 2, 3 or 4. The
          // coordinates reach beyond the hex area on every side, so many presses must be ignored.
          MAINFORM_MOUSEDOWN(MAIN_FORM, static_cast<int16_t>(1 + rng() % 2 * (rng() % 4)), 0,
                             static_cast<float>(rng() % 700), static_cast<float>(rng() % 450));
        }
        ASSERT_EQ(CURSOR_POS, PAGE_START + CURSOR_X / 3 + 16 * CURSOR_Y) << "size " << size << " step " << step;
        // The cursor may stand on a digit but not on a separator.
        ASSERT_NE(CURSOR_X % 3, 2);
        ASSERT_GE(CURSOR_X, 0);
        ASSERT_LE(CURSOR_X, 46);
        ASSERT_GE(CURSOR_Y, 0);
        ASSERT_LE(CURSOR_Y, 15);
        // This holds for the empty file and for the extra last page after an exact multiple of 256
        // bytes. There x may be 0 or 1, but the position stays at PAGE_START.
        const bool emptyPage = PAGE_START > FILE_SIZE;
        if (emptyPage) ASSERT_EQ(CURSOR_POS, PAGE_START);
        else ASSERT_LE(CURSOR_POS, FILE_SIZE);
        // Typing overwrites digits in place, so the length must not change.
        ASSERT_EQ(static_cast<int>(FILE_DATA.size()), size);
        ASSERT_EQ(FILE_DATA, model);
      }
    }
  }
}

}  // namespace
}  // namespace test
