// tests/core/grid_test.cpp - the text grid: clearing, the text position, writes cut at the edge, the plain-text copy.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/grid.h"

namespace {

using rt::TextGrid;

std::string cells(const TextGrid& g, int row, int col0, int col1) {
  std::string s;
  for (int c = col0; c < col1; ++c) s += static_cast<char>(g.at(c, row));
  return s;
}

TEST(TextGrid, ClearedCellsAreSpacesAndClearKeepsThePosition) {
  TextGrid g;
  EXPECT_EQ(g.plainText(), "");
  for (int r = 0; r < rt::TEXT_ROWS; ++r) EXPECT_EQ(g.rowBytes(r), std::string(rt::TEXT_COLUMNS, ' ')) << r;
  g.locate(5, 6);
  g.setCaretVisible(true);
  EXPECT_EQ(g.write("xyz"), 3);
  g.clear();
  EXPECT_EQ(g.at(5, 6), TextGrid::BLANK);
  EXPECT_EQ(g.col(), 8);
  EXPECT_EQ(g.row(), 6);
  EXPECT_TRUE(g.caretVisible());
  EXPECT_EQ(g.rowBytes(-1), "");
  EXPECT_EQ(g.rowBytes(rt::TEXT_ROWS), "");
}

TEST(TextGrid, LocateIsClippedToTheArea) {
  struct Case {
    int col, row, wantCol, wantRow;
  } const cases[] = {
      {0, 0, 0, 0}, {79, 23, 79, 23}, {10, 4, 10, 4}, {-1, -5, 0, 0}, {80, 24, 79, 23}, {1000, 3, 79, 3},
  };
  for (const Case& c : cases) {
    TextGrid g;
    g.locate(c.col, c.row);
    EXPECT_EQ(g.col(), c.wantCol) << c.col << "," << c.row;
    EXPECT_EQ(g.row(), c.wantRow) << c.col << "," << c.row;
  }
}

TEST(TextGrid, WriteAdvancesInItsRowAndIsCutAfterColumn79) {
  TextGrid g;
  g.locate(0, 3);
  EXPECT_EQ(g.write("ab"), 2);
  EXPECT_EQ(g.write("cd"), 2);  // goes on where the last write stopped
  EXPECT_EQ(cells(g, 3, 0, 5), "abcd ");
  EXPECT_EQ(g.col(), 4);

  g.locate(77, 5);
  EXPECT_EQ(g.write("WXYZ"), 3);  // columns 77 to 79, "Z" is cut off
  EXPECT_EQ(cells(g, 5, 76, 80), " WXY");
  EXPECT_EQ(cells(g, 6, 0, 2), "  ");  // nothing wraps into the next row
  EXPECT_EQ(g.col(), 80);
  EXPECT_EQ(g.write("more"), 0);  // the row is full until the next locate
  EXPECT_EQ(g.write(""), 0);

  g.locate(0, 23);
  EXPECT_EQ(g.write(std::string(200, 'q')), 80);
  EXPECT_EQ(g.rowBytes(23), std::string(80, 'q'));

  g.locate(1, 0);
  const std::string raw("\x00\x0D\x0A\x82\xA0\xFF", 6);  // bytes go in as written
  EXPECT_EQ(g.write(raw), 6);
  EXPECT_EQ(cells(g, 0, 1, 7), raw);
}

TEST(TextGrid, PlainTextCopy) {
  TextGrid g;
  g.locate(0, 3);
  g.write("\xC3\xDE-\xC0\x82\xCC\x88\xCA\x92\x75 0  1");  // the header's start, a pair in it
  g.locate(3, 4);
  g.write(std::string("A\0B\0\0  ", 7));     // code 0 inside and at the end of the row
  g.locate(0, 7);
  g.write(std::string("\0\0\0   \0", 7));    // blanks and code 0 only: left out
  g.locate(70, 10);
  g.write("end");
  g.locate(78, 11);
  g.write("\x82\xA0");                       // a pair in the last two columns
  EXPECT_EQ(g.plainText(),
            "ﾃﾞ-ﾀの位置 0  1\r\n"
            "   A B\r\n"
            + std::string(70, ' ') + "end\r\n"
            + std::string(78, ' ') + "あ\r\n");
}

}  // namespace
