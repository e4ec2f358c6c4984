// bench/paint_bench.cpp - a paint of the whole 80 x 24 text area with the desktop's own
// render function, its first paint with a new style, and a page change in the real
// window, offscreen, beside an empty paint of the same size and the plain way of painting.
#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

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
  const bench::Shortcuts shortcuts(state.range(0) != 0);
  const qtd::CellStyle window = windowStyle();
  const qtd::CellStyle style = paintFirstPage(state, [&] { return window; });
  state.SetLabel(QStringLiteral("%1 x %2 px, cell %3 x %4")
                     .arg(style.areaSize().width())
                     .arg(style.areaSize().height())
                     .arg(style.cell.width())
                     .arg(style.cell.height())
                     .toStdString());
}
BENCHMARK(BM_PaintTextArea)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Each time a new style, as after a change of font: every glyph of the page is
// rasterised into its picture, then the page is painted.
void BM_PaintTextAreaNewStyle(benchmark::State& state) {
  const bench::Shortcuts shortcuts(state.range(0) != 0);
  const qtd::CellStyle last = paintFirstPage(state, windowStyle);
  state.SetLabel(QStringLiteral("the style's pictures then take %1 KiB")
                     .arg(qtd::GlyphCacheTestSeam::bytes(last) / 1024)
                     .toStdString());
}
BENCHMARK(BM_PaintTextAreaNewStyle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Qt's fonts forgotten, as in a program just started: a font added and removed again
// makes Qt drop its font engines, and with them every glyph they loaded and rasterised.
// False where no font file was found to add.
bool forgetFonts() {
  static const QString file = [] {
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    dirs << "/usr/share/fonts";
    for (const QString& dir : dirs) {
      QDirIterator it(dir, {"*.ttf", "*.otf"}, QDir::Files, QDirIterator::Subdirectories);
      if (it.hasNext()) return it.next();
    }
    return QString();
  }();
  const int id = file.isEmpty() ? -1 : QFontDatabase::addApplicationFont(file);
  return id >= 0 && QFontDatabase::removeApplicationFont(id);
}

// The largest file's bytes, read once.
const rt::Bytes& largestDocument() {
  static const rt::Bytes document = [] {
    std::ifstream in(bench::largestFile(), std::ios::binary);
    return rt::Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  return document;
}

// A page change as the user makes it: the press on the next-page button, which shows it
// pressed, the release, which shows it up and queues the click, the event step,
// DRAWPAGE, and the paint of what it made dirty. Each run builds a new window, so its
// glyph pictures are all still to be made, and turns pages no run has shown before.
// With the window's short ways (first argument 1) and without them, the plain ways they
// stand in for (0). Second argument 1: Qt's fonts forgotten first, as in a program just
// started, so that every new character's glyph is also loaded and rasterised by
// FreeType for the first time; 0: a window turned the same pages just before, so Qt
// knows the glyphs and the figure is the window's own work. Third: the window's device
// pixel ratio in per cent, its screen's (100, 150 as a desktop at 150 % has it, 200).
constexpr int FIRST_VISITS = 200;
void BM_PageChange(benchmark::State& state) {
  const bench::Shortcuts shortcuts(state.range(0) != 0);
  const bool forget = state.range(1) != 0;
  const int percent = static_cast<int>(state.range(2));
  static int nextPage = 1;  // pages shown by runs before this one lie below
  if (nextPage + FIRST_VISITS > PAGE_COUNT) nextPage = 1;
  const int first = nextPage;
  bool cold = false;
  if (forget) {
    cold = forgetFonts();
  } else {
    bench::Window before(percent);  // turns the pages once, untimed, then goes with its pictures
    before.load(largestDocument(), first);
    for (int i = 0; i < FIRST_VISITS; ++i) before.pressAndRelease("BUTTON3");
  }
  bench::Window w(percent);
  if (qRound(w.ratio() * 100) != percent) {
    state.SkipWithError("the window is not on a screen of that ratio");
    return;
  }
  w.load(largestDocument(), first);
  for (auto _ : state) w.pressAndRelease("BUTTON3");
  nextPage = static_cast<int>(CURRENT_PAGE) + 1;
  state.SetLabel(QStringLiteral("%1, ratio %2, %3 pages seen first, fonts %4, the pictures then take %5 KiB")
                     .arg(state.range(0) ? "short ways" : "plain ways")
                     .arg(w.ratio())
                     .arg(state.iterations())
                     .arg(cold ? "forgotten first" : forget ? "kept (none to add)" : "knowing the glyphs")
                     .arg(qtd::GlyphCacheTestSeam::bytes(w.desktop.textArea()->style()) / 1024)
                     .toStdString());
}
BENCHMARK(BM_PageChange)
    ->ArgsProduct({{1, 0}, {1, 0}, {std::begin(bench::RATIOS), std::end(bench::RATIOS)}})
    ->Iterations(FIRST_VISITS)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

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
