// tests/runtime/glyphcache_test.cpp - the text area painted from glyph pictures is, pixel for pixel, the area drawn glyph by glyph.
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/state.h"
#include "app/test_seam.h"
#include "runtime/core/cp932.h"
#include "runtime/qt/window/placeholder.h"
#include "tests/runtime/support.h"

namespace {

using rt::cp932::Glyph;
using support::bytes;

// ---- the reference: the text area as it was drawn before there were glyph pictures ----

// Every glyph drawn with its own drawText of a one-character string over the filled ground.
void referencePaint(QPainter& p, const rt::TextGrid& grid, const qtd::CellStyle& style, const QRect& dirty) {
  const int cw = style.cell.width(), ch = style.cell.height();
  const QRect area(QPoint(0, 0), style.areaSize());
  const QRect todo = dirty.intersected(area);
  if (todo.isEmpty()) return;
  p.fillRect(todo, style.background);

  p.save();
  p.setFont(style.font);
  p.setPen(style.foreground);
  const QFontMetrics fm(style.font);
  const int row0 = todo.top() / ch, row1 = std::min(rt::TEXT_ROWS - 1, todo.bottom() / ch);
  for (int row = row0; row <= row1; ++row) {
    const rt::Bytes bytes = grid.rowBytes(row);
    for (const rt::cp932::PlacedGlyph& g : rt::cp932::layoutRow(bytes)) {
      const int cells = g.glyph.kind == Glyph::WIDE ? 2 : 1;
      const QRect cell(g.col * cw, row * ch, cells * cw, ch);
      if (!cell.intersects(todo)) continue;
      switch (g.glyph.kind) {
        case Glyph::BLANK:
          break;
        case Glyph::PLACEHOLDER:
          qtd::paintPlaceholder(p, cell);  // the one drawing of the box; the test is of where it lands
          break;
        case Glyph::CHAR:
        case Glyph::WIDE: {
          const char32_t c = g.glyph.ch;
          const QString text = QString::fromUcs4(&c, 1);
          const bool clip = fm.horizontalAdvance(text) > cell.width();
          if (clip) {
            p.save();
            p.setClipRect(cell, Qt::IntersectClip);
          }
          p.drawText(QPoint(cell.left(), cell.top() + style.ascent), text);
          if (clip) p.restore();
          break;
        }
      }
    }
  }
  p.restore();
}

// ---- the grids ----

rt::TextGrid textGrid(const std::vector<std::pair<int, rt::Bytes>>& rows, int col = 0) {
  rt::TextGrid g;
  for (const auto& [row, bytes] : rows) {
    g.locate(col, row);
    g.write(bytes);
  }
  return g;
}

rt::Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  rt::Bytes b(n, '\0');
  for (char& c : b) c = static_cast<char>(gen() & 0xFF);
  return b;
}

// The page DRAWPAGE shows of a document, in the form's text grid.
rt::TextGrid page(support::Form& f, const rt::Bytes& data, int pageNumber) {
  RESETSTATE();
  MAIN_FORM = rt::mainWindow();
  PREV_BUTTON = rt::controlByName("BUTTON2");
  NEXT_BUTTON = rt::controlByName("BUTTON3");
  FILE_DATA = SAVED_DATA = data;
  FILE_SIZE = static_cast<int32_t>(data.size());
  PAGE_COUNT = static_cast<int16_t>(data.size() / 256 + 1);
  CURRENT_PAGE = static_cast<float>(pageNumber);
  HEADER_LINE = rt::cp932::encode("ﾃﾞ-ﾀの位置 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  0123456789ABCDEF");
  DRAWPAGE();
  return f.runtime.grid();
}

// Every valid pair, as many grids as it takes: rows of 39 pairs, every other row starting
// in an odd column behind a single byte.
std::vector<rt::TextGrid> everyPair() {
  std::vector<rt::Bytes> pairs;
  for (int lead = 0; lead < 256; ++lead)
    for (int trail = 0; trail < 256; ++trail)
      if (rt::cp932::pair(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)) != 0)
        pairs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
  std::vector<rt::TextGrid> grids;
  size_t next = 0;
  while (next < pairs.size()) {
    rt::TextGrid g;
    for (int row = 0; row < rt::TEXT_ROWS && next < pairs.size(); ++row) {
      rt::Bytes line = row % 2 ? "x" : "";
      for (int i = 0; i < 39 && next < pairs.size(); ++i) line += pairs[next++];
      g.locate(0, row);
      g.write(line);
    }
    grids.push_back(g);
  }
  return grids;
}

