// tests/program/closing_test.cpp - the save question before Open, exit and a close request; Help.
#include "tests/program/fixture.h"

namespace test {
namespace {

constexpr int MENU_OPEN = 256, MENU_EXIT = 260, MENU_HELP = 261;
constexpr int KEY_LEFT = 29;

enum class Caller { OPEN, EXIT, CLOSE, SHUTDOWN };
enum class Doc { UNMODIFIED, MODIFIED, CHANGED_BACK };
constexpr int NO_ANSWER = 0;  // no question is asked
constexpr int OTHER_ANSWER = 1;  // a button the question does not have

const char* name(Caller c) {
  switch (c) {
    case Caller::OPEN: return "Open";
    case Caller::EXIT: return "exit";
    case Caller::CLOSE: return "close request";
    case Caller::SHUTDOWN: return "shut-down";
  }
  return "?";
}
const char* name(Doc d) {
  switch (d) {
    case Doc::UNMODIFIED: return "unmodified";
    case Doc::MODIFIED: return "modified";
    case Doc::CHANGED_BACK: return "changed and changed back";
  }
  return "?";
}

struct QuestionCase {
  Caller caller;
  Doc doc;
  int answer;    // what the question is answered with (a box closed without a choice is ID_CANCEL)
  bool asked;    // the question is shown
  bool saved;    // the edits are on disk
  bool ended;    // the program ended (exit code 0), or for a shut-down the question let it
                 // go on (the program then ends with the session); otherwise the window stays
  bool replaced; // the Open went ahead: the other file is the document now
};

void PrintTo(const QuestionCase& c, std::ostream* os) {
  *os << name(c.caller) << ", " << name(c.doc) << ", answer " << c.answer;
}

using C = Caller;
using D = Doc;
// The whole question: who asks, the document, the answer, and what must follow.
// Where the document is as last loaded or saved, nobody is asked and the caller goes on.
const QuestionCase QUESTION[] = {
    //  caller      document         answer          asked  saved  ended  replaced
    {C::OPEN, D::UNMODIFIED, NO_ANSWER, false, false, false, true},
    {C::OPEN, D::CHANGED_BACK, NO_ANSWER, false, false, false, true},
    {C::OPEN, D::MODIFIED, rt::ID_YES, true, true, false, true},
    {C::OPEN, D::MODIFIED, rt::ID_NO, true, false, false, true},
    {C::OPEN, D::MODIFIED, rt::ID_CANCEL, true, false, false, false},
    {C::EXIT, D::UNMODIFIED, NO_ANSWER, false, false, true, false},
    {C::EXIT, D::CHANGED_BACK, NO_ANSWER, false, false, true, false},
    {C::EXIT, D::MODIFIED, rt::ID_YES, true, true, true, false},
    {C::EXIT, D::MODIFIED, rt::ID_NO, true, false, true, false},
    {C::EXIT, D::MODIFIED, rt::ID_CANCEL, true, false, false, false},
    {C::EXIT, D::MODIFIED, OTHER_ANSWER, true, false, true, false},
    {C::CLOSE, D::UNMODIFIED, NO_ANSWER, false, false, true, false},
    {C::CLOSE, D::CHANGED_BACK, NO_ANSWER, false, false, true, false},
    {C::CLOSE, D::MODIFIED, rt::ID_YES, true, true, true, false},
    {C::CLOSE, D::MODIFIED, rt::ID_NO, true, false, true, false},
    {C::CLOSE, D::MODIFIED, rt::ID_CANCEL, true, false, false, false},
    {C::SHUTDOWN, D::UNMODIFIED, NO_ANSWER, false, false, true, false},
    {C::SHUTDOWN, D::CHANGED_BACK, NO_ANSWER, false, false, true, false},
    {C::SHUTDOWN, D::MODIFIED, rt::ID_YES, true, true, true, false},
    {C::SHUTDOWN, D::MODIFIED, rt::ID_NO, true, false, true, false},
    {C::SHUTDOWN, D::MODIFIED, rt::ID_CANCEL, true, false, false, false},
};

const std::string ORIGINAL("\x00\x11\x22\x33 page one", 14);

std::string edited() {
  std::string s = ORIGINAL;
  s[0] = '\x50';
  return s;
}

Input callerInput(Caller c) {
  switch (c) {
    case Caller::OPEN: return menu(MENU_OPEN);
    case Caller::EXIT: return menu(MENU_EXIT);
    case Caller::CLOSE: return close(0);
    case Caller::SHUTDOWN: return close(2);
  }
  return menu(0);
}

// Where in the transcript a line first appears, or -1.
int lineOf(const std::vector<std::string>& t, const std::string& prefix, int from = 0) {
  for (int i = from; i < static_cast<int>(t.size()); ++i)
    if (t[i].compare(0, prefix.size(), prefix) == 0) return i;
  return -1;
}

class Question : public ProgramTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(Question, FollowsTheAnswer) {
  const QuestionCase& c = GetParam();
  const std::string a = file("a.bin", ORIGINAL), b = file("b.bin", "the other file");
  desk.answerFile(a);
  if (c.doc == Doc::MODIFIED) desk.keys("5");                           // 00 -> 50
  if (c.doc == Doc::CHANGED_BACK) desk.keys(std::string("5") + char(KEY_LEFT) + "0");  // 00 -> 50 -> 00
  desk.tick({callerInput(c.caller)});
  if (c.answer != NO_ANSWER) desk.answerMessage(c.answer);
  desk.answerFile(b);  // for the open dialog, where it comes
  const int code = run();

