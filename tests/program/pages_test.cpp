// tests/program/pages_test.cpp - the five page buttons, the page-number prompt, and text to number.
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "tests/program/fixture.h"

namespace test {
namespace {

struct ButtonCase {
  int pages;
  int page;      // before
  const char* button;
  int after;     // the page drawn after the click
  int code;      // REDRAW_REQUEST the handler stored
};

const ButtonCase BUTTONS[] = {
    {1, 1, "BUTTON1", 1, 1}, {1, 1, "BUTTON4", 1, 4},
    {2, 1, "BUTTON3", 2, 3}, {2, 2, "BUTTON2", 1, 2}, {2, 2, "BUTTON1", 1, 1}, {2, 1, "BUTTON4", 2, 4},
    {9, 5, "BUTTON2", 4, 2}, {9, 5, "BUTTON3", 6, 3}, {9, 5, "BUTTON1", 1, 1}, {9, 5, "BUTTON4", 9, 4},
    {9, 9, "BUTTON4", 9, 4}, {9, 1, "BUTTON1", 1, 1},
};

class PageButtons : public ProgramTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(PageButtons, SetThePageAndRedrawIt) {
  const ButtonCase& c = GetParam();
  startWith(std::string((c.pages - 1) * 256 + 10, 'p'));
  ASSERT_EQ(PAGE_COUNT, c.pages);
  CURRENT_PAGE = static_cast<float>(c.page);
  DRAWPAGE();
  // The handler alone: the page, the code, nothing drawn.
  desk.clearTranscript();
  const rt::Procedure* p = runtime->procedure(std::string(c.button) + "_ON");
  ASSERT_NE(p, nullptr);
  std::get<rt::ClickProc>(p->proc)(MAIN_FORM);
  EXPECT_EQ(CURRENT_PAGE, c.after);
  EXPECT_EQ(REDRAW_REQUEST, c.code);
  EXPECT_TRUE(desk.transcript.empty());
  // The loop's redraw follows: the cursor on the first byte, the buttons for the new page.
  CURSOR_X = 7;
  DRAWPAGE();
  EXPECT_EQ(PAGE_START, (c.after - 1) * 256 + 1);
  EXPECT_EQ(CURSOR_X, 0);
  EXPECT_EQ(desk.enabled[PREV_BUTTON], c.after != 1);
  EXPECT_EQ(desk.enabled[NEXT_BUTTON], c.after != c.pages);
  EXPECT_NE(desk.caption.find("  ﾍﾟｰｼﾞ= " + std::to_string(c.after) + "/" + std::to_string(c.pages)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, PageButtons, ::testing::ValuesIn(BUTTONS));

// The page keys on the first, a middle and the last of four pages: each is its button's
// click in its turn among the keys, so a digit typed before it lands on the page it was
// typed on and one typed after it on the page it turned to; a disabled button's key
// changes nothing and draws nothing.
struct PageKeyCase {
  const char* chord;
  int from;   // the page before
  int after;  // the page reached; 0: the button is disabled there
};

const PageKeyCase PAGE_KEYS[] = {
    {"Ctrl+Home", 1, 1}, {"Ctrl+Home", 2, 1}, {"Ctrl+Home", 4, 1},
    {"PgUp", 1, 0},      {"PgUp", 2, 1},      {"PgUp", 4, 3},
    {"PgDown", 1, 2},    {"PgDown", 2, 3},    {"PgDown", 4, 0},
    {"Ctrl+End", 1, 4},  {"Ctrl+End", 2, 4},  {"Ctrl+End", 4, 4},
    {"Ctrl+G", 1, 3},    {"Ctrl+G", 2, 3},    {"Ctrl+G", 4, 3},
};

class PageKeys : public ProgramTest, public ::testing::WithParamInterface<PageKeyCase> {};

TEST_P(PageKeys, TurnThePageAsTheirButtonsDoInTheirTurn) {
  const PageKeyCase& c = GetParam();
  const bool prompt = std::string(c.chord) == "Ctrl+G";
  if (c.from == 2) desk.tick({chord("PgDown")});
  if (c.from == 4) desk.tick({chord("Ctrl+End")});
  desk.tick({key('3'), chord(c.chord), key('1')});
  if (prompt) desk.answerInput("3");
  startWith(std::string(3 * 256 + 10, 'p'));  // 4 pages
  ASSERT_EQ(PAGE_COUNT, 4);
  const int page = c.after ? c.after : c.from;
  EXPECT_EQ(CURRENT_PAGE, page);
  // The digit typed before the key: the high digit of the old page's first byte; the
  // one after it: the new page's first byte, or the old one's low digit.
  const auto at = [&](int pos) { return static_cast<uint8_t>(FILE_DATA[pos]); };
  const int old = (c.from - 1) * 256;
  if (c.after) {
    EXPECT_EQ(at((page - 1) * 256), 0x10);
    if (page != c.from) {
      EXPECT_EQ(at(old), 0x30);
    }
  } else {
    EXPECT_EQ(at(old), 0x31);
  }
  const int turns = (c.from != 1) + (c.after != 0);
  EXPECT_EQ(desk.count("caption"), 1 + turns) << "start-up and one redraw per turn";
  EXPECT_EQ(desk.count("beep"), prompt ? 1 : 0) << "a disabled button's key is silent";
}

INSTANTIATE_TEST_SUITE_P(, PageKeys, ::testing::ValuesIn(PAGE_KEYS));

TEST_F(ProgramTest, ClicksThroughTheLoopAreServedOnePerPassEachWithItsRedraw) {
  desk.tick({click("BUTTON3"), click("BUTTON3"), key('1')});
  startWith(std::string(1000, '\0'));
  EXPECT_EQ(CURRENT_PAGE, 3);
  EXPECT_EQ(desk.count("caption"), 3);  // start-up and one redraw per click
  EXPECT_EQ(FILE_DATA[512], 0x10) << "the key came after both redraws";
}

TEST_F(ProgramTest, LatePreviousClicksStopAtTheFirstPage) {
  // Two clicks of previous queued on page 2: the second meets a disabled button.
  desk.tick({click("BUTTON3")});
  desk.tick({click("BUTTON2"), click("BUTTON2")});
  startWith(std::string(600, '\0'));  // 3 pages
  EXPECT_EQ(CURRENT_PAGE, 1);
  EXPECT_EQ(PAGE_START, 1);
  EXPECT_EQ(desk.count("caption"), 3) << "start-up, next, one previous; the late click drew nothing";
}

TEST_F(ProgramTest, LateNextClicksStopAtTheLastPage) {
  // Clicks of next queued on the page before the last: only the first is served.
  desk.tick({click("BUTTON3")});
  desk.tick({click("BUTTON3"), click("BUTTON3"), click("BUTTON3")});
  startWith(std::string(600, '\0'));
  EXPECT_EQ(CURRENT_PAGE, 3);
  EXPECT_EQ(PAGE_START, 513);
}

TEST_F(ProgramTest, PromptAsksUntilAWholePageNumberInRange) {
  startWith(std::string(11 * 256 + 3, 'z'));  // 12 pages
  ASSERT_EQ(PAGE_COUNT, 12);
  for (const char* bad : {"0", "", "abc", "-3", "1.5", "13", "99999999999999999999", "1e400"}) desk.answerInput(bad);
  desk.answerInput("  3");
  desk.clearTranscript();
  BUTTON5_ON(MAIN_FORM);
  EXPECT_EQ(CURRENT_PAGE, 3);
  EXPECT_EQ(REDRAW_REQUEST, 5);
  ASSERT_EQ(desk.inputBoxes.size(), 9u);
  for (const auto& box : desk.inputBoxes) {
    EXPECT_EQ(box.caption, "頁の指定");
    EXPECT_EQ(box.prompt, "1～ 12のぺージＮＯを入カして下さい");
    EXPECT_EQ(box.initial, "");
    EXPECT_EQ(box.owner, rt::MAIN_WINDOW);
  }
  // A beep before every showing.
  for (size_t i = 0; i < desk.transcript.size(); i += 2) {
    EXPECT_EQ(desk.transcript[i], "beep");
    EXPECT_EQ(desk.transcript[i + 1].rfind("input ", 0), 0u);
  }
  EXPECT_FALSE(runtime->grid().caretVisible());
  EXPECT_EQ(runtime->grid().col(), 0);
}

TEST_F(ProgramTest, CancelledPromptKeepsThePageAndRedrawsIt) {
  desk.tick({click("BUTTON3")});
  desk.tick({key(28), key(28)});
  desk.tick({click("BUTTON5")});
  desk.cancelInput();
  startWith(std::string(600, 'c'));
  EXPECT_EQ(CURRENT_PAGE, 2);
  EXPECT_EQ(CURSOR_X, 0) << "the redraw put the cursor on the first byte";
  EXPECT_EQ(desk.count("beep"), 1);
  EXPECT_EQ(desk.count("caption"), 3);
}

TEST_F(ProgramTest, OnePageFilePromptAcceptsOnlyOne) {
  startWith("a");
  desk.answerInput("2");
  desk.answerInput("1");
  BUTTON5_ON(MAIN_FORM);
  EXPECT_EQ(CURRENT_PAGE, 1);
  ASSERT_EQ(desk.inputBoxes.size(), 2u);
  EXPECT_EQ(desk.inputBoxes[0].prompt, "1～ 1のぺージＮＯを入カして下さい");
}

// ---- text to number ----

TEST(TextToNumber, TheNumberATextBeginsWith) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> cases[] = {
      {"3", 3}, {"  3", 3}, {"\t3", 3}, {"3abc", 3}, {"1.5", 1.5}, {".5", 0.5}, {"+3", 3}, {"-0", 0},
      {"1e3", 1000}, {"1D2", 100}, {"1E", 1}, {"1e+2", 100}, {"2.5e-1", 0.25}, {"&H10", 16}, {"&hff", 255},
      {"&HFFFF", -1}, {"&O17", 15}, {"&17", 15}, {"50%", 50}, {"", 0}, {"-", 0}, {"1,5", 1}, {"abc", 0},
      {"99999999999999999999", 1e20}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0}, {"3 4", 3},
  };
  for (auto [text, value] : cases) EXPECT_EQ(rt::val(text), value) << '"' << text << '"';
  std::string many(5000, '9');
  EXPECT_EQ(rt::val(many), inf);
  // Beyond the range both ways, decided by the value and not by the exponent's sign.
  const std::pair<std::string, double> far[] = {
      {"0." + std::string(400, '0') + "1", 0},
      {"1" + std::string(400, '0') + "e-1", inf},
      {"-0." + std::string(400, '0') + "1e5", 0},
      {"0." + std::string(400, '0') + "1e800", inf},
      {"1" + std::string(400, '0') + "e-800", 0},
  };
  for (const auto& [text, value] : far) EXPECT_EQ(rt::val(text), value) << '"' << text << '"';
}

TEST(TextToNumber, IgnoresTheLocalesDecimalComma) {
  // A German locale built for this process, so the test does not depend on what is installed.
  const std::string dir = ::testing::TempDir() + "nokkura-locale";
  const std::string cmd = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()) >= 0, true);
  ::setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "localedef could not build de_DE";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(rt::val("1.5"), 1.5);
  EXPECT_EQ(rt::val("1,5"), 1);
  EXPECT_EQ(rt::val("2.25e1"), 22.5);
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace
}  // namespace test
