// tests/core/binding_test.cpp - the check of a form against its procedures finds each kind of disagreement, by name and kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/binding.h"

namespace {

void click(rt::Window) {}
void mouseDown(rt::Window, int16_t, int16_t, float, float) {}
void queryClose(rt::Window, int16_t&, int16_t) {}

constexpr rt::ControlDef CONTROLS[] = {{"Button1", "1", 0, 0, 10, 10, true, {}}};
constexpr rt::MenuItemDef MENU[] = {
    {"file", "File", 0, 0, false},
    {"open", "Open", 1, 256, false},
    {"sep", "", 1, 0, true},
    {"help", "Help", 0, 257, false},
};
const rt::FormDef FORM{"Form", "", 0, 0, 0, 0, {}, CONTROLS, MENU, {}};

std::vector<std::string> faultsOf(std::vector<rt::Procedure> procedures) {
  const rt::Program program{"test", &FORM, procedures, nullptr, nullptr};
  return rt::bindingFaults(program);
}

}  // namespace

TEST(Binding, EveryNameAgreesWhenEachItemAndEventHasItsProcedure) {
  EXPECT_EQ(faultsOf({{"BUTTON1_ON", click},
                      {"OPEN_ON", click},
                      {"HELP_ON", click},
                      {"FORM_MOUSEDOWN", mouseDown},
                      {"FORM_QUERYCLOSE", queryClose}}),
            std::vector<std::string>{});
  // The form's events are optional; a drop-down's title and a separator run nothing.
  EXPECT_EQ(faultsOf({{"BUTTON1_ON", click}, {"OPEN_ON", click}, {"HELP_ON", click}}),
            std::vector<std::string>{});
}

TEST(Binding, EachDisagreementIsNamed) {
  struct Case {
    const char* what;
    std::vector<rt::Procedure> procedures;
    std::string fault;
  };
  const Case cases[] = {
      {"a menu command's procedure misspelt",
       {{"BUTTON1_ON", click}, {"OPNE_ON", click}, {"HELP_ON", click}},
       "menu item open: no procedure OPEN_ON"},
      {"a control without a procedure",
       {{"OPEN_ON", click}, {"HELP_ON", click}},
       "control Button1: no procedure BUTTON1_ON"},
      {"a click's procedure of another kind",
       {{"BUTTON1_ON", click}, {"OPEN_ON", click}, {"HELP_ON", mouseDown}},
       "menu item help: HELP_ON does not take (Window), as a click calls it"},
      {"a form event's procedure of another kind",
       {{"BUTTON1_ON", click}, {"OPEN_ON", click}, {"HELP_ON", click}, {"FORM_QUERYCLOSE", click}},
       "form event QUERYCLOSE: FORM_QUERYCLOSE does not take (Window, cancel, reason)"},
      {"a procedure that nothing runs",
       {{"BUTTON1_ON", click}, {"OPEN_ON", click}, {"HELP_ON", click}, {"SAVE_ON", click}},
       "procedure SAVE_ON: nothing in the form Form runs it"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> faults = faultsOf(c.procedures);
    EXPECT_NE(std::find(faults.begin(), faults.end(), c.fault), faults.end())
        << c.what << ": " << ::testing::PrintToString(faults);
  }
}
