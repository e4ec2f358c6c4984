// runtime/qt/shell/signals.cpp - SIGTERM, SIGHUP and SIGINT through a self-pipe into the message loop, as a close request.
#include "runtime/qt/shell/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

namespace {

constexpr std::array<int, 3> CLOSE_SIGNALS{SIGTERM, SIGHUP, SIGINT};

// The pipe from the handler to the message loop. Made once and never closed, so that a
// handler still running on another thread as a watch goes never writes into a number
// that has meanwhile been given to another file. Neither end blocks, and neither is
// handed to the programs the runtime starts.
struct SelfPipe {
  int readEnd = -1;
  int writeEnd = -1;
};

const SelfPipe& selfPipe() {
  static const SelfPipe pipe = [] {
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC | O_NONBLOCK) != 0) return SelfPipe{};
    return SelfPipe{fd[0], fd[1]};
  }();
  return pipe;
}

// Where the handler writes: the pipe's write end while a watch lives, else nowhere.
volatile sig_atomic_t g_writeEnd = -1;

// Async-signal-safe: one write, errno as the interrupted code had it.
void onCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe holds requests already: the one question answers them all.
  [[maybe_unused]] const ssize_t n = ::write(g_writeEnd, &byte, 1);
  errno = saved;
}

// Empties the pipe; whether anything was in it.
bool drain(int fd) {
  bool any = false;
  char buf[64];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);) any = any || n > 0;
  return any;
}

bool ignored(const struct sigaction& sa) { return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN; }

}  // namespace

struct CloseSignals::Saved {
  std::array<struct sigaction, CLOSE_SIGNALS.size()> old{};
  std::array<bool, CLOSE_SIGNALS.size()> caught{};  // the handler is ours: restore old
};

CloseSignals::CloseSignals(MainWindow& window, rt::Runtime& rt)
    : window_(window), rt_(rt), saved_(std::make_unique<Saved>()) {
  const SelfPipe& pipe = selfPipe();
  if (pipe.readEnd < 0) {
    reportEscaped("close signals", "no pipe: a termination signal ends the program at once");
    return;
  }
  drain(pipe.readEnd);  // a byte an earlier watch left is no request to this one
  notifier_ = std::make_unique<QSocketNotifier>(pipe.readEnd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { guarded("close signal", [&] { arrived(); }); });
  g_writeEnd = pipe.writeEnd;

  struct sigaction sa{};
  sa.sa_handler = onCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the calls it interrupts (a save's writes, a lock's wait) go on
  for (size_t i = 0; i < CLOSE_SIGNALS.size(); ++i) {
    struct sigaction& old = saved_->old[i];
    // Ignored from the start (nohup, a job started in the background): left so, as asked.
    if (::sigaction(CLOSE_SIGNALS[i], nullptr, &old) != 0 || ignored(old)) continue;
    saved_->caught[i] = ::sigaction(CLOSE_SIGNALS[i], &sa, nullptr) == 0;
  }
}

CloseSignals::~CloseSignals() {
  for (size_t i = 0; i < CLOSE_SIGNALS.size(); ++i)
    if (saved_->caught[i]) ::sigaction(CLOSE_SIGNALS[i], &saved_->old[i], nullptr);
  g_writeEnd = -1;
}

void CloseSignals::arrived() {
  if (!drain(selfPipe().readEnd)) return;
  // Keys typed before the signal may still be on their way from the window system (in
  // the connection, or read but not yet delivered), while the pipe's byte came first: a
  // question asked now would not see them, and their edit would end unasked. One round
  // trip to the window system takes in every event it sent before its answer, so those
  // keys reach the key queue first, and the close waits for them as for any key typed
  // before it.
  QGuiApplication::sync();
  // The close request, as the close box makes it. The runtime asks at once, or holds it
  // while keys typed before it wait or a command runs (a save, the hard copy, a command's
  // dialog) and asks when they are done; one already being asked answers this one too.
  window_.close();
  if (!rt_.ending().endRequested()) return;
  // Granted while a dialog shows: one put up before there was a document to ask about
  // (the first open dialog, the report of a failed start). It goes as if cancelled, so
  // that the program ends now instead of once the user has answered it.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
}

}  // namespace qtd