// Pairs of every kind beside their neighbours, and bytes that are no character at the
// ends of rows: a lead byte in the last column, a pair in the last two, a user-defined
// pair, a lead before a byte that is no trail, control bytes, 0x80, 0xA0, 0xFD to 0xFF.
rt::TextGrid pairKinds() {
  rt::TextGrid g = textGrid({
      {0, bytes({0x82, 0xA0, 0x82, 0xA2, 0x83, 0x41, 0x88, 0x9F, 0x98, 0x9F, 0xEA, 0xA4, 0x81, 0x40, 0x81, 0x5F,
                 0x87, 0x40, 0x87, 0x90, 0xED, 0x40, 0xEE, 0xFC, 0xFA, 0x40, 0xFC, 0x4B, 0xF0, 0x40, 0xF9, 0xFC})},
      {1, bytes({0x81, 0x7F, 0x81, 0x20, 0x9F, 0x00, 0xE0, 0x0D, 0x85, 0x40, 0xEB, 0x40, 0xA1, 0xB1, 0xDF, 0x5C,
                 0x7E, 0x7F, 0x80, 0xA0, 0xFD, 0xFE, 0xFF, 0x01, 0x1F})},
      {2, "gjpqy|_ WMQ@ Ag gA"},
  });
  for (int row = 3; row < rt::TEXT_ROWS; ++row) {
    const int b = (0x80 + row * 7) & 0xFF;
    g.locate(0, row);
    g.write(bytes({b, 'M'}));
    g.locate(78, row);
    g.write(row % 3 == 0 ? bytes({'W', 0x82}) : row % 3 == 1 ? bytes({0x88, 0x9F}) : bytes({0xF0, 0x40}));
  }
  return g;
}

struct GridCase {
  std::string name;
  rt::TextGrid grid;
};

std::vector<GridCase> gridCases(support::Form& f) {
  std::vector<GridCase> cases;
  const rt::Bytes random = randomBytes(4096, 1);
  cases.push_back({"random bytes, a full page", page(f, random, 1)});
  cases.push_back({"random bytes, a page further on", page(f, random, 9)});
  cases.push_back({"random bytes, the last page, part full", page(f, randomBytes(300, 2), 2)});
  cases.push_back({"a length of whole pages, its last page", page(f, randomBytes(512, 3), 3)});
  cases.push_back({"an empty file", page(f, "", 1)});
  rt::Bytes allValues;
  for (int v = 0; v < 256; ++v) allValues += static_cast<char>(v);
  cases.push_back({"every byte value in order", page(f, allValues, 1)});
  cases.push_back({"pair kinds and placeholders at row ends", pairKinds()});
  cases.push_back({"the empty page", rt::TextGrid()});
  rt::TextGrid dense;
  for (int row = 0; row < rt::TEXT_ROWS; ++row) {
    dense.locate(0, row);
    dense.write(randomBytes(rt::TEXT_COLUMNS, 100 + row));
  }
  cases.push_back({"random bytes in every cell", dense});
  int n = 0;
  for (const rt::TextGrid& g : everyPair()) cases.push_back({"every pair, part " + std::to_string(++n), g});
  return cases;
}

// ---- painting and comparing ----

// A target of the area's size at a ratio, holding what was there before the paint: a
// colour that is neither ground nor ink, so that a pixel left unpainted shows.
QImage target(const qtd::CellStyle& style, qreal ratio, QImage::Format format) {
  QImage image(style.areaSize() * ratio, format);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(0x40, 0xC0, 0x70));
  return image;
}

using Paint = std::function<void(QPainter&, const QRect&)>;

void paintInto(QImage& image, const Paint& paint, const std::vector<QRect>& dirty) {
  QPainter p(&image);
  for (const QRect& r : dirty) paint(p, r);
}

// Empty when the images agree, else where the first pixel differs.
std::string difference(const QImage& want, const QImage& got, const qtd::CellStyle& style, qreal ratio) {
  if (want.size() != got.size()) return "sizes differ";
  if (want == got) return "";
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if (want.pixel(x, y) != got.pixel(x, y)) {
        const int col = int(x / ratio / style.cell.width()), row = int(y / ratio / style.cell.height());
        char text[160];
        std::snprintf(text, sizeof text, "pixel %d,%d (cell %d, row %d): %08X drawn, %08X from pictures", x, y, col,
                      row, want.pixel(x, y), got.pixel(x, y));
        return text;
      }
  return "";
}

