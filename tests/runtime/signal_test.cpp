// tests/runtime/signal_test.cpp - termination signals as the window's close request: held while a command runs, one question for all, their handling given back.
#include <QCloseEvent>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "tests/runtime/support.h"

using support::Form;

namespace {

std::vector<std::string> calls;
int closes = 0;               // close requests the main window has received
int16_t cancelWith = 0;       // MAINFORM_QUERYCLOSE's answer
bool signalInQuestion = false;  // the question raises SIGHUP while it is being asked

// Processes messages until n close requests have reached the main window.
bool waitForCloses(int n) { return support::waitFor([n] { return closes >= n; }); }

// A command that takes in messages while it runs, as the hard copy does while it waits
// for the printer; kill's signal arrives meanwhile.
void OPEN_ON(rt::Window) {
  calls.push_back("OPEN_ON begins");
  std::raise(SIGTERM);
  calls.push_back(waitForCloses(closes + 1) ? "OPEN_ON ends" : "OPEN_ON ends, the signal not seen");
}

// The question; while it is asked, a closed terminal's signal may arrive.
void MAINFORM_QUERYCLOSE(rt::Window, int16_t& cancel, int16_t reason) {
  calls.push_back("MAINFORM_QUERYCLOSE " + std::to_string(reason));
  if (signalInQuestion) {
    signalInQuestion = false;
    std::raise(SIGHUP);
    if (!waitForCloses(closes + 1)) calls.push_back("the signal during the question not seen");
  }
  cancel = cancelWith;
}

const std::array<rt::Procedure, 2> PROCEDURES{{
    {"OPEN_ON", OPEN_ON},
    {"MAINFORM_QUERYCLOSE", MAINFORM_QUERYCLOSE},
}};
void noStart() {}
const rt::Program SIGNAL_PROGRAM{"signals", support::SMALL_PROGRAM.form, PROCEDURES, noStart, nullptr};
constexpr int OPEN_COMMAND = 256;

// Counts the close requests that reach a window.
class CloseCount : public QObject {
 public:
  explicit CloseCount(QWidget* w) : w_(w) { w_->installEventFilter(this); }
  ~CloseCount() override { w_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    closes += e->type() == QEvent::Close;
    return false;
  }

 private:
  QWidget* w_;
};

void (*handlerOf(int sig))(int) {
  struct sigaction sa{};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

// Sets a signal's handling for the test and gives the old one back after it.
class SignalAs {
 public:
  SignalAs(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigaction(sig, &sa, &old_);
  }
  ~SignalAs() { sigaction(sig_, &old_, nullptr); }

 private:
  int sig_;
  struct sigaction old_{};
};

}  // namespace

// kill's SIGTERM while a command runs and takes in messages is held: the command ends
// first, then the event step asks. A closed terminal's SIGHUP while that question is up
// joins it, no second question. After the refusal the next signal asks again.
TEST(CloseSignals, HeldWhileACommandRunsThenOneQuestionForAllThatCame) {
  SignalAs hup(SIGHUP, SIG_DFL), term(SIGTERM, SIG_DFL), intr(SIGINT, SIG_DFL);  // as a terminal's shell leaves them
  calls.clear();
  Form f(SIGNAL_PROGRAM);
  CloseCount count(f.window());
  cancelWith = -1;
  signalInQuestion = true;
  ASSERT_TRUE(f.runtime.postMenu(OPEN_COMMAND));
  f.runtime.step();
  EXPECT_EQ(calls, (std::vector<std::string>{"OPEN_ON begins", "OPEN_ON ends"})) << "no question while the command ran";
  EXPECT_TRUE(f.window()->isVisible());
  ASSERT_TRUE(f.runtime.eventBeforeNextKey()) << "the held close request comes next";
  f.runtime.step();
  EXPECT_EQ(calls, (std::vector<std::string>{"OPEN_ON begins", "OPEN_ON ends", "MAINFORM_QUERYCLOSE 0"}));
  EXPECT_TRUE(f.window()->isVisible()) << "refused: the window stays";
  EXPECT_FALSE(f.runtime.ending().endRequested());
  EXPECT_FALSE(f.runtime.eventBeforeNextKey()) << "nothing held after the question";

  cancelWith = 0;
  std::raise(SIGINT);
  ASSERT_TRUE(support::waitFor([&] { return f.runtime.ending().endRequested(); })) << "waited for Ctrl+C's close to be granted";
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.back(), "MAINFORM_QUERYCLOSE 0");
  EXPECT_FALSE(f.window()->isVisible());
  EXPECT_THROW(f.runtime.pump(false), rt::ProgramEnd);
}

// A signal ignored when the window is built (nohup's SIGHUP) stays ignored; the others
// are caught while the window lives and handled as before once it has gone.
TEST(CloseSignals, AnIgnoredSignalStaysIgnoredAndTheOldHandlingComesBack) {
  SignalAs hup(SIGHUP, SIG_IGN), term(SIGTERM, SIG_DFL), intr(SIGINT, SIG_DFL);
  {
    Form f(SIGNAL_PROGRAM);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    for (int sig : {SIGTERM, SIGINT}) {
      EXPECT_NE(handlerOf(sig), SIG_DFL) << sig;
      EXPECT_NE(handlerOf(sig), SIG_IGN) << sig;
    }
  }
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
}
