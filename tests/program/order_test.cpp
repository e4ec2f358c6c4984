// tests/program/order_test.cpp - input served in the order it was given: keys, events, the close request, the session's end.
#include <new>

#include "tests/program/fixture.h"

namespace test {
namespace {

constexpr int MENU_SAVE = 257, MENU_PRINT = 259;
constexpr int NO_ANSWER = 0;

// The press on byte 5 of the page's first row, with the scripted 8 x 16 cell.
Input pressOnByte5() { return mouse(1, 0, (10 + 3 * 5) * 8 + 1, 4 * 16 + 1); }

std::vector<Input> digits12() { return {key('1'), key('2')}; }

struct OrderCase {
  const char* what;
  std::vector<Input> first, second;  // given in this order
  int at;       // the offset where the typed 12 lands
  int page;     // the page on screen afterwards
  bool onDisk;  // the saved file holds the 12
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

const OrderCase ORDERS[] = {
    {"digits, then the next-page button", digits12(), {click("BUTTON3")}, 0, 2, false},
    {"the next-page button, then digits", {click("BUTTON3")}, digits12(), 256, 2, false},
    {"digits, then a press on byte 5", digits12(), {pressOnByte5()}, 0, 1, false},
    {"a press on byte 5, then digits", {pressOnByte5()}, digits12(), 5, 1, false},
    {"digits, then File > save", digits12(), {menu(MENU_SAVE)}, 0, 1, true},
    {"File > save, then digits", {menu(MENU_SAVE)}, digits12(), 0, 1, false},
};

class InputOrder : public ProgramTest, public ::testing::WithParamInterface<OrderCase> {
 protected:
  void check(const OrderCase& c, const std::string& path) {
    std::string doc(600, '\0');
    doc[c.at] = '\x12';
    EXPECT_EQ(FILE_DATA, doc);
    EXPECT_EQ(CURRENT_PAGE, c.page);
    EXPECT_EQ(readFile(path), c.onDisk ? doc : std::string(600, '\0'));
    EXPECT_EQ(desk.count("error"), 0);
  }
};

// Everything given in one batch of window messages.
TEST_P(InputOrder, InOneBatch) {
  const OrderCase& c = GetParam();
  std::vector<Input> all = c.first;
  all.insert(all.end(), c.second.begin(), c.second.end());
  desk.tick(all);
  const std::string path = file("zeros.bin", std::string(600, '\0'));
  desk.answerFile(path);
  ASSERT_EQ(run(), STILL_RUNNING);
  check(c, path);
}

// Given in two batches while the program is busy printing (the progress box takes in
// the window's messages): both wait when the print ends.
TEST_P(InputOrder, InTwoBatchesWhileBusy) {
  const OrderCase& c = GetParam();
  desk.tick({menu(MENU_PRINT)});
  desk.tick(c.first);
  desk.tick(c.second);
  desk.onHardCopy = [&] {
    runtime->pump(false);
    runtime->pump(false);
    return 0;
  };
  const std::string path = file("zeros.bin", std::string(600, '\0'));
  desk.answerFile(path);
  ASSERT_EQ(run(), STILL_RUNNING);
  EXPECT_EQ(desk.count("hardcopy"), 1);
  check(c, path);
}

INSTANTIATE_TEST_SUITE_P(, InputOrder, ::testing::ValuesIn(ORDERS));

const std::string ORIGINAL("\x00\x11\x22\x33", 4);
std::string with(char first) { return std::string(1, first) + ORIGINAL.substr(1); }

struct CloseCase {
  const char* what;
  std::vector<std::vector<Input>> ticks;
  int answer;        // the save question's answer, NO_ANSWER where none may be asked
  int questions;     // how many times it is asked
  bool ended;        // the program ended with exit code 0
  std::string doc;   // FILE_DATA afterwards (where the program runs on)
  std::string disk;  // the file afterwards
  std::string mark = {};  // a line the transcript must hold
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

// A close never overtakes keys typed before it: its question sees their bytes.
const CloseCase CLOSES[] = {
    {"a digit and the close in one batch: asked, Cancel", {{key('5'), close(0)}}, rt::ID_CANCEL, 1, false,
     with('\x50'), ORIGINAL},
    {"a digit and the close in one batch: asked, Yes saves the digit", {{key('5'), close(0)}}, rt::ID_YES, 1,
     true, "", with('\x50')},
    {"modified, then a digit and the close: Yes saves both digits", {{key('5')}, {key('7'), close(0)}},
     rt::ID_YES, 1, true, "", with('\x57')},
    {"keys typed after the close wait for its answer: Cancel", {{key('5'), close(0), key('7')}}, rt::ID_CANCEL,
     1, false, with('\x57'), ORIGINAL},
    {"keys typed after the close wait for its answer: Yes", {{key('5'), close(0), key('7')}}, rt::ID_YES, 1,
     true, "", with('\x50')},
    {"a second close while the first waits: one question", {{key('5'), close(0), close(0)}}, rt::ID_CANCEL, 1,
     false, with('\x50'), ORIGINAL},
    {"a save given between the digit and the close runs before it", {{key('5'), menu(MENU_SAVE), close(0)}},
     NO_ANSWER, 0, true, "", with('\x50')},
    {"the close with no key waiting runs at once", {{close(0), key('5')}}, NO_ANSWER, 0, true, "", ORIGINAL},
    {"the session's question with a key waiting refuses, then asks", {{key('5'), close(2)}, {close(2)}},
     rt::ID_YES, 1, false, with('\x50'), with('\x50'), "close 2 refused"},
};

class CloseOrder : public ProgramTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseOrder, FollowsTheKeysBeforeIt) {
  const CloseCase& c = GetParam();
  for (const auto& t : c.ticks) desk.tick(t);
  if (c.answer != NO_ANSWER) desk.answerMessage(c.answer);
  const std::string path = file("a.bin", ORIGINAL);
  desk.answerFile(path);
  EXPECT_EQ(run(), c.ended ? 0 : STILL_RUNNING);
  EXPECT_EQ(desk.messageBoxes.size(), static_cast<size_t>(c.questions));
  EXPECT_EQ(readFile(path), c.disk);
  if (!c.ended) {
    EXPECT_EQ(FILE_DATA, c.doc);
  }
  EXPECT_EQ(desk.count("error"), 0);
  if (!c.mark.empty()) {
    EXPECT_EQ(desk.count(c.mark), 1) << c.mark;
  }
}

INSTANTIATE_TEST_SUITE_P(, CloseOrder, ::testing::ValuesIn(CLOSES));

TEST_F(ProgramTest, HeldCloseIsAnsweredOnceTheKeysBeforeItAreServed) {
  desk.tick({key('5'), close(0)});
  desk.answerMessage(rt::ID_CANCEL);
  desk.answerFile(file("a.bin", ORIGINAL));
  ASSERT_EQ(run(), STILL_RUNNING);
  // The close waited, the digit was typed, then the question came.
  const auto& t = desk.transcript;
  auto held = std::find(t.begin(), t.end(), "close 0 held");
  ASSERT_NE(held, t.end());
  auto question = std::find_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("message ", 0) == 0; });
  EXPECT_LT(held, question);
  EXPECT_EQ(FILE_DATA, with('\x50'));
}

// The session's question: without leave to interact nothing is asked, and a modified
// document refuses rather than lose its edits. A granted question lets the session go
// on, but only its real end ends the program; when another program cancels the
// shut-down instead, a later close asks again.
struct SessionCase {
  const char* what;
  bool modified;
  bool interaction;
  int answer;       // NO_ANSWER: none is asked
  bool granted;
};

TEST_F(ProgramTest, SessionQuestionAsksOnlyWithLeaveAndEndsWithTheSession) {
  const SessionCase cases[] = {
      {"unmodified, no interaction", false, false, NO_ANSWER, true},
      {"modified, no interaction", true, false, NO_ANSWER, false},
      {"unmodified, interaction", false, true, NO_ANSWER, true},
      {"modified, interaction, No", true, true, rt::ID_NO, true},
      {"modified, interaction, Cancel", true, true, rt::ID_CANCEL, false},
  };
  for (const SessionCase& c : cases) {
    for (bool sessionEnds : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (sessionEnds ? ", the session ends" : ", the shut-down is cancelled"));
      RESETSTATE();
      runtime.reset();  // a fresh run: the last one may have ended
      desk = ScriptedDesktop();
      runtime = std::make_unique<rt::Runtime>(desk, rt::PROGRAM);
      if (c.modified) desk.keys("5");
      desk.tick({close(2, c.interaction)});
      if (c.answer != NO_ANSWER) desk.answerMessage(c.answer);
      const bool asksAgain = !sessionEnds && c.modified;
      if (sessionEnds)
        desk.tick({sessionEnd()});
      else
        desk.tick({close(0)});  // a later close of the window
      if (asksAgain) desk.answerMessage(rt::ID_CANCEL);
      const std::string path = file("s.bin", ORIGINAL);
      desk.answerFile(path);
      const int code = run();
      EXPECT_EQ(desk.count(c.granted ? "close 2 granted" : "close 2 refused"), 1);
      EXPECT_EQ(desk.messageBoxes.size(), static_cast<size_t>((c.answer != NO_ANSWER) + asksAgain));
      EXPECT_EQ(desk.count("error"), 0);
      EXPECT_EQ(readFile(path), ORIGINAL);
      if (asksAgain) {
        EXPECT_EQ(code, STILL_RUNNING);
        EXPECT_EQ(FILE_DATA, with('\x50'));
      } else {
        EXPECT_EQ(code, 0);  // the session's end, or a close with nothing to ask
      }
    }
  }
}