  EXPECT_EQ(code, c.ended && c.caller != Caller::SHUTDOWN ? 0 : STILL_RUNNING);
  // The question, exactly, where one is due.
  ASSERT_EQ(desk.messageBoxes.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    const rt::MessageBoxRequest& m = desk.messageBoxes[0];
    EXPECT_EQ(m.owner, rt::MAIN_WINDOW);
    EXPECT_EQ(m.caption, "ファイルの保存");
    EXPECT_EQ(m.text, a + "を保存しますか");
    EXPECT_EQ(m.buttons, rt::MB_YES_NO_CANCEL);
    EXPECT_EQ(m.icon, rt::MB_ICON_QUESTION);
  }
  // The file on disk.
  const std::string expectedDisk = c.saved ? edited() : ORIGINAL;
  EXPECT_EQ(readFile(a), expectedDisk);
  EXPECT_EQ(desk.count("error"), 0);
  // The Open went ahead or not.
  EXPECT_EQ(desk.fileDialogs.size(), c.replaced ? 2u : 1u);
  if (c.replaced) {
    EXPECT_EQ(FILE_NAME, b);
    EXPECT_EQ(FILE_DATA, "the other file");
    EXPECT_EQ(SAVED_DATA, FILE_DATA);
    EXPECT_EQ(CURRENT_PAGE, 1);
  } else if (!c.ended) {
    // The window and the document stay, edits and all.
    EXPECT_EQ(FILE_NAME, a);
    EXPECT_EQ(FILE_DATA, edited());
    EXPECT_EQ(SAVED_DATA, ORIGINAL);
  }
  if (c.caller == Caller::CLOSE || c.caller == Caller::SHUTDOWN) {
    EXPECT_EQ(desk.count(std::string("close ") + (c.caller == Caller::CLOSE ? "0" : "2") +
                         (c.ended ? " granted" : " refused")),
              1);
  }
  // The question (asked or not) ends with the focus on the main window: the last request
  // before the open dialog, or before the end; where nothing redraws the page afterwards,
  // the caret stays hidden at 0, 0.
  std::vector<std::string> t = desk.transcript;
  if (!t.empty() && t.back().compare(0, 6, "close ") == 0) t.pop_back();
  if (c.replaced) {
    const int dialog = lineOf(t, "open-dialog", lineOf(t, "open-dialog") + 1);
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(t[dialog - 1], "focus 1");
  } else {
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "focus 1");
    EXPECT_FALSE(runtime->grid().caretVisible());
    EXPECT_EQ(runtime->grid().col(), 0);
    EXPECT_EQ(runtime->grid().row(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(, Question, ::testing::ValuesIn(QUESTION));

TEST_F(ProgramTest, QuestionNamesThePathExactly) {
  startWith("abc");
  for (const std::string path : {"/data/a.bin", "/データ/ファイル 1.bin"}) {
    FILE_NAME = path;
    FILE_DATA = "xbc";
    desk.messageBoxes.clear();
    desk.answerMessage(rt::ID_CANCEL);
    EXPECT_EQ(CHECKFILE(), -1);
    ASSERT_EQ(desk.messageBoxes.size(), 1u);
    EXPECT_EQ(desk.messageBoxes[0].caption, "ファイルの保存");
    EXPECT_EQ(desk.messageBoxes[0].text, path + "を保存しますか");
  }
}

// Every call hides the caret at 0, 0 and gives the main window the focus, with or without
// a question; the next cursor key shows the caret on its digit again.
TEST_F(ProgramTest, CheckfileAlwaysFocusesAndHidesTheCaret) {
  startWith("abc");
  desk.focus = rt::NULL_WINDOW;
  desk.clearTranscript();
  EXPECT_EQ(CHECKFILE(), 0);
  EXPECT_EQ(desk.transcript, std::vector<std::string>{"focus 1"});
  EXPECT_FALSE(runtime->grid().caretVisible());
  EXPECT_EQ(runtime->grid().col(), 0);
  EXPECT_EQ(runtime->grid().row(), 0);
  CURSORRIGHT();
  EXPECT_TRUE(runtime->grid().caretVisible());
  EXPECT_EQ(runtime->grid().col(), 11);
  EXPECT_EQ(runtime->grid().row(), 4);
}

// The question answered Yes, but the save fails (here the document's folder is gone, a path error):
// the error is reported, the answer counts as a cancel, and nothing is discarded.
TEST_F(ProgramTest, FailedSaveAfterYesKeepsEverything) {
  for (Caller caller : {Caller::OPEN, Caller::EXIT, Caller::CLOSE, Caller::SHUTDOWN}) {
    SCOPED_TRACE(name(caller));
    RESETSTATE();
    desk = ScriptedDesktop();
    std::filesystem::create_directories(dir / "stick");
    const std::string a = file("stick/a.bin", ORIGINAL);
    desk.answerFile(a);
    desk.keys("5");
    ASSERT_EQ(run(), STILL_RUNNING);
    std::filesystem::remove_all(dir / "stick");
    desk.answerMessage(rt::ID_YES);
    desk.clearTranscript();
    switch (caller) {
      case Caller::OPEN: OPEN_ON(MAIN_FORM); break;
      case Caller::EXIT: OWARI_ON(MAIN_FORM); break;  // returns: rt::end would throw
      case Caller::CLOSE: EXPECT_EQ(runtime->ending().closeRequest(), rt::Ending::CloseAnswer::REFUSED); break;
      case Caller::SHUTDOWN: EXPECT_EQ(runtime->ending().sessionQuestion(true), -1); break;
    }
    EXPECT_FALSE(runtime->ending().endRequested());
    EXPECT_EQ(desk.count("message"), 1);
    ASSERT_EQ(desk.errorReports.size(), 1u);
    EXPECT_NE(desk.errorReports[0].find(":エラー[76]"), std::string::npos) << desk.errorReports[0];
    EXPECT_EQ(desk.count("open-dialog"), 0);  // the Open did not go ahead
    EXPECT_EQ(REDRAW_REQUEST, 0);
    EXPECT_EQ(FILE_NAME, a);
    EXPECT_EQ(FILE_DATA, edited());
    EXPECT_EQ(SAVED_DATA, ORIGINAL);
    EXPECT_FALSE(desk.waitCursor);
    // The error comes after the question, then the focus.
    EXPECT_LT(lineOf(desk.transcript, "message"), lineOf(desk.transcript, "error"));
    EXPECT_LT(lineOf(desk.transcript, "error"), lineOf(desk.transcript, "focus 1"));
  }
}

TEST_F(ProgramTest, HelpAsksTheShellToOpenTheHelpTextAndChangesNothing) {
  desk.keys("5");
  desk.tick({menu(MENU_HELP)});
  desk.tick({menu(MENU_HELP)});  // twice: two viewers, nothing tracked
  startWith("abc");
  EXPECT_EQ(desk.count("shell ソフトウェア説明書.txt"), 2);
  EXPECT_EQ(desk.count("shell"), 2);
  EXPECT_EQ(desk.count("error"), 0);
  EXPECT_EQ(desk.count("caption"), 1);  // only the first page's title: Help redraws nothing
  EXPECT_EQ(FILE_DATA, "\x51" "bc");
  EXPECT_TRUE(runtime->grid().caretVisible());
}

// A help text that cannot be opened is reported with the runtime's number, whether the
// shell refuses at once or the opener it started fails after Help has returned (xdg-open
// ending with a failure status, reported by the key loop in its turn, as from the Help
// command); the program, its document and its edits go on, and the keys typed on
// either side are served.
TEST_F(ProgramTest, HelpThatCannotOpenIsReportedAndTheProgramGoesOn) {
  struct Case {
    int error;
    bool later;  // the opener started, then failed
  };
  const Case cases[] = {
      {rt::ERR_DOCUMENT_NOT_FOUND, false}, {rt::ERR_NO_ASSOCIATION, false}, {rt::ERR_ACCESS, false},
      {rt::ERR_DOCUMENT_NOT_FOUND, true},  {rt::ERR_NO_ASSOCIATION, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + (c.later ? " later" : " at once"));
    RESETSTATE();
    desk = ScriptedDesktop();
    if (!c.later) desk.onShellOpen = [error = c.error](const rt::Text&) { return error; };
    desk.keys("5");
    desk.tick({menu(MENU_HELP)});
    desk.keys("1");
    if (c.later) desk.tick({openerFailed(c.error)});
    desk.keys("0");
    startWith("abc");
    ASSERT_EQ(desk.errorReports.size(), 1u);
    const std::string& report = desk.errorReports[0];
    EXPECT_EQ(report.find("nokkura.EXE|\nhelp.cpp ["), 0u) << report;  // the file that holds HELP_ON
    EXPECT_NE(report.find("行]:エラー[" + std::to_string(c.error) + "]\n" + rt::errorMessage(c.error) +
                          "\nソフトウェア説明書.txt"),
              std::string::npos)
        << report;
    EXPECT_LT(lineOf(desk.transcript, "shell"), lineOf(desk.transcript, "error"));
    EXPECT_EQ(FILE_DATA, "\x51\x02" "c");  // the keys on either side were served
  }
}

}  // namespace
}  // namespace test