struct StyleCase {
  const char* name;
  qtd::CellStyle style;
};

qtd::CellStyle styleOf(const char* families, int pixels) {
  QFont font;
  font.setFamilies(QString::fromUtf8(families).split(u','));
  font.setPixelSize(pixels);
  return qtd::makeCellStyle(font, Qt::black, Qt::white);
}

// The window's style, and one whose font is narrower than the Japanese fallback: every
// pair and the wide letters are cut at their cells' edges.
std::vector<StyleCase> styleCases(support::Form& f) {
  std::vector<StyleCase> styles{{"the window font", f.area()->style()},
                                {"IPAGothic", styleOf("IPAGothic", 18)},
                                {"a narrow font with a wider fallback", styleOf("Nimbus Sans Narrow,VL Gothic", 18)}};
  const qtd::CellStyle& narrow = styles.back().style;
  EXPECT_TRUE(QFontInfo(narrow.font).family().startsWith("Nimbus Sans Narrow")) << "fonts-urw-base35 is installed";
  EXPECT_GT(QFontMetrics(narrow.font).horizontalAdvance(QString::fromUtf8("漢")), 2 * narrow.cell.width())
      << "the case shows glyphs wider than their cells";
  return styles;
}

// The picture's format, and the window's backing store under X11.
constexpr QImage::Format FORMATS[] = {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied};
// The whole ratios, and the fractional ones of desktops at 125 %, 150 % and 175 %, where
// cells start at two or four fractions of a device pixel.
constexpr qreal RATIOS[] = {1, 1.25, 1.5, 1.75, 2};

std::string ratioName(qreal ratio) { return QString::number(ratio).toStdString(); }

// A logical rectangle's device pixels as the window's backing store clips a repaint to
// them: each edge mapped and rounded.
QRect devicePixelsOf(const QRect& r, qreal ratio) {
  const QPoint from(qRound(r.left() * ratio), qRound(r.top() * ratio));
  const QPoint to(qRound((r.right() + 1) * ratio), qRound((r.bottom() + 1) * ratio));
  return QRect(from, to - QPoint(1, 1));
}

TEST(GlyphPictures, AWholePaintIsTheGlyphByGlyphDrawing) {
  support::Form f;
  const std::vector<GridCase> grids = gridCases(f);
  for (const StyleCase& s : styleCases(f))
    for (QImage::Format format : FORMATS)
      for (qreal ratio : RATIOS)
        for (const GridCase& g : grids) {
          const QRect all(QPoint(0, 0), s.style.areaSize());
          QImage want = target(s.style, ratio, format), got = want;
          paintInto(want, [&](QPainter& p, const QRect& r) { referencePaint(p, g.grid, s.style, r); }, {all});
          const std::size_t served = qtd::GlyphCacheTestSeam::paints(s.style);
          paintInto(got, [&](QPainter& p, const QRect& r) { qtd::paintGrid(p, g.grid, s.style, r); }, {all});
          EXPECT_EQ(difference(want, got, s.style, ratio), "")
              << s.name << ", ratio " << ratioName(ratio) << ", format " << format << ": " << g.name;
          // The pictures were what painted, not the drawing the reference does.
          EXPECT_GT(qtd::GlyphCacheTestSeam::paints(s.style), served)
              << s.name << ", ratio " << ratioName(ratio) << ", format " << format << ": " << g.name;
        }
  EXPECT_GT(qtd::GlyphCacheTestSeam::bytes(f.area()->style()), 0u);
}

struct Repaint {
  const char* name;
  std::vector<QRect> dirty;
};

