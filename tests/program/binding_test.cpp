// tests/program/binding_test.cpp - the window definition and the procedure table agree: every control and menu command of MAINFORM runs a procedure of its kind, and nothing in the table goes unrun.
#include <gtest/gtest.h>

#include <string>

#include "app/procedures.h"

TEST(Binding, EveryControlAndMenuCommandOfTheWindowRunsAProcedureOfItsKind) {
  std::string faults;
  for (const std::string& f : rt::bindingFaults(rt::PROGRAM)) faults += f + "\n";
  EXPECT_EQ(faults, "");
  // Not an empty walk: the window has buttons and a menu bar.
  EXPECT_FALSE(MAINFORM.controls.empty());
  EXPECT_FALSE(MAINFORM.menu.empty());
}
