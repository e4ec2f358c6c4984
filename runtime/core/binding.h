// runtime/core/binding.h - binding by name: which procedure each event of the form runs, and the check that every name agrees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/formdef.h"

namespace rt {

// The name in upper case: names bind without regard to case.
std::string upperName(std::string_view name);

// The procedure of that name in the program's table, or nullptr.
const Procedure* findProcedure(const Program& program, std::string_view name);

// A click on a control, or a menu item's command, runs the item's name in upper case
// + "_ON" ("BUTTON1_ON", "OPEN_ON").
std::string clickProcedureName(std::string_view itemName);
// An event of the form itself ("MOUSEDOWN", "QUERYCLOSE") runs the form's name in upper
// case + "_" + the event ("MAINFORM_QUERYCLOSE").
std::string formProcedureName(const FormDef& form, std::string_view event);

// What does not agree between the program's form and its procedures, one line each: a
// control or a menu command without a procedure, or with one that takes other
// arguments than its event passes; a procedure for an event of the form with the wrong
// arguments; a procedure that nothing in the form runs. Empty when every name agrees.
// An event whose procedure is missing is dropped when it happens, silently: this is
// what finds the typo first.
std::vector<std::string> bindingFaults(const Program& program);

}  // namespace rt
