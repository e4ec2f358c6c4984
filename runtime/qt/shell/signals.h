// runtime/qt/shell/signals.h - SIGTERM, SIGHUP and SIGINT as the main window's close request.
#pragma once

#include <memory>

class QSocketNotifier;

namespace rt {
class Runtime;
}

namespace qtd {

class MainWindow;

// While it lives, the signals that ask a program to end (kill's SIGTERM, a terminal
// closing, Ctrl+C in it) are the window's close request, as the close box makes it:
// unsaved edits bring the question, and the answer decides. The handler only writes a
// byte into a pipe; the message loop watches the other end, so the request is made by
// the event step and no program code ever runs inside the handler. A signal that was
// ignored when the program started (nohup, a background job) stays ignored; the signals'
// earlier handling comes back when the watch goes.
class CloseSignals {
 public:
  CloseSignals(MainWindow& window, rt::Runtime& rt);
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 private:
  void arrived();

  MainWindow& window_;
  rt::Runtime& rt_;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the signals' handling before the watch
};

}  // namespace qtd
