// bench/bench_window.h - the real main window, offscreen, over a document the benchmark
// chooses: a key, a page change and the paint they make, as the program does them.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "app/procedures.h"
#include "app/state.h"
#include "app/test_seam.h"
#include "runtime/qt/qtdesktop.h"

namespace bench {

// The window's short ways of painting on (1) or off (0, the plain ways they stand in
// for) while a benchmark runs.
struct Shortcuts {
  const qtd::PaintShortcuts saved = qtd::paintShortcuts;
  explicit Shortcuts(bool on) {
    if (!on) qtd::paintShortcuts = qtd::PaintShortcuts::none();
  }
  ~Shortcuts() { qtd::paintShortcuts = saved; }
};

// The device pixel ratios, in per cent, of the screens the benchmarks' offscreen platform
// has side by side (bench/main.cpp), the first one the screen windows open on.
inline constexpr int RATIOS[] = {100, 150, 200};

// The window is built once; each benchmark loads its document into it first, since the
// benchmarks without a window reset the editor state.
struct Window {
  qtd::QtDesktop desktop;
  rt::Runtime runtime{desktop, rt::PROGRAM};
  // On the screen of a device pixel ratio (per cent); ratio() says where it is.
  explicit Window(int percent = 100) {
    desktop.createForm(runtime);
    QWidget* window = desktop.textArea()->window();
    for (QScreen* screen : QGuiApplication::screens())
      if (screen->name() == QStringLiteral("ratio%1").arg(percent)) window->move(screen->geometry().topLeft() + QPoint(50, 50));
    QCoreApplication::processEvents();
  }
  qreal ratio() const { return desktop.textArea()->devicePixelRatioF(); }

  // The document on a page (the first unless told), drawn and painted.
  void load(const rt::Bytes& document, int page = 1) {
    RESETSTATE();
    MAIN_FORM = rt::mainWindow();
    PREV_BUTTON = rt::controlByName("BUTTON2");
    NEXT_BUTTON = rt::controlByName("BUTTON3");
    FILE_DATA = document;
    SAVED_DATA = FILE_DATA;
    FILE_SIZE = static_cast<int32_t>(FILE_DATA.size());
    PAGE_COUNT = static_cast<int16_t>(FILE_SIZE / 256 + 1);
    CURRENT_PAGE = static_cast<float>(page);
    HEADER_LINE = rt::cp932::encode("ﾃﾞ-ﾀの位置 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  0123456789ABCDEF");
    DRAWPAGE();
    desktop.pump(false);
  }
  // The key goes through the key queue and the key table, then the window paints.
  void press(uint8_t code) {
    runtime.postKey(code);
    KEY_TEXT = rt::inkey();
    KEY_CODE = static_cast<uint8_t>(KEY_TEXT[0]);
    KEYTABLE();
    QCoreApplication::processEvents();
  }
  // A click on a button: the key loop's event step and the redraw it asks for, then
  // the window paints what they made dirty.
  void click(const char* button) {
    desktop.button(rt::controlByName(button))->click();
    serveClick();
  }
  // A click as the mouse makes it: the press, which shows the button pressed, the
  // release, which shows it up again and queues the click, then as click() goes on.
  void pressAndRelease(const char* button) {
    QPushButton* b = desktop.button(rt::controlByName(button));
    const QPointF at(b->width() / 2.0, b->height() / 2.0);
    const QPointF global = b->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &press);
    QCoreApplication::processEvents();
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &release);
    QCoreApplication::processEvents();
    serveClick();
  }

 private:
  // The window then paints as the program's next pump has it: the events, then what
  // they posted.
  void serveClick() {
    REDRAW_REQUEST = 0;
    rt::doEvents();
    if (REDRAW_REQUEST != 0) DRAWPAGE();
    desktop.pump(false);
  }
};

// Never destroyed: its widgets must not outlive the QApplication that main() owns.
inline Window& window() {
  static Window* w = new Window;
  return *w;
}

}  // namespace bench