// Memory exhaustion and run-time errors while a key or an event is served: reported,
// the key or command abandoned, and the program goes on with the document.
TEST_F(ProgramTest, FailuresWhileServingKeysAndEventsAreReportedAndTheProgramGoesOn) {
  desk.onCellsChanged = [] {
    if (KEY_TEXT == "9") throw std::bad_alloc();
    if (KEY_TEXT == "8") rt::raise(rt::ERR_IO, "test fault");
  };
  desk.onHardCopy = []() -> int { throw std::bad_alloc(); };
  desk.keys("98");
  desk.tick({menu(MENU_PRINT)});
  desk.keys("5");
  desk.answerFile(file("a.bin", ORIGINAL));
  ASSERT_EQ(run(), STILL_RUNNING);
  ASSERT_EQ(desk.errorReports.size(), 3u);
  EXPECT_NE(desk.errorReports[0].find(":エラー[7]\n" + rt::errorMessage(7)), std::string::npos) << desk.errorReports[0];
  EXPECT_NE(desk.errorReports[1].find(":エラー[57]\n"), std::string::npos) << desk.errorReports[1];
  EXPECT_NE(desk.errorReports[2].find(":エラー[7]\n"), std::string::npos) << desk.errorReports[2];
  // The failed keys changed nothing; the next one lands where they would have.
  EXPECT_EQ(FILE_DATA, with('\x50'));
  EXPECT_EQ(SAVED_DATA, ORIGINAL);
}

}  // namespace
}  // namespace test
