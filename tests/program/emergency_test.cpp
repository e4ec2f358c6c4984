// tests/program/emergency_test.cpp - when the program cannot ask: a library's failure in a command, the session asking during a command, the session's end unasked, and the emergency copies told at the start.
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tests/program/fixture.h"
#include "tests/shared/file_bytes.h"

namespace test {
namespace {

constexpr int MENU_PRINT = 259;
const std::string ORIGINAL = "abcdef";
std::string with(char first) { return std::string(1, first) + ORIGINAL.substr(1); }

// The first transcript line that starts with prefix, or -1.
int lineOf(const std::vector<std::string>& t, const std::string& prefix) {
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

using test::readAll;

class EmergencyTest : public ProgramTest {
 protected:
  std::string folder() const { return (state / "nokkura").string(); }
  // A program started afresh: its state, its desktop and its runtime.
  void fresh() {
    RESETSTATE();
    runtime.reset();
    desk = ScriptedDesktop();
    runtime = std::make_unique<rt::Runtime>(desk, rt::PROGRAM);
    desk.createForm(*runtime);
  }
  void TearDown() override {
    rt::emergencyCopy().disarm();  // the process's one copy: armed by a test, for that test only
    ProgramTest::TearDown();
  }
};

// A failure of a library inside a command or a key's work (not a run-time error, not
// memory) is reported as error 51, which asks to save; the command is abandoned and the
// program goes on with the edits.
TEST_F(EmergencyTest, ALibrarysFailureInACommandIsReportedAndTheEditsStay) {
  struct Failure {
    const char* name;
    std::function<void()> raise;
  };
  const Failure failures[] = {
      {"length_error", [] { throw std::length_error("basic_string::_M_create"); }},
      {"out_of_range", [] { throw std::out_of_range("vector::_M_range_check"); }},
      {"system_error", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    fresh();
    desk.onHardCopy = [&]() -> int {
      f.raise();
      return 0;
    };
    desk.onCellsChanged = [&] {
      if (KEY_TEXT == "9") f.raise();
    };
    desk.keys("5");
    desk.tick({menu(MENU_PRINT)});
    desk.keys("9");
    desk.keys("E");
    desk.answerFile(file("a.bin", ORIGINAL));
    ASSERT_EQ(run(), STILL_RUNNING);
    ASSERT_EQ(desk.errorReports.size(), 2u);
    for (const std::string& report : desk.errorReports) {
      EXPECT_NE(report.find(":エラー[51]\n" + rt::errorMessage(51)), std::string::npos) << report;
      EXPECT_NE(report.find("保存してください"), std::string::npos) << report;
    }
    EXPECT_FALSE(desk.waitCursor);
    // The 5 stays, the failed 9 is abandoned, and the E lands on the next digit.
    EXPECT_EQ(FILE_DATA, "\x5E" + ORIGINAL.substr(1));
    EXPECT_EQ(SAVED_DATA, ORIGINAL);
    EXPECT_FALSE(runtime->ending().endRequested());
  }
}

// The session's question while a command runs (here the hard copy, which takes in
// messages while it waits for the printer): refused at once, never asked inside the
// command; the question comes after the command, in its turn, and its answer ends the
// program.
TEST_F(EmergencyTest, TheSessionsQuestionDuringACommandIsAskedAfterIt) {
  int16_t session = 0;
  size_t questionsDuring = 99;
  desk.onHardCopy = [&]() -> int {
    session = runtime->ending().sessionQuestion(true);
    questionsDuring = desk.messageBoxes.size();
    desk.transcript.push_back("hard copy ends");
    return 0;
  };
  desk.keys("5");
  desk.tick({menu(MENU_PRINT)});
  desk.answerMessage(rt::ID_NO);
  const std::string path = file("a.bin", ORIGINAL);
  desk.answerFile(path);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(session, -1) << "refused: the session cannot wait for the command";
  EXPECT_EQ(questionsDuring, 0u) << "no question inside the command";
  ASSERT_EQ(desk.messageBoxes.size(), 1u);
  EXPECT_EQ(desk.messageBoxes[0].caption, "ファイルの保存");
  EXPECT_LT(lineOf(desk.transcript, "hard copy ends"), lineOf(desk.transcript, "message"));
  EXPECT_EQ(readFile(path), ORIGINAL);
}

// The session's real end without its question answered leaves the unsaved edits in the
// emergency copy; after a granted question, or with nothing unsaved, there is none.
TEST_F(EmergencyTest, TheSessionsEndUnaskedKeepsTheEditsInACopy) {
  struct Case {
    const char* name;
    std::vector<std::vector<Input>> ticks;
    int answer;  // to the question, 0 for none
    bool copy;
  };
  const Case cases[] = {
      {"an edit, then the session's end unasked", {{key('5')}, {sessionEnd()}}, 0, true},
      {"an edit, the question granted (いいえ), then the end", {{key('5')}, {close(2)}, {sessionEnd()}}, rt::ID_NO, false},
      {"the question granted, then an edit, then the end", {{close(2)}, {key('5')}, {sessionEnd()}}, 0, true},
      {"nothing unsaved", {{sessionEnd()}}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::filesystem::remove_all(folder());
    std::string why;
    ASSERT_TRUE(rt::emergencyCopy().prepare(folder(), &why)) << why;
    for (const auto& t : c.ticks) desk.tick(t);
    if (c.answer) desk.answerMessage(c.answer);
    const std::string path = file("a.bin", ORIGINAL);
    desk.answerFile(path);
    EXPECT_EQ(run(), 0);
    rt::emergencyCopy().disarm();
    const auto found = rt::findEmergencyCopies(folder());
    ASSERT_EQ(found.size(), c.copy ? 1u : 0u);
    if (c.copy) {
      EXPECT_FALSE(found[0].damaged) << found[0].why;
      EXPECT_EQ(found[0].original, path);
      EXPECT_EQ(found[0].cause, rt::EndCause::SESSION_END);
      EXPECT_EQ(readAll(found[0].copy), with('Q'));  // the 5 over the high digit of 'a'
    }
    EXPECT_EQ(readFile(path), ORIGINAL);
  }
}

// At the start, before the first open dialog, each copy an earlier run left is told:
// the original's path, why and when, and where the copy is; a damaged record is told as
// such. The copies stay, and are told again at the next start.
TEST_F(EmergencyTest, TheCopiesAreToldAtTheStartBeforeTheOpenDialog) {
  const std::string original = file("edited.bin", ORIGINAL);
  rt::SharedBytes data(with('X')), saved(ORIGINAL);
  const rt::Text name = original;
  const rt::FileStamp stamp = rt::fileStamp(original);
  {
    rt::EmergencyCopy earlier;
    std::string why;
    ASSERT_TRUE(earlier.prepare(folder(), &why)) << why;
    earlier.keep({&data, &saved, &name, &stamp});
    ASSERT_EQ(earlier.write(rt::EndCause::SIGNAL, SIGQUIT), rt::EmergencyCopy::Result::WRITTEN);
  }
  const auto found = rt::findEmergencyCopies(folder());
  ASSERT_EQ(found.size(), 1u);
  const std::string copy = found[0].copy;
  // A second record, cut short: damaged.
  const std::string damaged = folder() + "/20000101-000000-1-other.bin.record";
  std::ofstream(damaged) << "nokkura-emergency-copy 1\npath 3 /x\n";
  ::chmod(damaged.c_str(), 0600);

  // A start that tells of both, then the first open dialog is cancelled.
  auto start = [&] {
    fresh();
    desk.answerMessage(rt::ID_OK);
    desk.answerMessage(rt::ID_OK);
    desk.cancelFile();
    EXPECT_EQ(run(), 0);
    return desk.messageBoxes.size() == 2;
  };
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("start " + std::to_string(n));
    ASSERT_TRUE(start());
    const rt::MessageBoxRequest& bad = desk.messageBoxes[0];  // the older name comes first
    EXPECT_EQ(bad.caption, "壊れた控えの記録");
    EXPECT_NE(bad.text.find(damaged), std::string::npos) << bad.text;
    EXPECT_NE(bad.text.find("使いません"), std::string::npos) << bad.text;
    const rt::MessageBoxRequest& told = desk.messageBoxes[1];
    EXPECT_EQ(told.caption, "保存されていない編集の控え");
    EXPECT_EQ(told.text.find(original + "\n"), 0u) << told.text;
    EXPECT_NE(told.text.find("シグナル SIGQUIT を受け取ったため"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find(found[0].when), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("\n" + copy + "\n"), std::string::npos) << told.text;
    EXPECT_EQ(told.text.find("その後変更"), std::string::npos) << told.text;
    EXPECT_EQ(told.icon, rt::MB_ICON_EXCLAMATION);
    EXPECT_LT(lineOf(desk.transcript, "message"), lineOf(desk.transcript, "open-dialog"));
    EXPECT_EQ(readAll(copy), with('X')) << "the copy stays";
    EXPECT_EQ(readFile(original), ORIGINAL) << "the original is not touched";
  }

  // The original changed since: told the same way, with the change named.
  file("edited.bin", "changed since");
  ASSERT_TRUE(start());
  EXPECT_NE(desk.messageBoxes[1].text.find("その後変更"), std::string::npos) << desk.messageBoxes[1].text;
}

}  // namespace
}  // namespace test
