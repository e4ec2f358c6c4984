// tests/program/page_test.cpp - the page as DRAWPAGE lays it out, and the cursor after a redraw.
#include <string>

#include "tests/program/fixture.h"

namespace test {
namespace {

using Rows = std::vector<std::pair<int, std::string>>;  // window row, its text

// When sparseSize is 0 the document is bytes, even an empty string. Rows from 4 to lastRow that
// are not listed in rows go unchecked.
struct PageCase {
  const char* name;
  std::string bytes;    // the file (or "" with sparseSize)
  int64_t sparseSize;   // > 0: a sparse file of zeros instead
  int page;
  Rows rows;            // rows checked cell for cell (padded to 80 with blanks)
  int lastRow;          // the last row holding anything; below it every row is blank
};

// The value wraps after FF: bytesFrom(0x40, 256) runs 40 to FF and then 00 to 3F, so offset F0
// holds 30, the digit 0.
std::string bytesFrom(int first, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>((first + i) & 0xFF);
  return s;
}

// The worked example: page 27, page row 3 at offset 0x1A30.
std::string workedExample() {
  // The file is 0x1A50 bytes long. Page 27 starts at 26 * 256 = 0x1A00, so offset 0x1A30 is its
  // row 3, drawn on window row 4 + 3 = 7.
  std::string s(0x1A40 + 16, 'x');
  const char row[] = "\x48\x65\x6C\x6C\x6F\x0D\x0A\x00\x41\x42\x43\x7E\x7F\x20\x31\x32";
  // The explicit length 16 carries the copy past the 00 in the middle of the row and leaves out
  // the literal's terminator.
  s.replace(0x1A30, 16, row, 16);
  return s;
}

// Bytes below 20 are expected as NUL cells in the text column. A plain "\0" literal would add
// nothing to a std::string, as it ends at its first NUL.
std::string nul(int n) { return std::string(n, '\0'); }

// A page without bytes, in an empty file or after exactly 256 bytes, still shows one 00 cell. The
// 45 blanks stand for the other 15 cells of three columns, which keeps the text at column 59. In
// the largest file page 32767 starts at 32766 * 256 = 8388096 and holds 255 bytes, so its last row
// has 15; one byte more would need page 32768, beyond a 16-bit page count.
const PageCase PAGE_CASES[] = {
    {"empty file", "", 0, 1, {{4, "       0  00" + std::string(45, ' ') + "  " + nul(1)}}, 4},
    {"256 bytes page 1", bytesFrom(0x40, 256), 0, 1,
     {{4, "       0  40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F  @ABCDEFGHIJKLMNO"},
      {19, "      F0  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F  0123456789:;<=>?"}},
     19},
    {"256 bytes page 2", bytesFrom(0x40, 256), 0, 2,
     {{4, "     100  00" + std::string(45, ' ') + "  " + nul(1)}}, 4},
    {"300 bytes page 2", std::string(300, 'A'), 0, 2,
     {{4, "     100 " + std::string() + " 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  AAAAAAAAAAAAAAAA"},
      {6, "     120  41 41 41 41 41 41 41 41 41 41 41 41" + std::string(12, ' ') + "  AAAAAAAAAAAA"}},
     6},
    {"control bytes never move the text", bytesFrom(0, 32), 0, 1,
     {{4, "       0  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  " + nul(16)},
      {5, "      10  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F  " + nul(16)}},
     5},
    {"a code page 932 pair stays two bytes in two cells", std::string("\x82\xA0" "AB", 4), 0, 1,
     {{4, "       0  82 A0 41 42" + std::string(36, ' ') + "  \x82\xA0" "AB"}}, 4},
    {"worked example", workedExample(), 0, 27,
     {{7, "    1A30  48 65 6C 6C 6F 0D 0A 00 41 42 43 7E 7F 20 31 32  Hello" + nul(3) + "ABC~\x7F 12"}},
     19},
    {"offset of four digits", "", 0x10000, 256, {{19, "    FFF0  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  " + nul(16)}}, 19},
    {"offset of five digits", "", 0x10100, 257, {{4, "   10000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  " + nul(16)}}, 19},
    {"offset of six digits, the last page of the largest file", "", 8388351, 32767,
     {{4, "  7FFE00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  " + nul(16)},
      {19, "  7FFEF0  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" + std::string(3, ' ') + "  " + nul(15)}},
     19},
};

class PageLayout : public ProgramTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageLayout, RowsCellForCellAndTheCursorOnTheFirstByte) {
  const PageCase& c = GetParam();
  if (c.sparseSize > 0) startWithSparse(c.sparseSize); else startWith(c.bytes);
  CURRENT_PAGE = static_cast<float>(c.page);
  DRAWPAGE();
  for (int r = 0; r < 3; ++r) EXPECT_EQ(row(r), padded("")) << "row " << r;
  EXPECT_EQ(row(3), padded(HEADER_LINE));
  for (const auto& [r, text] : c.rows) EXPECT_EQ(row(r), padded(text)) << "row " << r;
  for (int r = c.lastRow + 1; r < rt::TEXT_ROWS; ++r) EXPECT_EQ(row(r), padded("")) << "row " << r;
  // Every redraw leaves the cursor on the page's first byte, the caret shown there.
  EXPECT_EQ(CURSOR_X, 0);
  EXPECT_EQ(CURSOR_Y, 0);
  // Positions count from 1: page 27 starts at 26 * 256 + 1 = 6657, which is offset 0x1A00.
  EXPECT_EQ(PAGE_START, (c.page - 1) * 256 + 1);
  EXPECT_EQ(CURSOR_POS, PAGE_START);
  // The offset field and two blanks fill columns 0 to 9, so the first hex digit is at column 10,
  // on the row below the header.
  EXPECT_EQ(runtime->grid().col(), 10);
  EXPECT_EQ(runtime->grid().row(), 4);
  EXPECT_TRUE(runtime->grid().caretVisible());
  EXPECT_EQ(desk.focus, rt::MAIN_WINDOW);
}

INSTANTIATE_TEST_SUITE_P(, PageLayout, ::testing::ValuesIn(PAGE_CASES),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ within the suite, so case names must stay distinct after this
                           // replacement.
                           std::string n;
                           for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

TEST_F(ProgramTest, HeaderRulerLabelAndDigitColumns) {
  startWith("x");
  // The 16 text digits start at column 59, and 59 + 16 = 75.
  ASSERT_EQ(HEADER_LINE.size(), 75u);
  EXPECT_EQ(HEADER_LINE.substr(0, 11), rt::cp932::encode("ﾃﾞ-ﾀの位置 "));
  const char* hex = "0123456789ABCDEF";
  for (int j = 0; j < 16; ++j) {
    // Cell j starts at column 10 + 3 * j, so the ruler digit stands above the cell's second hex
    // digit.
    EXPECT_EQ(HEADER_LINE[11 + 3 * j], hex[j]) << j;
    EXPECT_EQ(HEADER_LINE.substr(12 + 3 * j, 2), "  ") << j;
    EXPECT_EQ(HEADER_LINE[59 + j], hex[j]) << j;
  }
}

TEST_F(ProgramTest, PageButtonsFollowThePage) {
  struct Case { int64_t size; int page; bool prev, next; };
  const Case cases[] = {{10, 1, false, false}, {600, 1, false, true}, {600, 2, true, true}, {600, 3, true, false}};
  startWith(std::string(600, 'z'));
  for (const Case& c : cases) {
    FILE_DATA.resize(c.size);
    SAVED_DATA = FILE_DATA;
    FILE_SIZE = static_cast<int32_t>(c.size);
    // DRAWPAGE is called without a new load, so size and page count are set by hand to match the
    // data: 10 bytes give 1 page, 600 give 600 / 256 + 1 = 3.
    PAGE_COUNT = static_cast<int16_t>(c.size / 256 + 1);
    CURRENT_PAGE = static_cast<float>(c.page);
    DRAWPAGE();
    EXPECT_EQ(desk.enabled[PREV_BUTTON], c.prev) << c.size << " page " << c.page;
    EXPECT_EQ(desk.enabled[NEXT_BUTTON], c.next) << c.size << " page " << c.page;
    // These three stay enabled on every page, even where the file has a single page.
    EXPECT_TRUE(desk.enabled[runtime->findControl("BUTTON1")]);
    EXPECT_TRUE(desk.enabled[runtime->findControl("BUTTON4")]);
    EXPECT_TRUE(desk.enabled[runtime->findControl("BUTTON5")]);
  }
}

}  // namespace
}  // namespace test
