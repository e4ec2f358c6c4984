// tests/shared/null_desktop.h - a desktop that does nothing: every dialog answers Cancel and nothing is recorded; the core tests and the benchmarks derive what they watch from it.
#pragma once

#include <source_location>

#include "runtime/core/runtime.h"

namespace rt_test {

// Each request is answered as a user who cancels every dialog would answer it, with no
// window; the text extent is the window font's cell (9 x 18 pixels) per byte. A desktop
// request added to rt::Desktop is added here once, for every test desktop and benchmark.
class NullDesktop : public rt::Desktop {
 public:
  void createForm(rt::Runtime&) override {}
  void setCaption(rt::Window, const rt::Text&) override {}
  void setEnabled(rt::Window, bool) override {}
  void setFocus(rt::Window) override {}
  void cellsChanged(int, int, int) override {}
  void caretChanged() override {}
  rt::Size textExtent(const rt::Bytes& text) override { return {9 * static_cast<int>(text.size()), 18}; }
  void beep() override {}
  void pump(bool) override {}
  void setWaitCursor(bool) override {}
  rt::Text fileDialog(const rt::FileDialogRequest&) override { return rt::CANCEL_MARKER; }
  int messageBox(const rt::MessageBoxRequest&) override { return rt::ID_CANCEL; }
  rt::Text inputBox(const rt::InputBoxRequest&) override { return rt::CANCEL_MARKER; }
  void hardCopy(std::source_location) override {}
  void shellOpen(const rt::Text&, std::source_location) override {}
  void errorReport(const rt::Text&, const rt::Text&) override {}
};

}  // namespace rt_test
