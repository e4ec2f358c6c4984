// tests/runtime/ending_test.cpp - the session's question while a command's real dialog is up: held, and asked once the command is done.
#include <gtest/gtest.h>

#include <QDialog>

#include "tests/runtime/support.h"

namespace {

std::vector<std::string> g_calls;

// A command whose dialog is up while the session asks.
void OPEN_ON(rt::Window) {
  g_calls.push_back("OPEN_ON");
  rt::inputBox(rt::MAIN_WINDOW, "頁の指定", "頁", "");
  g_calls.push_back("OPEN_ON ends");
}
void MAINFORM_QUERYCLOSE(rt::Window, int16_t& cancel, int16_t reason) {
  g_calls.push_back("MAINFORM_QUERYCLOSE " + std::to_string(reason));
  cancel = 0;
}
const rt::Procedure PROCEDURES[] = {{"OPEN_ON", OPEN_ON}, {"MAINFORM_QUERYCLOSE", MAINFORM_QUERYCLOSE}};
void noMain() {}
const rt::Program WITH_A_DIALOG{"small", support::SMALL_PROGRAM.form, PROCEDURES, noMain, nullptr};

// Procedures never nest: the session's question asked while the command's input box is
// up is refused at once (the session cannot wait), and MAINFORM_QUERYCLOSE runs after the
// command, in the event step's turn; granted, the program ends.
TEST(SessionQuestion, DuringACommandsDialogIsAskedAfterTheCommand) {
  g_calls.clear();
  support::Form f(WITH_A_DIALOG);
  int session = 0;
  support::ModalScript script({[&](QWidget* box) {
    session = f.desktop.sessionQuestion(true);
    g_calls.push_back("the session asks");
    qobject_cast<QDialog*>(box)->reject();
    return true;
  }});
  ASSERT_TRUE(f.runtime.postMenu(256));
  f.runtime.step();
  EXPECT_TRUE(script.done()) << script.failure();
  EXPECT_NE(session, 0) << "refused while the command runs";
  EXPECT_EQ(g_calls, (std::vector<std::string>{"OPEN_ON", "the session asks", "OPEN_ON ends"}));
  EXPECT_EQ(f.runtime.ending().testSeam().state(), rt::Ending::State::HELD);
  EXPECT_THROW(f.runtime.step(), rt::ProgramEnd) << "the held question, granted, ends the program";
  EXPECT_EQ(g_calls.back(), "MAINFORM_QUERYCLOSE 2");
}

}  // namespace
