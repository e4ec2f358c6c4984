// runtime/qt/guarded.h - the wall at every Qt callback: no C++ exception crosses into Qt.
#pragma once

#include <exception>

namespace qtd {

// Reports an exception that a Qt callback stopped on its way into Qt.
void reportEscaped(const char* where, const char* what) noexcept;

// Runs f, the body of a Qt callback: no C++ exception may cross into Qt, so one that
// gets this far is reported and goes no further.
template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    reportEscaped(where, e.what());
  } catch (...) {
    reportEscaped(where, "unknown exception");
  }
}

}  // namespace qtd
