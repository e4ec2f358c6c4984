// bench/edit_bench.cpp - a typed digit from the key to its two cells painted in the real window
// (offscreen), a cursor move and a blink of the caret, beside an empty paint of one cell in
// the same window.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include "bench/bench_window.h"
#include "runtime/qt/qtdesktop.h"

namespace {

// A key from the first digit of the page: '5' is a typed digit (two cells written), 28 a
// cursor move (nothing written, the caret moves).
void BM_Key(benchmark::State& state) {
  bench::Window& w = bench::window();
  w.load(rt::Bytes(4096, 'A'));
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

// A blink of the caret on a digit of the page: its strip repainted with the glyph under
// it, shown and hidden in turn. With the window's short ways (1) and without (0).
void BM_CaretBlink(benchmark::State& state) {
  const bench::Shortcuts shortcuts(state.range(0) != 0);
  bench::Window& w = bench::window();
  w.load(rt::Bytes(4096, 'A'));
  qtd::TextArea* area = w.desktop.textArea();
  w.desktop.mainWindow()->activateWindow();  // other benchmarks' windows may have been active
  QCoreApplication::processEvents();
  area->setFocus();
  // The focus may come with the window's activation a little later, and the caret may be
  // in its hidden phase: it shows within a blink.
  QElapsedTimer waited;
  waited.start();
  while (!area->testSeam().caretShown() && waited.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!area->hasFocus()) area->setFocus();
  }
  if (!area->testSeam().caretShown()) state.SkipWithError("the caret does not show");
  const std::size_t paints = qtd::GlyphCacheTestSeam::paints(area->style());
  for (auto _ : state) {
    area->blink();
    QCoreApplication::processEvents();
  }
  const std::size_t made = qtd::GlyphCacheTestSeam::paints(area->style()) - paints;
  if (made < static_cast<std::size_t>(state.iterations())) state.SkipWithError("a blink painted nothing");
  state.SetLabel(state.range(0) ? "short ways" : "plain ways");
}
BENCHMARK(BM_CaretBlink)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The floor: one cell of the same window marked dirty and painted, nothing else.
void BM_Baseline_EmptyCellPaint(benchmark::State& state) {
  bench::Window& w = bench::window();
  w.load(rt::Bytes(4096, 'A'));
  const QSize cell = w.desktop.testSeam().cellSize();
  for (auto _ : state) {
    w.desktop.textArea()->update(QRect(QPoint(10 * cell.width(), 4 * cell.height()), cell));
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_Baseline_EmptyCellPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
