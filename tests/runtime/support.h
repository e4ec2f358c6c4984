// tests/runtime/support.h - the Qt desktop offscreen: a small program to drive it, and helpers.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"

namespace support {

// The bytes of the given values, one a byte: grids with code page 932 pairs and controls.
inline rt::Bytes bytes(std::initializer_list<int> values) {
  rt::Bytes b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// What the small program's procedures were called with, in order: "BUTTON1_ON",
// "OPEN_ON", "MAINFORM_QUERYCLOSE 0", ...
extern std::vector<std::string> calls;
// The cancel value MAINFORM_QUERYCLOSE answers with.
extern int16_t closeCancel;

// A window like the real one (five buttons, a drop-down and a command on the bar) whose
// procedures only record their calls. BUTTON2_ON and SAVEF_ON are not defined.
extern const rt::Program SMALL_PROGRAM;

// The desktop with its main form built and shown, and the runtime over it.
struct Form {
  explicit Form(const rt::Program& program = SMALL_PROGRAM);
  ~Form();
  qtd::QtDesktop desktop;
  rt::Runtime runtime;
  qtd::MainWindow* window() const { return desktop.mainWindow(); }
  qtd::TextArea* area() const { return desktop.textArea(); }
  // Writes bytes at a cell, as the program does.
  void write(int col, int row, const rt::Bytes& bytes);
  // The queued key codes, oldest first; the queue is emptied.
  std::vector<int> takeKeys();
};

// Processes events until pred holds or the timeout passes; false on timeout.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// Answers modal dialogs from a timer: each step is called with the active modal widget
// until it returns true, then the next step takes over. A step that never succeeds
// has its dialog closed after the timeout, and done() stays false.
class ModalScript {
 public:
  using Step = std::function<bool(QWidget*)>;
  explicit ModalScript(std::vector<Step> steps, int timeoutMs = 10000);
  bool done() const { return next_ >= steps_.size(); }
  std::string failure() const { return failure_; }

 private:
  void tick();
  std::vector<Step> steps_;
  size_t next_ = 0;     // the step to try
  size_t current_ = 0;  // the step running at this moment, while running_ > 0
  int running_ = 0;     // steps running, one inside the other's dialog
  QTimer timer_;
  QElapsedTimer clock_;
  int timeoutMs_;
  std::string failure_;
};

// Whether any pixel inside r differs from the ground: ink.
bool inked(const QImage& image, const QRect& r, QRgb ground = 0xFFFFFFFF);

}  // namespace support
