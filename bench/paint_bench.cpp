// bench/paint_bench.cpp - a paint of the whole 80 x 24 text area with the desktop's own
// render function, offscreen, beside an empty paint of the same size.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/procedures.h"
#include "app/state.h"
#include "bench/bench_desktop.h"
#include "runtime/qt/qtdesktop.h"

namespace {

qtd::CellStyle windowStyle() {
  QFont font = qtd::makeFont(rt::PROGRAM.form->font);
  font.setStyleHint(QFont::TypeWriter);
  return qtd::makeCellStyle(font, Qt::black, Qt::white);
}

// Page 1 of the largest file, as the window shows it: random bytes, so every kind of
// cell (characters, double-width pairs, placeholders, blanks) is painted.
void BM_PaintTextArea(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) {
    state.SkipWithError(desktop.error.c_str());
    return;
  }
  const qtd::CellStyle style = windowStyle();
  for (auto _ : state) {
    QImage image = qtd::renderGrid(runtime.grid(), style);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(QStringLiteral("%1 x %2 px, cell %3 x %4")
                     .arg(style.areaSize().width())
                     .arg(style.areaSize().height())
                     .arg(style.cell.width())
                     .arg(style.cell.height())
                     .toStdString());
}
BENCHMARK(BM_PaintTextArea)->Unit(benchmark::kMicrosecond);

// The floor of that paint: an image of the same size and format filled with the ground.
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
