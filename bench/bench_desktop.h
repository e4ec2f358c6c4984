// bench/bench_desktop.h - a desktop that does nothing but answer the open dialog, and the
// test document: the program's own work measured without a window around it.
#pragma once

#include <string>

#include "runtime/core/runtime.h"
#include "tests/shared/null_desktop.h"

namespace bench {

// Thrown when the program has drawn its page and waits for input: the end of a start.
struct WaitsForInput {};

class BenchDesktop : public rt_test::NullDesktop {
 public:
  std::string path;   // the open dialog's answer
  std::string error;  // the last run-time error report, if any

  void pump(bool wait) override {
    if (wait) throw WaitsForInput{};
  }
  rt::Text fileDialog(const rt::FileDialogRequest&) override { return path; }
  void errorReport(const rt::Text& caption, const rt::Text& text) override { error = caption + ": " + text; }
};

// The largest document the program opens: 8,388,351 bytes, 32,767 pages, of bytes
// that look random (every value, code page 932 pairs and bytes that are no character),
// written once per run into a temporary folder and removed at exit.
inline constexpr long LARGEST_FILE = 32767L * 256 - 1;
const std::string& largestFile();

// Starts the program on a fresh state with the desktop's path and runs it until page 1 is
// drawn. Returns false (with desktop.error set) when the program ended or reported an error.
bool startToFirstPage(rt::Runtime& runtime, BenchDesktop& desktop);

}  // namespace bench