// The text area showing `before` whole, then the dirty rectangles of `after` painted over
// it one by one, glyph by glyph and from the pictures: the same pixels, at every ratio in
// both formats. Clipped, the painter may paint only inside the rectangles, as the window's
// backing store has it, and every rectangle is painted from the pictures.
void expectRepaints(const qtd::CellStyle& style, const rt::TextGrid& before, const rt::TextGrid& after,
                    const std::vector<Repaint>& repaints, bool clipped) {
  for (qreal ratio : RATIOS)
    for (QImage::Format format : FORMATS)
      for (const Repaint& r : repaints) {
        QImage want = target(style, ratio, format);
        paintInto(want, [&](QPainter& p, const QRect& d) { referencePaint(p, before, style, d); },
                  {QRect(QPoint(0, 0), style.areaSize())});
        QImage got = want;
        QRegion clip;
        if (clipped)
          for (const QRect& d : r.dirty) clip += devicePixelsOf(d, ratio);
        const auto repaint = [&](QImage& image, const Paint& paint) {
          image.bits();  // its own pixels, and with them its own engine, before the clip is set there
          image.paintEngine()->setSystemClip(clip);
          paintInto(image, paint, r.dirty);
          image.paintEngine()->setSystemClip(QRegion());
        };
        repaint(want, [&](QPainter& p, const QRect& d) { referencePaint(p, after, style, d); });
        const std::size_t served = qtd::GlyphCacheTestSeam::paints(style);
        repaint(got, [&](QPainter& p, const QRect& d) { qtd::paintGrid(p, after, style, d); });
        const std::string what = "ratio " + ratioName(ratio) + ", format " + std::to_string(format) + ": " + r.name;
        EXPECT_EQ(difference(want, got, style, ratio), "") << what;
        if (clipped) {
          EXPECT_EQ(qtd::GlyphCacheTestSeam::paints(style), served + r.dirty.size()) << what;
        }
      }
}

// The window repaints what changed: the cells of a typed digit and their neighbours,
// the caret's strip, a rectangle the platform uncovered. Each lands on what the window
// showed before, and ink of the glyphs around it reaches in or out as it always did.
TEST(GlyphPictures, ARepaintOfPartOfTheAreaIsTheGlyphByGlyphDrawing) {
  support::Form f;
  const qtd::CellStyle& style = f.area()->style();
  const int cw = style.cell.width(), ch = style.cell.height();
  const rt::TextGrid before = page(f, randomBytes(4096, 7), 2);
  rt::TextGrid after = before;
  after.locate(10, 8);
  after.write("7");                           // a typed digit
  after.locate(66, 8);
  after.write(bytes({0x88, 0x9F}));           // a pair made in the character column
  after.locate(61, 9);
  after.write(bytes({0x82, ' ', 0x8C, 0x8F}));  // a lead byte alone; a kanji that reaches up
  const std::vector<Repaint> repaints = {
      {"the cells of a typed digit, one more on each side", {QRect(9 * cw, 8 * ch, 3 * cw, ch)}},
      {"two places in one row", {QRect(9 * cw, 8 * ch, 3 * cw, ch), QRect(65 * cw, 8 * ch, 4 * cw, ch)}},
      {"cells whose ink reaches the row above", {QRect(60 * cw, 9 * ch, 6 * cw, ch)}},
      {"the caret's strip", {QRect(10 * cw, 8 * ch, 2, ch)}},
      {"an uncovered rectangle off the grid", {QRect(13, 3 * ch, 400, 123)}},
      {"the whole area", {QRect(QPoint(0, 0), style.areaSize())}},
  };
  expectRepaints(style, before, after, repaints, false);
}

// The window's repaints, as the backing store makes them: the painter may paint only
// inside the dirty rectangles, each painted on its own. The glyphs partly inside them,
// the caret's cell under its strip among them, leave only their part inside.
TEST(GlyphPictures, ARepaintClippedToItsRectanglesIsTheGlyphByGlyphDrawing) {
  support::Form f;
  const qtd::CellStyle& style = f.area()->style();
  const int cw = style.cell.width(), ch = style.cell.height();
  const rt::TextGrid before = page(f, randomBytes(4096, 11), 3);
  rt::TextGrid after = before;
  after.locate(22, 6);
  after.write("C");
  after.locate(63, 6);
  after.write(bytes({0x88, 0x9F, 0x8C, 0x8F}));  // kanji that reach up into the row above
  const std::vector<Repaint> repaints = {
      {"the caret's strip on a digit", {QRect(22 * cw, 6 * ch, 2, ch)}},
      {"the caret's strip on the left half of a pair", {QRect(63 * cw, 6 * ch, 2, ch)}},
      {"the caret's strip on the right half of a pair", {QRect(64 * cw, 6 * ch, 2, ch)}},
      {"a strip beside the caret's, in the row above the kanji", {QRect(63 * cw + 3, 5 * ch, 2, ch)}},
      {"the caret leaving one cell for another", {QRect(22 * cw, 6 * ch, 2, ch), QRect(23 * cw, 6 * ch, 2, ch)}},
      {"two strips far apart", {QRect(22 * cw, 6 * ch, 2, ch), QRect(63 * cw, 6 * ch, 2, ch)}},
      {"the foot of the row above, then the caret's strip on a kanji that reaches up into it",
       {QRect(62 * cw, 6 * ch - 6, 4 * cw, 6), QRect(63 * cw, 6 * ch, 2, ch), QRect(64 * cw + 4, 6 * ch, 2, ch)}},
      {"half a row", {QRect(30 * cw + 4, 6 * ch + 5, 40 * cw, ch)}},
      {"the cells of a typed digit, one more on each side", {QRect(21 * cw, 6 * ch, 3 * cw, ch)}},
  };
  expectRepaints(style, before, after, repaints, true);
}

