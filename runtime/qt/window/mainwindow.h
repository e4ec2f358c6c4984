// runtime/qt/window/mainwindow.h - the main window MAINFORM and its text area, the client area that shows the grid and takes keys and mouse presses.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include <array>
#include <bitset>
#include <cstdint>

#include "runtime/core/types.h"
#include "runtime/qt/window/paint.h"

class QMenu;

namespace rt {
class Runtime;
}  // namespace rt

namespace qtd {

// The client area of the main window: the text grid, the caret, keys and mouse presses.
// The page buttons are its children.
class TextArea : public QWidget {
  Q_OBJECT
 public:
  TextArea(rt::Runtime& rt, const CellStyle& style, QWidget* parent);

  const CellStyle& style() const { return style_; }
  rt::Runtime& runtime() const { return rt_; }
  void cellsChanged(int row, int col0, int col1);
  void caretChanged();
  // How long the caret blinks after it last moved or input arrived; then it stays shown.
  static inline int blinkMs = 10000;
  QRect caretRect() const;
  // One step of the blink timer: the caret's phase turns and its strip is repainted.
  void blink();

  QSize sizeHint() const override { return style_.areaSize(); }

  // The test seam: what only the tests and the benchmarks ask of the text area.
  class TestSeam {
   public:
    explicit TestSeam(const TextArea& a) : a_(a) {}
    // The caret as it is drawn at this moment (blink phase included).
    bool caretShown() const { return a_.caretOn_ && a_.caretPhase_; }
    bool blinking() const { return a_.blinkTimer_.isActive(); }

   private:
    const TextArea& a_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 signals:
  void systemMenuRequested(const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void updateCaret();
  void startBlinking();
  void repaintRewrittenRows();
  void updateCaretStrip(const QRect& strip);

  rt::Runtime& rt_;
  CellStyle style_;
  QTimer blinkTimer_;
  bool caretOn_ = false;     // the caret should show: focus and the grid's caret visible
  bool caretPhase_ = true;   // the blink phase: drawn or not
  int blinksLeft_ = 0;       // phases to go before the caret settles, shown, and stops blinking
  QRect drawnCaret_;         // where the caret was last drawn

  // Rows the program wrote whole (a clear, then the rows printed again, as a page is
  // drawn), waiting to be compared with the bytes they show before any is repainted.
  std::bitset<rt::TEXT_ROWS> rewritten_;
  bool comparing_ = false;  // the comparison is queued
  // The bytes each row's pixels show, or will once the repaints asked for are done.
  std::array<std::array<uint8_t, rt::TEXT_COLUMNS>, rt::TEXT_ROWS> shown_{};
  std::bitset<rt::TEXT_ROWS> shownKnown_;
};

// The top-level window MAINFORM: menu bar, text area, its own system menu, close request.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(rt::Runtime& rt);

  QMenu* systemMenu() const { return systemMenu_; }
  void popupSystemMenu(const QPoint& globalPos);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildSystemMenu();

  rt::Runtime& rt_;
  QMenu* systemMenu_ = nullptr;
};

}  // namespace qtd
