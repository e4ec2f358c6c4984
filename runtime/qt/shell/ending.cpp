// runtime/qt/shell/ending.cpp - the desktop's ways to the program's end, each handed to the runtime's Ending (runtime/core/ending.h).
//
// How a close request or an end reaches the runtime from Qt:
//   the close box, Alt+F4, the system menu's "閉じる"  QWidget::close -> MainWindow::closeEvent
//                                                    -> Ending::closeRequest; granted, the window closes
//   SIGTERM, SIGHUP, SIGINT                          CloseSignals (signals.cpp): a self-pipe, then
//                                                    MainWindow::close, as the close box
//   the session's question (log-out, shut-down)      QGuiApplication::commitDataRequest
//                                                    -> QtDesktop::sessionQuestion -> Ending::sessionQuestion
//   the session's real end                           a Quit to the application -> SessionEnd
//                                                    -> Ending::sessionEnds
// Nothing here ends the program itself: once the end is decided, the runtime's next pump
// unwinds to Runtime::run (Ending::endIfRequested), so destructors run and files close. No
// program code runs inside these callbacks but MAINFORM_QUERYCLOSE, which the close
// request and the session's question run at once, as they must know its answer.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QSessionManager>

#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"
#include "runtime/qt/shell/signals.h"

namespace qtd {

namespace {

// The session's real end: once a log-out or shut-down has gone through, the session
// manager tells each program to die, which reaches the application as a Quit event.
// The program ends then, not when it answered the question: another program may still
// cancel the shut-down after that.
class SessionEnd : public QObject {
 public:
  explicit SessionEnd(rt::Runtime& rt) : rt_(rt) {}
  bool eventFilter(QObject* target, QEvent* e) override {
    if (target != qApp || e->type() != QEvent::Quit) return false;
    rt_.ending().sessionEnds();
    return true;  // the runtime ends the program when the pump returns
  }

 private:
  rt::Runtime& rt_;
};

}  // namespace

void MainWindow::closeEvent(QCloseEvent* e) {
  // A question that could not be asked keeps the window and the document; a close held
  // until the keys typed before it have been served keeps the window for now: the key
  // loop's event step asks it, and ends the program if it is granted. Once the end is
  // decided the window closes without a question.
  auto answer = rt::Ending::CloseAnswer::REFUSED;
  guarded("close", [&] { answer = rt_.ending().closeRequest(); });
  if (answer == rt::Ending::CloseAnswer::GRANTED)
    e->accept();
  else
    e->ignore();
}

void QtDesktop::watchEnding() {
  // The close question of the session's end (log-out, shut-down), and the end itself.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, window_.get(), [this](QSessionManager& m) {
    guarded("session end", [&] {
      // Asking may wait for the session manager's leave to interact; keys that arrive
      // meanwhile are seen by the question's check.
      const bool interaction = m.allowsInteraction();
      if (sessionQuestion(interaction) != 0) m.cancel();
      m.release();
    });
  });
  sessionEnd_ = std::make_unique<SessionEnd>(*rt_);
  qApp->installEventFilter(sessionEnd_.get());
  // From here on kill, a closed terminal and Ctrl+C ask to close, as the close box does.
  closeSignals_.reset();
  closeSignals_ = std::make_unique<CloseSignals>(*window_, *rt_);
}

int QtDesktop::sessionQuestion(bool interactionAllowed) {
  // While the hard copy runs the window, and every box it would own, is disabled: a
  // question could not be answered, so it is put as without the session's leave.
  const bool canAsk = interactionAllowed && window_ && window_->isEnabled();
  return rt_ ? rt_->ending().sessionQuestion(canAsk) : 0;
}

}  // namespace qtd
