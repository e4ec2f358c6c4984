// runtime/core/binding.cpp - binding by name: the names events run, and the check of a program's form against its procedures.
#include "runtime/core/binding.h"

#include <algorithm>
#include <cctype>

namespace rt {

namespace {

// The form's own events and the arguments their procedures take.
struct FormEvent {
  const char* name;
  size_t kind;  // the alternative of Procedure::proc
  const char* arguments;
};
constexpr FormEvent FORM_EVENTS[] = {
    {"MOUSEDOWN", 1, "(Window, button, shift, x, y)"},
    {"QUERYCLOSE", 2, "(Window, cancel, reason)"},
};
static_assert(std::is_same_v<std::variant_alternative_t<1, decltype(Procedure::proc)>, MouseDownProc>);
static_assert(std::is_same_v<std::variant_alternative_t<2, decltype(Procedure::proc)>, QueryCloseProc>);

}  // namespace

std::string upperName(std::string_view name) {
  std::string u(name);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

const Procedure* findProcedure(const Program& program, std::string_view name) {
  for (const auto& p : program.procedures)
    if (name == p.name) return &p;
  return nullptr;
}

std::string clickProcedureName(std::string_view itemName) { return upperName(itemName) + "_ON"; }

std::string formProcedureName(const FormDef& form, std::string_view event) {
  return upperName(form.name) + "_" + std::string(event);
}

std::vector<std::string> bindingFaults(const Program& program) {
  std::vector<std::string> faults;
  std::vector<std::string> bound;
  // A click's procedure: there, and taking the window only.
  auto click = [&](const std::string& what, std::string_view itemName) {
    const std::string name = clickProcedureName(itemName);
    bound.push_back(name);
    const Procedure* p = findProcedure(program, name);
    if (!p)
      faults.push_back(what + ": no procedure " + name);
    else if (!std::holds_alternative<ClickProc>(p->proc))
      faults.push_back(what + ": " + name + " does not take (Window), as a click calls it");
  };
  for (const ControlDef& c : program.form->controls) click(std::string("control ") + c.name, c.name);
  for (const MenuItemDef& m : program.form->menu)
    if (m.command != 0 && !m.separator) click(std::string("menu item ") + m.name, m.name);
  // The form's events are optional; a procedure named for one takes what it passes.
  for (const FormEvent& e : FORM_EVENTS) {
    const std::string name = formProcedureName(*program.form, e.name);
    bound.push_back(name);
    const Procedure* p = findProcedure(program, name);
    if (p && p->proc.index() != e.kind)
      faults.push_back(std::string("form event ") + e.name + ": " + name + " does not take " + e.arguments);
  }
  for (const Procedure& p : program.procedures)
    if (std::find(bound.begin(), bound.end(), p.name) == bound.end())
      faults.push_back(std::string("procedure ") + p.name + ": nothing in the form " + program.form->name + " runs it");
  return faults;
}

}  // namespace rt
