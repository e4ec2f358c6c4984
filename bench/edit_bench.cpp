// bench/edit_bench.cpp - a typed digit from the key to its two cells painted in the real window
// (offscreen), and a cursor move, beside an empty paint of one cell in the same window.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/procedures.h"
#include "app/state.h"
#include "runtime/qt/qtdesktop.h"

namespace {

// The real window over a 4 KiB document on page 1; built once, reused by each benchmark.
struct Window {
  qtd::QtDesktop desktop;
  rt::Runtime runtime{desktop, rt::PROGRAM};
  Window() {
    desktop.createForm(runtime);
    RESETSTATE();
    MAIN_FORM = rt::mainWindow();
    PREV_BUTTON = rt::controlByName(MAIN_FORM, "BUTTON2");
    NEXT_BUTTON = rt::controlByName(MAIN_FORM, "BUTTON3");
    FILE_DATA.assign(4096, 'A');
    SAVED_DATA = FILE_DATA;
    FILE_SIZE = 4096;
    PAGE_COUNT = 17;
    CURRENT_PAGE = 1;
    HEADER_LINE.assign(75, '-');
    DRAWPAGE();
    QCoreApplication::processEvents();
  }
  // The key goes through the key queue and the key table, then the window paints.
  void press(uint8_t code) {
    runtime.postKey(code);
    KEY_TEXT = rt::inkey();
    KEY_CODE = static_cast<uint8_t>(KEY_TEXT[0]);
    KEYTABLE();
    QCoreApplication::processEvents();
  }
};

// Never destroyed: its widgets must not outlive the QApplication that main() owns.
Window& window() {
  static Window* w = new Window;
  return *w;
}

// A key from the first digit of the page: '5' is a typed digit (two cells written), 28 a
// cursor move (nothing written, the caret moves).
void BM_Key(benchmark::State& state) {
  Window& w = window();
  const auto code = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    CURSOR_X = 0;
    CURSOR_Y = 0;
    CURSOR_POS = PAGE_START;
    w.press(code);
  }
  state.SetLabel(code == '5' ? "typed digit" : "cursor move");
}
BENCHMARK(BM_Key)->Arg('5')->Arg(28)->Unit(benchmark::kMicrosecond);

// The floor: one cell of the same window marked dirty and painted, nothing else.
void BM_Baseline_EmptyCellPaint(benchmark::State& state) {
  Window& w = window();
  const QSize cell = w.desktop.cellSize();
  for (auto _ : state) {
    w.desktop.textArea()->update(QRect(QPoint(10 * cell.width(), 4 * cell.height()), cell));
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_Baseline_EmptyCellPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