// A style's pictures are made anew when its font, the painter's ratio or the fraction of
// a device pixel the area starts at changes: the copies of a style share them, and one
// copy may be given another font. The window's text area lies below the menu bar, at 1.5
// (a 19-pixel bar) half a device pixel down.
TEST(GlyphPictures, FollowTheFontTheRatioAndTheShift) {
  support::Form f;
  const rt::TextGrid grid = pairKinds();
  const qtd::CellStyle window = f.area()->style();
  qtd::CellStyle other = window;  // the same pictures and cells, another font
  other.font = styleOf("IPAGothic", 18).font;
  const struct {
    const qtd::CellStyle& style;
    qreal ratio;
    int shift;  // logical pixels down from the target's top
  } paints[] = {{window, 1, 0},    {other, 1, 0},     {window, 1, 0},     {window, 2, 0},  {other, 2, 0},
                {window, 1.5, 0},  {window, 1.5, 19}, {window, 1.25, 19}, {other, 1.25, 19}, {window, 1.5, 0},
                {window, 1.75, 7}, {window, 1, 0}};
  for (const auto& c : paints) {
    const QRect all(QPoint(0, 0), c.style.areaSize());
    QImage want((c.style.areaSize() + QSize(0, c.shift)) * c.ratio, QImage::Format_RGB32);
    want.setDevicePixelRatio(c.ratio);
    want.fill(QColor(0x40, 0xC0, 0x70));
    QImage got = want;
    const auto shifted = [&](auto paint) {
      return [&, paint](QPainter& p, const QRect& r) {
        p.translate(0, c.shift);
        paint(p, r);
      };
    };
    paintInto(want, shifted([&](QPainter& p, const QRect& r) { referencePaint(p, grid, c.style, r); }), {all});
    const std::size_t served = qtd::GlyphCacheTestSeam::paints(c.style);
    paintInto(got, shifted([&](QPainter& p, const QRect& r) { qtd::paintGrid(p, grid, c.style, r); }), {all});
    const std::string what = QFontInfo(c.style.font).family().toStdString() + ", ratio " + ratioName(c.ratio) +
                             ", " + std::to_string(c.shift) + " pixels down";
    EXPECT_EQ(difference(want, got, c.style, c.ratio), "") << what;
    EXPECT_GT(qtd::GlyphCacheTestSeam::paints(c.style), served) << what;
  }
}

// Cells as large as a printer's at 1200 dots per inch get no pictures: they are drawn
// glyph by glyph, and the style keeps no memory for them.
TEST(GlyphPictures, HugeCellsAreDrawnGlyphByGlyph) {
  support::Form f;
  const qtd::CellStyle huge = styleOf("VL Gothic", 180);
  const rt::TextGrid grid = pairKinds();
  const QRect part(0, 0, 20 * huge.cell.width(), 3 * huge.cell.height());
  QImage want(part.size(), QImage::Format_RGB32), got = want;
  paintInto(want, [&](QPainter& p, const QRect& r) { referencePaint(p, grid, huge, r); }, {part});
  paintInto(got, [&](QPainter& p, const QRect& r) { qtd::paintGrid(p, grid, huge, r); }, {part});
  EXPECT_EQ(difference(want, got, huge, 1), "");
  EXPECT_EQ(qtd::GlyphCacheTestSeam::bytes(huge), 0u);
  EXPECT_EQ(qtd::GlyphCacheTestSeam::paints(huge), 0u);
}

}  // namespace
