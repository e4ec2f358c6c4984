// tests/core/runtime_test.cpp - binding by name, the event step, errors and the end, on a bare desktop.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/runtime.h"
#include "tests/shared/null_desktop.h"

namespace {

// A desktop that counts the beeps and keeps the error reports, and feeds nothing: the
// tests post events themselves.
struct BareDesktop : rt_test::NullDesktop {
  int beeps = 0;
  std::vector<std::string> reports;
  void beep() override { ++beeps; }
  void errorReport(const rt::Text& caption, const rt::Text& text) override { reports.push_back(caption + "|" + text); }
};

// The procedures below are plain functions with no access to the fixture, so they leave their
// traces in this global, in the order they ran.
std::vector<std::string> g_log;
void ONE_ON(rt::Window w) { g_log.push_back("ONE_ON " + std::to_string(w)); }
void OPEN_ON(rt::Window) { g_log.push_back("OPEN_ON"); }
// ERR_IO is the 57 that the error test looks for in the report.
void FAIL_ON(rt::Window) { rt::raise(rt::ERR_IO, "disk"); }
// The coordinates are cut to whole numbers to keep the log text simple: 100.0f is logged as 100.
void MAINFORM_MOUSEDOWN(rt::Window, int16_t b, int16_t s, float x, float y) {
  g_log.push_back("down " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(int(x)) + " " +
                  std::to_string(int(y)));
}
// What the desktop delivers while the question is up (its box's loop takes in messages).
std::function<void()> g_whileAsked = [] {};
// Refuses only reason 2, which is how the session's question arrives; a close request comes with
// reason 0 and is let through. The log entry is written before the hook runs, so a question nested
// inside this one would show up as a further entry.
void MAINFORM_QUERYCLOSE(rt::Window, int16_t& cancel, int16_t reason) {
  g_log.push_back("MAINFORM_QUERYCLOSE " + std::to_string(reason));
  g_whileAsked();
  cancel = reason == 2 ? -1 : 0;
}

constexpr rt::FontDef FONT{"x", 18, 0};
constexpr std::array<rt::ControlDef, 3> CONTROLS{{
    {"ONE", "1", 0, 0, 10, 10, true, FONT},
    {"TWO", "2", 0, 0, 10, 10, true, FONT},  // no TWO_ON: its clicks are ignored
    {"FAIL", "f", 0, 0, 10, 10, true, FONT},
}};
constexpr std::array<rt::MenuItemDef, 4> MENU{{
    {"file", "F", 0, 0, false}, {"open", "O", 1, 256, false}, {"sep", "", 1, 0, true}, {"help", "H", 0, 257, false}}};
const rt::FormDef FORM{"MAINFORM", "t", 0, 0, 0xFFFFFF, 0, FONT, CONTROLS, MENU, {}};

void noMain() {}
// Binding goes by these strings: a control or menu item name, in upper case, with _ON added, or
// the form's name with the event. There is no entry for TWO_ON or HELP_ON, and the tests count on
// their clicks being turned away.
const std::array<rt::Procedure, 5> PROCS{{{"ONE_ON", ONE_ON},
                                          {"OPEN_ON", OPEN_ON},
                                          {"FAIL_ON", FAIL_ON},
                                          {"MAINFORM_MOUSEDOWN", MAINFORM_MOUSEDOWN},
                                          {"MAINFORM_QUERYCLOSE", MAINFORM_QUERYCLOSE}}};
// The name given here comes back as the caption of error reports, "prog.EXE".
const rt::Program PROG{"prog", &FORM, PROCS, noMain, nullptr};

class RuntimeCore : public ::testing::Test {
 protected:
  // Both globals outlive a test. The hook matters most: one test stores a lambda that refers to
  // its own local variables, which must not be called once that test has returned.
  void SetUp() override {
    g_log.clear();
    g_whileAsked = [] {};
  }
  // Must stay declared before runtime, which is built with a reference to it: members are
  // constructed in this order and destroyed in reverse.
  BareDesktop desk;
  rt::Runtime runtime{desk, PROG};
  void drain() {
    while (rt::eventQueued()) rt::doEvents();
  }
};

TEST_F(RuntimeCore, BindingByNameQueuesOnlyWhatHasAProcedure) {
  EXPECT_TRUE(runtime.postClick(runtime.findControl("one")));
  EXPECT_FALSE(runtime.postClick(runtime.findControl("TWO")));  // no TWO_ON
  EXPECT_TRUE(runtime.postMenu(256));
  EXPECT_FALSE(runtime.postMenu(257));  // no HELP_ON
  EXPECT_FALSE(runtime.postMenu(0));    // a drop-down title or a separator
  EXPECT_TRUE(runtime.postMouseDown(1, 2, 100, 70));
  EXPECT_EQ(runtime.events().testSeam().size(), 3u);
  drain();
  // First in, first out; the first argument is the main window.
  EXPECT_EQ(g_log, (std::vector<std::string>{"ONE_ON 1", "OPEN_ON", "down 1 2 100 70"}));
}

TEST_F(RuntimeCore, EventQueueHoldsSixtyFourAndDropsTheRest) {
  rt::Window one = runtime.findControl("ONE");
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(runtime.postClick(one));
  // Clicks and menu choices share the one limit, so after 64 clicks both a 65th click and a menu
  // choice are refused.
  EXPECT_FALSE(runtime.postClick(one));
  EXPECT_FALSE(runtime.postMenu(256));
  drain();
  EXPECT_EQ(g_log.size(), 64u);
}

TEST_F(RuntimeCore, KeyQueueHolds255AndBeepsWhenFull) {
  for (int i = 0; i < 255; ++i) EXPECT_TRUE(runtime.postKey(static_cast<uint8_t>(i)));
  EXPECT_EQ(desk.beeps, 0);
  EXPECT_FALSE(runtime.postKey(7));
  EXPECT_EQ(desk.beeps, 1);
  // The first key is byte 0, which comes back as a string of length one; that keeps it distinct
  // from the empty string that means no key is waiting.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(rt::inkey(), std::string(1, static_cast<char>(i)));
  EXPECT_EQ(rt::inkey(), "");
}

TEST_F(RuntimeCore, ClickOnAButtonDisabledSinceItWasQueuedIsDropped) {
  rt::Window one = runtime.findControl("ONE");
  runtime.postClick(one);
  runtime.postClick(one);
  rt::doEvents();
  rt::enable(one, false);
  // Both clicks were accepted while the button was enabled, so the check has to come at delivery:
  // this step takes the second click off the queue without calling ONE_ON.
  rt::doEvents();
  EXPECT_EQ(g_log.size(), 1u);
  EXPECT_TRUE(runtime.events().empty());
}

TEST_F(RuntimeCore, ErrorInAHandlerIsReportedAndTheProgramGoesOn) {
  runtime.postClick(runtime.findControl("FAIL"));
  runtime.postClick(runtime.findControl("ONE"));
  drain();
  ASSERT_EQ(desk.reports.size(), 1u);
  const std::string& r = desk.reports[0];
  EXPECT_EQ(r.substr(0, r.find('|')), "prog.EXE");
  EXPECT_EQ(r.substr(r.find('|') + 1, 1), "\n");
  // The text is checked on both sides of the line number but not the number itself, so moving
  // FAIL_ON within the file does not break the test.
  EXPECT_NE(r.find("runtime_test.cpp ["), std::string::npos) << r;
  EXPECT_NE(r.find("行]:エラー[57]\n" + rt::errorMessage(57)), std::string::npos) << r;
  EXPECT_EQ(g_log, (std::vector<std::string>{"ONE_ON 1"}));
}

TEST_F(RuntimeCore, ReportTextNamesModuleLineAndNumber) {
  rt::RuntimeError e{53, "", "open.cpp", 42};
  EXPECT_EQ(rt::reportText(e), "\nopen.cpp [42行]:エラー[53]\n" + rt::errorMessage(53));
  int line = 0;
  try {
    // Works out the line of the raise just below; the two must stay on adjacent lines.
    line = __LINE__ + 1;
    rt::raise(rt::ERR_OVERFLOW);
  } catch (const rt::RuntimeError& err) {
    EXPECT_EQ(err.module, "runtime_test.cpp");
    EXPECT_EQ(err.line, static_cast<unsigned>(line));
    EXPECT_EQ(err.number, 6);
  }
}

TEST_F(RuntimeCore, CloseRequestRunsAtOnceAndItsCancelDecides) {
  // The refusal has to be tried first: once the close request is granted, the same call answers 0.
  EXPECT_EQ(runtime.ending().sessionQuestion(true), -1);  // refused: the program goes on
  EXPECT_FALSE(runtime.ending().endRequested());
  EXPECT_EQ(runtime.ending().closeRequest(), rt::Ending::CloseAnswer::GRANTED);  // the program ends
  EXPECT_TRUE(runtime.ending().endRequested());
  EXPECT_EQ(runtime.ending().sessionQuestion(true), 0);   // ending: no second question
  EXPECT_THROW(runtime.pump(false), rt::ProgramEnd);
}

// The session's question arriving while the close question is up (a log-out while its
// box is open): refused at once, never a second question inside the first; the close
// question's answer still decides. A close request meanwhile joins the question.
TEST_F(RuntimeCore, QuestionsArrivingDuringTheCloseQuestionDoNotAskAgain) {
  int16_t session = 0;
  rt::Ending::CloseAnswer again = rt::Ending::CloseAnswer::GRANTED;
  bool once = false;
  g_whileAsked = [&] {
    if (std::exchange(once, true)) return;
    EXPECT_EQ(runtime.ending().testSeam().state(), rt::Ending::State::ASKING);
    session = runtime.ending().sessionQuestion(true);
    again = runtime.ending().closeRequest();
  };
  EXPECT_EQ(runtime.ending().closeRequest(), rt::Ending::CloseAnswer::GRANTED);
  EXPECT_EQ(session, -1) << "refused: the session may ask again";
  EXPECT_EQ(again, rt::Ending::CloseAnswer::HELD) << "joined the question being asked";
  EXPECT_EQ(g_log, (std::vector<std::string>{"MAINFORM_QUERYCLOSE 0"})) << "one question";
  EXPECT_TRUE(runtime.ending().endRequested());
}

TEST_F(RuntimeCore, ConversionsRoundHalvesToEvenAndOverflow) {
  EXPECT_EQ(rt::toInt16(2.5), 2);
  EXPECT_EQ(rt::toInt16(3.5), 4);
  EXPECT_EQ(rt::toInt16(32767), 32767);
  EXPECT_EQ(rt::toInt16(-32768), -32768);
  // One past either end of the 16-bit range, a value far outside it, and one that is no number at
  // all.
  for (double bad : {32768.0, -32769.0, 1e300, std::nan("")}) {
    try {
      rt::toInt16(bad);
      ADD_FAILURE() << bad;
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(e.number, rt::ERR_OVERFLOW);
    }
  }
  EXPECT_EQ(rt::toInt32(2147483647.0), 2147483647);
  EXPECT_THROW(rt::toInt32(2147483648.0), rt::RuntimeError);
}

}  // namespace
