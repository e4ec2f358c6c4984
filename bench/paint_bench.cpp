// bench/paint_bench.cpp - a paint of the whole 80 x 24 text area with the desktop's own
// render function, its first paint with a new style, and a page change in the real
// window, offscreen, beside an empty paint of the same size.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <fstream>
#include <iterator>

#include "app/procedures.h"
#include "app/state.h"
#include "bench/bench_desktop.h"
#include "bench/bench_window.h"
#include "runtime/qt/qtdesktop.h"

namespace {

qtd::CellStyle windowStyle() {
  QFont font = qtd::makeFont(rt::PROGRAM.form->font);
  font.setStyleHint(QFont::TypeWriter);
  return qtd::makeCellStyle(font, Qt::black, Qt::white);
}

// Page 1 of the largest file, as the window shows it: random bytes, so every kind of
// cell (characters, double-width pairs, placeholders, blanks) is painted, each time in
// the style styleFor gives. Returns the style of the last paint.
template <class StyleFor>
qtd::CellStyle paintFirstPage(benchmark::State& state, StyleFor styleFor) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  qtd::CellStyle style;
  if (!bench::startToFirstPage(runtime, desktop)) {
    state.SkipWithError(desktop.error.c_str());
    return style;
  }
  for (auto _ : state) {
    style = styleFor();
    QImage image = qtd::renderGrid(runtime.grid(), style);
    benchmark::DoNotOptimize(image.constBits());
  }
  return style;
}

// The window's style, whose glyph pictures are made at the first paint.
void BM_PaintTextArea(benchmark::State& state) {
  const qtd::CellStyle window = windowStyle();
  const qtd::CellStyle style = paintFirstPage(state, [&] { return window; });
  state.SetLabel(QStringLiteral("%1 x %2 px, cell %3 x %4")
                     .arg(style.areaSize().width())
                     .arg(style.areaSize().height())
                     .arg(style.cell.width())
                     .arg(style.cell.height())
                     .toStdString());
}
BENCHMARK(BM_PaintTextArea)->Unit(benchmark::kMicrosecond);

// Each time a new style, as after a change of font: every glyph of the page is
// rasterised into its picture, then the page is painted.
void BM_PaintTextAreaNewStyle(benchmark::State& state) {
  const qtd::CellStyle last = paintFirstPage(state, windowStyle);
  state.SetLabel(QStringLiteral("the style's pictures then take %1 KiB")
                     .arg(qtd::glyphCacheBytes(last) / 1024)
                     .toStdString());
}
BENCHMARK(BM_PaintTextAreaNewStyle)->Unit(benchmark::kMicrosecond);

// A page change as the window makes it: a click on the next-page button (on the last
// page, the first-page button), the event step, DRAWPAGE, and the paint of what it made
// dirty, over the pages of the largest file in turn. The first pages turned meet
// characters the font has not drawn yet; they are turned before the timing starts, so
// that the figure holds however many pages the run turns.
void BM_PageChange(benchmark::State& state) {
  std::ifstream in(bench::largestFile(), std::ios::binary);
  const rt::Bytes document{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bench::Window& w = bench::window();
  w.load(document);
  const auto turn = [&] { w.click(CURRENT_PAGE < PAGE_COUNT ? "BUTTON3" : "BUTTON1"); };
  for (int i = 0; i < 400; ++i) turn();
  for (auto _ : state) turn();
  state.SetLabel(QStringLiteral("%1 pages turned, the window's pictures take %2 KiB")
                     .arg(state.iterations())
                     .arg(qtd::glyphCacheBytes(w.desktop.textArea()->style()) / 1024)
                     .toStdString());
}
BENCHMARK(BM_PageChange)->Unit(benchmark::kMicrosecond);

// The floor of those paints: an image of the same size and format filled with the ground.
void BM_Baseline_EmptyPaint(benchmark::State& state) {
  const qtd::CellStyle style = windowStyle();
  for (auto _ : state) {
    QImage image(style.areaSize(), QImage::Format_RGB32);
    image.fill(style.background);
    QPainter p(&image);
    p.fillRect(image.rect(), style.background);
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_Baseline_EmptyPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
