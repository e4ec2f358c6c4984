// runtime/qt/window/paint.cpp - draws the text grid from pictures of its glyphs, each rasterised once: the window, the copy as a picture, the hard copy.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/core/cp932.h"
#include "runtime/core/formdef.h"
#include "runtime/qt/window/paint.h"
#include "runtime/qt/window/placeholder.h"

namespace qtd {

using rt::cp932::Glyph;

PaintShortcuts paintShortcuts;

void paintPlaceholder(QPainter& p, const QRect& cell) {
  const int mx = std::max(1, cell.width() / 5);
  const int my = std::max(2, cell.height() / 4);
  const QRect box = cell.adjusted(mx, my, -mx - 1, -my - 1);
  p.save();
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.setBrush(Qt::NoBrush);
  p.drawRect(box);
  p.restore();
}

QFont makeFont(const rt::FontDef& def) {
  QStringList families;
  for (const QString& f : QString::fromUtf8(def.families).split(u',', Qt::SkipEmptyParts))
    if (!f.trimmed().isEmpty()) families << f.trimmed();
  QFont font;
  if (!families.isEmpty()) font.setFamilies(families);
  if (def.pixelHeight > 0)
    font.setPixelSize(def.pixelHeight);
  else if (def.points > 0)
    font.setPointSize(def.points);
  return font;
}

CellStyle makeCellStyle(const QFont& font, QColor foreground, QColor background) {
  CellStyle s;
  s.font = font;
  QFontMetrics fm(font);
  s.cell = QSize(std::max(1, fm.horizontalAdvance(QStringLiteral("a"))), std::max(1, fm.height()));
  s.ascent = fm.ascent();
  s.foreground = foreground;
  s.background = background;
  return s;
}

namespace {

int cellsOf(const Glyph& g) { return g.kind == Glyph::WIDE ? 2 : 1; }

// Copies lines of n pixels each, from one line to the next by the strides (0: the same
// line again, as the ground is).
using CopyLines = void (*)(QRgb* to, qsizetype toStride, const QRgb* from, qsizetype fromStride, int lines);
template <int N>
void copyLinesOf(QRgb* to, qsizetype toStride, const QRgb* from, qsizetype fromStride, int lines) {
  for (; lines > 0; --lines, to += toStride, from += fromStride) std::memcpy(to, from, N * sizeof(QRgb));
}
template <int... N>
constexpr std::array<CopyLines, sizeof...(N)> copiersOf(std::integer_sequence<int, N...>) {
  return {&copyLinesOf<N>...};
}
// Lines as narrow as cells and pairs of cells at the usual ratios are copied with their
// width known to the compiler, each a few moves; wider ones, runs of ground, by a call.
constexpr int FIXED_WIDTHS = 80;
constexpr std::array<CopyLines, FIXED_WIDTHS> COPIERS = copiersOf(std::make_integer_sequence<int, FIXED_WIDTHS>());
inline void copyLines(QRgb* to, qsizetype toStride, const QRgb* from, qsizetype fromStride, int n, int lines) {
  if (n < FIXED_WIDTHS) {
    COPIERS[std::size_t(n)](to, toStride, from, fromStride, lines);
    return;
  }
  for (; lines > 0; --lines, to += toStride, from += fromStride) std::memcpy(to, from, std::size_t(n) * sizeof(QRgb));
}

// Whether a character is cut at its cell's edge: a glyph from a fallback font may be
// wider than its cells, and is cut so that the grid holds and no neighbour is overdrawn.
bool cutAtCell(const QFontMetrics& fm, const Glyph& g, const QRect& cell) {
  if (g.kind != Glyph::CHAR && g.kind != Glyph::WIDE) return false;
  return fm.horizontalAdvance(QString::fromUcs4(&g.ch, 1)) > cell.width();
}

// One glyph drawn at its cell(s): the character from the baseline at the cell's left
// edge, cut at the cell's edge if told, or the placeholder box; a blank draws nothing.
// The painter holds the window font and the text colour.
void drawGlyph(QPainter& p, int ascent, const Glyph& g, const QRect& cell, bool cut) {
  switch (g.kind) {
    case Glyph::BLANK:  // nothing but ground
      break;
    case Glyph::PLACEHOLDER:
      paintPlaceholder(p, cell);
      break;
    case Glyph::CHAR:
    case Glyph::WIDE:
      if (cut) {
        p.save();
        p.setClipRect(cell, Qt::IntersectClip);
      }
      p.drawText(QPoint(cell.left(), cell.top() + ascent), QString::fromUcs4(&g.ch, 1));
      if (cut) p.restore();
      break;
  }
}

// Calls f(glyph, cell, byte) for each glyph whose cell(s) meet todo, in the order they
// are drawn: row by row, left to right. byte is the row's byte in the glyph's first cell.
template <class F>
void forEachGlyph(const rt::TextGrid& grid, QSize cellSize, const QRect& todo, F&& f) {
  const int cw = cellSize.width(), ch = cellSize.height();
  const int row0 = todo.top() / ch, row1 = std::min(rt::TEXT_ROWS - 1, todo.bottom() / ch);
  const int col0 = todo.left() / cw, col1 = todo.right() / cw;
  for (int row = row0; row <= row1; ++row) {
    const std::string_view bytes = grid.rowView(row);
    // The row laid out up to the byte after todo's last column: a glyph there is judged
    // with the byte it may pair with, and what lies beyond meets nothing of todo.
    const auto upTo = std::min(bytes.size(), static_cast<std::size_t>(col1) + 2);
    for (const rt::cp932::PlacedGlyph& g : rt::cp932::layoutRow(bytes.substr(0, upTo))) {
      if (g.col > col1 || g.col + cellsOf(g.glyph) <= col0) continue;
      f(g.glyph, QRect(g.col * cw, row * ch, cellsOf(g.glyph) * cw, ch), static_cast<uint8_t>(bytes[g.col]));
    }
  }
}

// The drawing without pictures, glyph by glyph onto the ground: for painters that the
// pictures cannot stand in for (a rotated painter, one whose scale differs across and
// down or is no whole 64th, a ratio whose cells fall at too many fractions of a device
// pixel, cells too large for pictures).
void drawGlyphs(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& todo) {
  p.fillRect(todo, style.background);
  p.save();
  p.setFont(style.font);
  p.setPen(style.foreground);
  const QFontMetrics fm(style.font);
  forEachGlyph(grid, style.cell, todo,
               [&](const Glyph& g, const QRect& cell, uint8_t) {
                 drawGlyph(p, style.ascent, g, cell, cutAtCell(fm, g, cell));
               });
  p.restore();
}

}  // namespace

// Where a raster painter writes into a 32-bit image of its own: the image, the mapping
// of logical pixels onto its pixels (a scale alike in both directions, of at least 1,
// and a shift), and where the painter may paint (nothing: anywhere in the image). No
// image where the painter is another, has a clip of its own, opacity, a composition
// mode, or a rotation.
struct RasterTarget {
  QImage* image = nullptr;
  qreal ratio = 0, dx = 0, dy = 0;
  QRegion clip;
};

RasterTarget rasterTarget(const QPainter& p) {
  const QPaintEngine* engine = p.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return {};
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return {};
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return {};
  if (!image->isDetached()) return {};  // the painter writes to pixels of its own
  if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver || p.hasClipping()) return {};
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m22() != t.m11() || t.m11() < 1) return {};
  return {image, t.m11(), t.dx(), t.dy(), engine->systemClip()};
}

// The pictures of the glyphs one style has drawn, at one device pixel ratio, and the
// paint that copies them into place.
//
// A glyph drawn onto the one-colour ground leaves the same pixels wherever its cell lies
// at the same fraction of a device pixel, so it is rasterised once for each such phase,
// with the same painter settings as the target, and then copied. At a whole ratio every
// cell starts on a whole device pixel, one phase; at 1.5 a 9-pixel cell is 13.5 device
// pixels wide and every other column starts half a pixel in, two phases; at 1.25 and
// 1.75 four columns' and two rows' phases, eight. A cell's device pixels are its edges
// mapped and rounded as the raster engine rounds a filled rectangle's, so the cells of a
// row share out its pixels, some a pixel wider than others. Ink is not always inside its
// cell: at 18 pixels a fifth of VL Gothic's glyphs reach up to 3 pixels into the row
// above, and some 1 pixel into the next cell. Such ink is kept beside the picture, pixel
// by pixel, and copied too; where it meets the ink of another glyph the two would blend,
// so those glyphs are drawn by the painter over each other in their order, as the plain
// drawing does. The result is the plain drawing's, pixel for pixel.
//
// A new picture costs one glyph raster: the character's glyph is looked up once in the
// font its text would be drawn in and rasterised as a glyph run, with no text laid out.
// The ground is written only where no picture covers it, and a glyph that a clipped
// repaint (the caret's strip) cuts is copied from its picture, cut alike.
class GlyphCache {
 public:
  // Paints the glyphs that meet todo, which lies inside the text area, from their
  // pictures; false, with nothing painted, where pictures cannot stand in for drawing.
  bool paint(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& todo);
  std::size_t bytes() const;

 private:
  // More double-width pictures than this, over all phases, are dropped, all at once, when
  // the next paint starts: a page shows at most 128, so some pages' worth stay and memory
  // stays bounded.
  static constexpr std::size_t PAIR_LIMIT = 512;
  // The most the pictures may take, with every single and PAIR_LIMIT pairs at 4 bytes a
  // pixel: a window at ratio 4 qualifies, one at ratio 5 does not, nor would cells at a
  // printer's 1200 dots per inch (90 x 180 dots).
  static constexpr qint64 MAX_PICTURE_BYTES = 16 << 20;
  // The most phases the pictures are made for; a ratio whose cells fall at more fractions
  // of a device pixel is drawn glyph by glyph.
  static constexpr std::size_t MAX_PHASES = 16;
  // The most glyphs rasterised on one strip: a new page's 200 or so take several batches
  // on a strip of some 50 KiB at ratio 1, not one of half a MiB at the top of the memory
  // the page's first paint takes.
  static constexpr std::size_t STRIP_GLYPHS = 16;

  struct Spill {
    QPoint at;  // device pixels from the cell's top-left corner
    QRgb rgb;
  };
  struct Picture {
    bool made = false;
    bool wild = false;         // its ink reaches past where it was looked for: never copied
    bool cut = false;          // cut at its cell's edge, having ink beyond it
    QImage cell;               // the glyph's cell(s) as it leaves them, in device pixels
    const QRgb* bits = nullptr;  // cell's pixels, and pixels from one of its lines to the next
    qsizetype stride = 0;
    QSize size;                  // cell's size
    std::vector<Spill> spill;  // its ink outside them
    QRect reach;               // device pixels from the cell's corner: the cell and all ink
  };
  // The pictures of the cells that start at one fraction of a device pixel.
  struct Phase {
    int fx = 0, fy = 0;  // the fraction across and down, in 64ths of a device pixel
    std::array<Picture, 256> singles;  // by byte
    Picture placeholder;               // every byte that is no character looks alike
  };
  struct Missing {
    Picture* picture;
    Glyph glyph;
    const Phase* phase;
  };
  // A glyph of one paint, in drawing order.
  struct Placed {
    const Picture* picture;
    Glyph glyph;
    QRect cell;    // logical pixels in the text area
    QPoint at;     // the cell's top-left device pixel from todo's
    bool drawn;    // drawn by the painter, not copied
  };

  // A character's glyph as the window font draws it: the font it falls to and the glyph's
  // index there. Without a font, the character is laid out as text to draw it.
  struct Ink {
    QRawFont font;
    quint32 index = 0;
    int advance = -1;  // the glyph's advance in whole pixels, once asked for
  };

  QRgb* target(const QPainter& p, const CellStyle& style, const QRect& todo, qsizetype& stride);
  bool mapGrid(qreal dx, qreal dy);
  Picture& picture(const Glyph& g, uint8_t byte, int col, int row);
  Ink& ink(char32_t ch);
  void rasterise(std::span<const Missing> batch);
  bool inked(const Placed& g, QPoint q) const;
  int columnAt(int x) const;
  int rowAt(int y) const;
  void fillUncovered(QRgb* pixels, qsizetype stride, const QRect& todo);

  // What the pictures were made with.
  QFont font_;
  QColor foreground_, background_;
  QSize cell_;
  int ascent_ = 0;
  qreal ratio_ = 0;  // device pixels per logical pixel; 0: nothing made yet
  QPainter::RenderHints hints_;

  // Where the grid lies on the device: the shift of the logical pixels, each column's
  // and row's first device pixel (and one past the last), and each one's phase.
  qreal dx_ = 0, dy_ = 0;
  std::array<int, rt::TEXT_COLUMNS + 1> colEdge_{};
  std::array<int, rt::TEXT_ROWS + 1> rowEdge_{};
  std::array<uint8_t, rt::TEXT_COLUMNS> colPhase_{};  // the column's place in xPhases_
  std::array<uint8_t, rt::TEXT_ROWS> rowPhase_{};     // the row's place in yPhases_
  std::vector<int> xPhases_, yPhases_;                // the fractions, in 64ths
  int deviceX(int x) const { return qRound(dx_ + ratio_ * x); }
  int deviceY(int y) const { return qRound(dy_ + ratio_ * y); }

  // The glyphs looked up: they follow the font alone, so they outlive pictures dropped
  // for a new ratio or for room.
  std::unordered_map<char32_t, Ink> inks_;
  std::unordered_map<int, QRawFont> scriptFonts_;  // by script: the first font text of that script is drawn in

  std::vector<Phase> phases_;  // by the column's phase, then the row's
  std::unordered_map<std::uint64_t, Picture> pairs_;  // by character and phase

  // The target of one paint: where the painter may paint (nothing: anywhere on the
  // device) and todo's device pixels.
  QRegion clip_;
  QRect todoPixels_;
  bool confined(const Placed& g) const;

  // Scratch of one paint, kept to spare the allocations.
  std::vector<bool> spilled_;               // per device pixel of todo: ink of a glyph spilled there
  std::vector<std::pair<int, int>> spills_;  // those pixels, each with the glyph in placed_
  std::vector<Placed> placed_;
  std::vector<Missing> missing_;            // pictures to make before the paint goes on
  std::vector<QRgb> ground_;                // one line of ground, to fill from
  QImage strip_;                            // where new pictures are rasterised
  std::array<int16_t, rt::TEXT_COLUMNS * rt::TEXT_ROWS> owners_;  // per cell: its glyph in placed_, or -1

  // What only the test seam reads.
  friend struct GlyphCacheTestSeam;
  std::size_t served_ = 0;  // paints the pictures did
};

std::shared_ptr<GlyphCache> newGlyphCache() { return std::make_shared<GlyphCache>(); }

DevicePixels devicePixels(const QPainter& p, const QRect& r) {
  const RasterTarget t = rasterTarget(p);
  const auto whole = [](qreal v) { return v == std::floor(v); };
  if (!t.image || !whole(t.ratio) || !whole(t.dx) || !whole(t.dy)) return {};
  const int ratio = static_cast<int>(t.ratio);
  const QRect pixels(r.topLeft() * ratio + QPoint(int(t.dx), int(t.dy)), r.size() * ratio);
  if (!t.image->rect().contains(pixels)) return {};
  if (!t.clip.isEmpty() && !QRegion(pixels).subtracted(t.clip).isEmpty()) return {};
  DevicePixels d;
  d.stride = t.image->bytesPerLine() / qsizetype(sizeof(QRgb));
  d.first = reinterpret_cast<QRgb*>(t.image->bits()) + pixels.y() * d.stride + pixels.x();
  d.ratio = ratio;
  d.rect = pixels;
  d.clip = t.clip;
  return d;
}

// Where the pictures go: straight into the target's pixels at todo. That takes a raster
// painter onto a 32-bit image (the window's backing store or a picture) with no clip of
// its own, no opacity or composition mode, whose ratio and shift are whole 64ths of a
// device pixel (so that every cell's glyph falls exactly at its phase, as Qt places it),
// todo inside the image and the system's clip, and cells small enough; else nullptr.
// Takes up the style, the ratio and the phases, dropping the pictures made for others.
QRgb* GlyphCache::target(const QPainter& p, const CellStyle& style, const QRect& todo, qsizetype& stride) {
  if (!style.foreground.isValid() || style.background.alpha() != 255) return nullptr;
  const RasterTarget t = rasterTarget(p);
  const auto in64ths = [](qreal v) { return v * 64 == std::floor(v * 64); };
  if (!t.image || !in64ths(t.ratio) || !in64ths(t.dx) || !in64ths(t.dy)) return nullptr;

  // The two 32-bit formats hold an opaque pixel alike, and Qt blends text into them
  // alike: one set of pictures serves the window's backing store and the pictures.
  const auto fraction64 = [](qreal v) { return int(std::lround((v - std::floor(v)) * 64)); };
  const bool newPhases = ratio_ != t.ratio || fraction64(dx_) != fraction64(t.dx) || fraction64(dy_) != fraction64(t.dy);
  if (newPhases || style.font != font_ || style.foreground != foreground_ || style.background != background_ ||
      style.cell != cell_ || style.ascent != ascent_ || p.renderHints() != hints_) {
    if (style.font != font_) {  // the glyphs looked up belong to the font
      inks_.clear();
      scriptFonts_.clear();
    }
    font_ = style.font;
    foreground_ = style.foreground;
    background_ = style.background;
    cell_ = style.cell;
    ascent_ = style.ascent;
    ratio_ = t.ratio;
    hints_ = p.renderHints();
    phases_.clear();
    pairs_.clear();
    dx_ = dy_ = -1;  // the grid mapped anew below
  }
  if ((t.dx != dx_ || t.dy != dy_) && !mapGrid(t.dx, t.dy)) return nullptr;
  const qint64 cellPixels = qint64(std::ceil(ratio_ * cell_.width()) + 1) * qint64(std::ceil(ratio_ * cell_.height()) + 1);
  if (cellPixels * qint64(256 * phases_.size() + 2 * PAIR_LIMIT) * 4 > MAX_PICTURE_BYTES) return nullptr;

  todoPixels_ = QRect(QPoint(deviceX(todo.left()), deviceY(todo.top())),
                      QPoint(deviceX(todo.right() + 1) - 1, deviceY(todo.bottom() + 1) - 1));
  if (todoPixels_.isEmpty() || !t.image->rect().contains(todoPixels_)) return nullptr;
  if (!t.clip.isEmpty() && !QRegion(todoPixels_).subtracted(t.clip).isEmpty()) return nullptr;
  clip_ = t.clip;
  stride = t.image->bytesPerLine() / qsizetype(sizeof(QRgb));
  return reinterpret_cast<QRgb*>(t.image->bits()) + todoPixels_.y() * stride + todoPixels_.x();
}

// The grid's columns and rows on the device at a shift: their edges and phases, and the
// pictures' sets of each phase (kept where the phases are those the pictures have).
// False where the cells fall at more phases than pictures are made for.
bool GlyphCache::mapGrid(qreal dx, qreal dy) {
  dx_ = dx;
  dy_ = dy;
  const auto phases = [&](auto& edges, auto& phaseOf, std::vector<int>& found, qreal shift, int size) {
    found.clear();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const qreal at = shift + ratio_ * qreal(size) * qreal(i);
      edges[i] = qRound(at);
      if (i == phaseOf.size()) break;
      const int fraction = int(std::lround((at - std::floor(at)) * 64));
      auto it = std::find(found.begin(), found.end(), fraction);
      if (it == found.end()) it = found.insert(found.end(), fraction);
      phaseOf[i] = uint8_t(it - found.begin());
    }
  };
  const std::vector<int> xs = xPhases_, ys = yPhases_;
  phases(colEdge_, colPhase_, xPhases_, dx, cell_.width());
  phases(rowEdge_, rowPhase_, yPhases_, dy, cell_.height());
  if (xPhases_.size() * yPhases_.size() > MAX_PHASES) {
    phases_.clear();
    pairs_.clear();
    dx_ = dy_ = -1;
    return false;
  }
  if (phases_.empty() || xs != xPhases_ || ys != yPhases_) {
    phases_.clear();
    pairs_.clear();
    phases_.resize(xPhases_.size() * yPhases_.size());
    for (std::size_t x = 0; x < xPhases_.size(); ++x)
      for (std::size_t y = 0; y < yPhases_.size(); ++y) {
        phases_[x * yPhases_.size() + y].fx = xPhases_[x];
        phases_[x * yPhases_.size() + y].fy = yPhases_[y];
      }
  }
  return true;
}

GlyphCache::Picture& GlyphCache::picture(const Glyph& g, uint8_t byte, int col, int row) {
  const std::size_t phase = colPhase_[std::size_t(col)] * yPhases_.size() + rowPhase_[std::size_t(row)];
  Phase& set = phases_[phase];
  if (g.kind == Glyph::PLACEHOLDER) return set.placeholder;
  if (g.kind != Glyph::WIDE) return set.singles[byte];
  auto [it, fresh] = pairs_.try_emplace((std::uint64_t(g.ch) << 8) | phase);
  return it->second;
}

// Makes a batch of the missing pictures on one strip, each glyph in a slot of its own:
// its cell(s) with a margin of half a cell's width and height around, where its ink is
// looked for, the cell at its phase. The glyph is cut at the slot's edge, so that no slot
// sees another's ink; ink on the edge may have gone on beyond it, and such a glyph is
// never copied.
void GlyphCache::rasterise(std::span<const Missing> batch) {
  const qreal k = ratio_;
  const int cw = cell_.width(), ch = cell_.height();
  const int mx = int(std::ceil(k * ((cw + 1) / 2))), my = int(std::ceil(k * ((ch + 1) / 2)));
  struct Slot {
    QRect cell, room;  // device pixels of the strip
    QPointF corner;    // where the cell's logical corner falls
    int width;         // the cell's logical width
  };
  std::vector<Slot> places;
  places.reserve(batch.size());
  int x = 0, height = 0;
  for (const Missing& m : batch) {
    // The cell's corner falls at its phase past a whole pixel; its pixels are its edges
    // rounded, as on the target.
    const qreal fx = m.phase->fx / 64.0, fy = m.phase->fy / 64.0;
    const int width = cellsOf(m.glyph) * cw;
    const int x0 = qRound(fx), x1 = qRound(fx + k * width), y0 = qRound(fy), y1 = qRound(fy + k * ch);
    const QRect cell(x + mx, my, x1 - x0, y1 - y0);
    places.push_back({cell, cell.adjusted(-mx, -my, mx, my), QPointF(x + mx - x0 + fx, my - y0 + fy), width});
    x = places.back().room.right() + 1;
    height = std::max(height, places.back().room.bottom() + 1);
  }

  // The strip is kept from one batch to the next, grown when a batch needs more: the pages
  // of a new one, fresh from the system, cost more to touch than the glyphs drawn there.
  if (strip_.width() < x || strip_.height() < height)
    strip_ = QImage(std::max(x, strip_.width()), std::max(height, strip_.height()), QImage::Format_RGB32);
  QImage& strip = strip_;
  const QRgb ground = background_.rgb();
  for (int y = 0; y < height; ++y) std::fill_n(reinterpret_cast<QRgb*>(strip.scanLine(y)), x, ground);
  // The glyph each character draws: looked up once, then rasterised alone; what the
  // lookup cannot name is laid out as text.
  std::vector<Ink*> inks(batch.size(), nullptr);
  if (paintShortcuts.glyphLookup)
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Glyph& g = batch[i].glyph;
      if (g.kind != Glyph::CHAR && g.kind != Glyph::WIDE) continue;
      Ink& found = ink(g.ch);
      if (found.font.isValid()) inks[i] = &found;
    }
  const auto* stripBits = reinterpret_cast<const QRgb*>(strip.constBits());  // where the painter below writes
  const qsizetype stripStride = strip.bytesPerLine() / qsizetype(sizeof(QRgb));
  const QFontMetrics fm(font_);
  // Whether a glyph is cut at its cell's edge, by its advance as the text would have it.
  const auto cut = [&](std::size_t i) {
    Ink* found = inks[i];
    const QRect cell(0, 0, places[i].width, ch);
    if (!found) return cutAtCell(fm, batch[i].glyph, cell);
    if (found->advance < 0) {
      QPointF advance;
      if (!found->font.advancesForGlyphIndexes(&found->index, &advance, 1)) return cutAtCell(fm, batch[i].glyph, cell);
      found->advance = qRound(advance.x());
    }
    return found->advance > cell.width();
  };
  // A glyph's picture from the strip, taken as soon as the glyph is drawn there: where its
  // ink reaches beyond its cell, its advance is asked of FreeType while the glyph it has
  // just loaded for the raster is still warm in the processor's caches (a load of the same
  // glyph later on costs about twice as much).
  const auto take = [&](std::size_t i) {
    Picture& pic = *batch[i].picture;
    const QRect& room = places[i].room;
    const QRect& cell = places[i].cell;
    pic.cell = strip.copy(cell);
    pic.bits = reinterpret_cast<const QRgb*>(pic.cell.constBits());
    pic.stride = pic.cell.bytesPerLine() / qsizetype(sizeof(QRgb));
    pic.size = pic.cell.size();
    pic.reach = QRect(QPoint(0, 0), cell.size());
    pic.spill.clear();
    // The ink outside the cell: whole rows above and below it, the margins beside it.
    const auto look = [&](int y, int x0, int x1) {
      const QRgb* line = stripBits + y * stripStride;
      for (int x = x0; x <= x1; ++x) {
        if (line[x] == ground) continue;
        const QPoint at(x - cell.left(), y - cell.top());
        pic.spill.push_back({at, line[x]});
        pic.reach |= QRect(at, QSize(1, 1));
        if (x == room.left() || x == room.right() || y == room.top() || y == room.bottom()) pic.wild = true;
      }
    };
    for (int y = room.top(); y <= room.bottom(); ++y) {
      if (y < cell.top() || y > cell.bottom()) {
        look(y, room.left(), room.right());
      } else {
        look(y, room.left(), cell.left() - 1);
        look(y, cell.right() + 1, room.right());
      }
    }
    // Only a glyph with ink beyond its cell needs to know whether it is cut there: the
    // cut leaves the pixels inside the cell as they are.
    if (!pic.spill.empty() && cut(i)) {
      pic.cut = true;
      pic.wild = false;
      pic.spill.clear();
      pic.reach = QRect(QPoint(0, 0), cell.size());
    }
    };
  {
    QPainter q(&strip);
    q.setRenderHints(~hints_, false);
    q.setRenderHints(hints_, true);
    q.setFont(font_);
    q.setPen(foreground_);
    QGlyphRun run;
    const QList<QPointF> origin{QPointF(0, 0)};
    run.setPositions(origin);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      q.resetTransform();
      q.setClipRect(places[i].room);
      q.setTransform(QTransform(k, 0, 0, k, places[i].corner.x(), places[i].corner.y()));
      if (inks[i]) {
        run.setRawFont(inks[i]->font);
        run.setGlyphIndexes({inks[i]->index});
        q.drawGlyphRun(QPointF(0, ascent_), run);
      } else {
        drawGlyph(q, ascent_, batch[i].glyph, QRect(0, 0, places[i].width, ch), false);
      }
      take(i);
    }
  }
}

// A character alone takes the glyph its font's character map names: no shaping rule
// of the fonts at hand changes a lone character. Its font is the first one the text of
// its script is drawn in, where that holds the character; the writing systems name it
// for the common signs with Latin, for Han, and for Hiragana and Katakana (both in the
// Japanese one). A character of another script (Greek and Cyrillic, whose text may go to
// a font other than the one their writing system names), or one that its script's font
// lacks and the text takes from a fallback font, gets no font here and is laid out as text.
GlyphCache::Ink& GlyphCache::ink(char32_t ch) {
  const auto [it, fresh] = inks_.try_emplace(ch);
  Ink& found = it->second;
  if (!fresh) return found;
  int script = QChar::script(ch);
  if (script <= QChar::Script_Latin) script = QChar::Script_Common;  // one font serves them alike
  QFontDatabase::WritingSystem system;
  switch (script) {
    case QChar::Script_Common: system = QFontDatabase::Any; break;
    case QChar::Script_Han: system = QFontDatabase::SimplifiedChinese; break;
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana: system = QFontDatabase::Japanese; break;
    default: return found;
  }
  auto f = scriptFonts_.find(script);
  if (f == scriptFonts_.end()) f = scriptFonts_.emplace(script, QRawFont::fromFont(font_, system)).first;
  const QRawFont& font = f->second;
  if (!font.isValid() || !font.supportsCharacter(ch)) return found;
  const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&ch, 1));
  if (glyphs.size() != 1 || glyphs[0] == 0) return found;
  found.font = font;
  found.index = glyphs[0];
  return found;
}

bool GlyphCache::inked(const Placed& g, QPoint q) const {
  const QPoint r = q - g.at;
  if (r.x() < 0 || r.y() < 0 || r.x() >= g.picture->size.width() || r.y() >= g.picture->size.height()) return false;
  return g.picture->bits[r.y() * g.picture->stride + r.x()] != background_.rgb();
}

// The column and the row whose device pixels hold a device pixel of the text area.
int GlyphCache::columnAt(int x) const {
  int col = std::clamp(int((x - dx_) / (ratio_ * cell_.width())), 0, rt::TEXT_COLUMNS - 1);
  while (col > 0 && x < colEdge_[std::size_t(col)]) --col;
  while (col < rt::TEXT_COLUMNS - 1 && x >= colEdge_[std::size_t(col) + 1]) ++col;
  return col;
}

int GlyphCache::rowAt(int y) const {
  int row = std::clamp(int((y - dy_) / (ratio_ * cell_.height())), 0, rt::TEXT_ROWS - 1);
  while (row > 0 && y < rowEdge_[std::size_t(row)]) --row;
  while (row < rt::TEXT_ROWS - 1 && y >= rowEdge_[std::size_t(row) + 1]) ++row;
  return row;
}

bool GlyphCache::paint(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& todo) {
  qsizetype stride = 0;
  QRgb* const pixels = target(p, style, todo, stride);
  if (!pixels) return false;
  const QRect area(QPoint(0, 0), todoPixels_.size());  // todo's device pixels, from its corner
  const std::size_t room = std::size_t(area.width()) * std::size_t(area.height());
  if (spilled_.size() < room) spilled_.resize(room);
  if (pairs_.size() > PAIR_LIMIT) pairs_.clear();

  // 1. The glyphs that meet todo, in drawing order, and the pictures still missing.
  placed_.clear();
  owners_.fill(-1);
  const int cw = cell_.width(), ch = cell_.height();
  forEachGlyph(grid, cell_, todo, [&](const Glyph& g, const QRect& cell, uint8_t byte) {
    if (g.kind == Glyph::BLANK) return;
    const int col = cell.left() / cw, row = cell.top() / ch;
    Picture& pic = picture(g, byte, col, row);
    if (!pic.made) {
      pic.made = true;
      missing_.push_back({&pic, g, &phases_[colPhase_[std::size_t(col)] * yPhases_.size() + rowPhase_[std::size_t(row)]]});
    }
    const int index = static_cast<int>(placed_.size());
    for (int c = 0; c < cellsOf(g); ++c) owners_[row * rt::TEXT_COLUMNS + col + c] = int16_t(index);
    const QPoint at(colEdge_[std::size_t(col)] - todoPixels_.left(), rowEdge_[std::size_t(row)] - todoPixels_.top());
    placed_.push_back({&pic, g, cell, at, false});
  });
  for (std::size_t from = 0; from < missing_.size(); from += STRIP_GLYPHS)
    rasterise(std::span<const Missing>(missing_).subspan(from, std::min(STRIP_GLYPHS, missing_.size() - from)));
  missing_.clear();
  // A glyph that lies partly outside todo, or whose ink does, is drawn by the painter:
  // there it lands on what the target holds. Where the painter may not paint there
  // anyway, its picture's part inside todo is all it leaves, and is copied. Ink that may
  // reach anywhere could meet any other: then the pictures cannot stand in.
  for (Placed& g : placed_) {
    if (g.picture->wild) return false;
    g.drawn = (!todo.contains(g.cell) || !area.contains(g.picture->reach.translated(g.at))) &&
              !(paintShortcuts.partialPictures && confined(g));
  }

  // 2. Ink that spills onto ink of another glyph: both are drawn by the painter.
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    Placed& g = placed_[i];
    for (const Spill& s : g.picture->spill) {
      const QPoint q = g.at + s.at;
      if (!area.contains(q)) continue;  // g is drawn anyway
      const int at = q.y() * area.width() + q.x();
      if (spilled_[at]) {  // rare: look for who spilled there before
        for (const auto& [pixel, other] : spills_)
          if (pixel == at) g.drawn = placed_[other].drawn = true;
      }
      spilled_[at] = true;
      spills_.push_back({at, static_cast<int>(i)});
      const int col = columnAt(todoPixels_.left() + q.x()), row = rowAt(todoPixels_.top() + q.y());
      const int owner = owners_[row * rt::TEXT_COLUMNS + col];
      if (owner >= 0 && owner != static_cast<int>(i) && inked(placed_[owner], q)) g.drawn = placed_[owner].drawn = true;
    }
  }
  for (const auto& [pixel, glyph] : spills_) spilled_[pixel] = false;
  spills_.clear();

  // 3. The ground where no picture covers it, then the pictures of the others, inside
  // todo: their cells first, then their ink beyond the cells, which lands on ground only.
  if (paintShortcuts.coveredGround)
    fillUncovered(pixels, stride, todo);
  else
    p.fillRect(todo, background_);
  bool anyDrawn = false;
  for (const Placed& g : placed_) {
    anyDrawn = anyDrawn || g.drawn;
    if (g.drawn) continue;
    const Picture& pic = *g.picture;
    const QRect part = QRect(g.at, pic.size).intersected(area);
    const QRgb* from = pic.bits + (part.top() - g.at.y()) * pic.stride + (part.left() - g.at.x());
    QRgb* to = pixels + part.top() * stride + part.left();
    copyLines(to, stride, from, pic.stride, part.width(), part.height());
  }
  for (const Placed& g : placed_) {
    if (g.drawn) continue;
    for (const Spill& s : g.picture->spill) {
      const QPoint q = g.at + s.at;
      if (area.contains(q)) pixels[q.y() * stride + q.x()] = s.rgb;
    }
  }

  // 4. The rest, over each other in their order.
  ++served_;
  if (!anyDrawn) return true;
  p.save();
  p.setFont(font_);
  p.setPen(foreground_);
  QGlyphRun run;
  run.setPositions({QPointF(0, 0)});
  for (const Placed& g : placed_) {
    if (!g.drawn) continue;
    const Ink* found = paintShortcuts.glyphLookup && (g.glyph.kind == Glyph::CHAR || g.glyph.kind == Glyph::WIDE)
                           ? &ink(g.glyph.ch)
                           : nullptr;
    if (!found || !found->font.isValid()) {
      drawGlyph(p, ascent_, g.glyph, g.cell, g.picture->cut);
      continue;
    }
    if (g.picture->cut) {
      p.save();
      p.setClipRect(g.cell, Qt::IntersectClip);
    }
    run.setRawFont(found->font);
    run.setGlyphIndexes({found->index});
    p.drawGlyphRun(QPointF(g.cell.left(), g.cell.top() + ascent_), run);
    if (g.picture->cut) p.restore();
  }
  p.restore();
  return true;
}

// Whether the painter may paint none of a glyph's ink outside todo: the system's clip
// holds none of it. Then its picture, cut at todo's edge, is all the glyph leaves.
bool GlyphCache::confined(const Placed& g) const {
  if (clip_.isEmpty()) return false;  // the painter may paint anywhere
  const QRect reach = g.picture->reach.translated(g.at + todoPixels_.topLeft());
  return QRegion(reach).intersected(clip_).subtracted(QRegion(todoPixels_)).isEmpty();
}

// The ground of the cells in todo that no copied picture covers: blank cells and those
// of glyphs the painter draws. Each run of such cells in a row is filled line by line
// from a line of ground: the pictures then write the rest of todo once.
void GlyphCache::fillUncovered(QRgb* pixels, qsizetype stride, const QRect& todo) {
  const int cw = cell_.width(), ch = cell_.height();
  const int width = todoPixels_.width();
  if (int(ground_.size()) < width || (!ground_.empty() && ground_[0] != background_.rgb()))
    ground_.assign(std::size_t(width), background_.rgb());
  const int row0 = todo.top() / ch, row1 = todo.bottom() / ch;
  const int col0 = todo.left() / cw, col1 = todo.right() / cw;
  const int left = todoPixels_.left(), top = todoPixels_.top();
  for (int row = row0; row <= row1; ++row) {
    // The row's lines inside todo, in device pixels from todo's top.
    const int y0 = std::max(top, rowEdge_[std::size_t(row)]) - top;
    const int y1 = std::min(todoPixels_.bottom() + 1, rowEdge_[std::size_t(row) + 1]) - top;
    if (y1 <= y0) continue;
    int from = -1;  // the first column of a run of cells to fill
    for (int col = col0; col <= col1 + 1; ++col) {
      bool covered = col > col1;  // past the end: closes the last run
      if (!covered) {
        const int owner = owners_[row * rt::TEXT_COLUMNS + col];
        covered = owner >= 0 && !placed_[owner].drawn;
      }
      if (!covered && from < 0) from = col;
      if (!covered || from < 0) continue;
      const int x0 = std::max(left, colEdge_[std::size_t(from)]) - left;
      const int x1 = std::min(todoPixels_.right() + 1, colEdge_[std::size_t(col)]) - left;
      if (x1 > x0) copyLines(pixels + y0 * stride + x0, stride, ground_.data(), 0, x1 - x0, y1 - y0);
      from = -1;
    }
  }
}

std::size_t GlyphCache::bytes() const {
  std::size_t n = 0;
  const auto add = [&](const Picture& pic) {
    n += std::size_t(pic.cell.sizeInBytes()) + pic.spill.capacity() * sizeof(Spill);
  };
  for (const Phase& phase : phases_) {
    for (const Picture& s : phase.singles) add(s);
    add(phase.placeholder);
  }
  for (const auto& [ch, pic] : pairs_) add(pic);
  n += spilled_.capacity() / 8 + spills_.capacity() * sizeof(spills_[0]) + std::size_t(strip_.sizeInBytes());
  return n;
}

void paintGrid(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& dirty) {
  const QRect todo = dirty.intersected(QRect(QPoint(0, 0), style.areaSize()));
  if (todo.isEmpty()) return;
  if (!style.glyphs->paint(p, grid, style, todo)) drawGlyphs(p, grid, style, todo);
}

QImage renderGrid(const rt::TextGrid& grid, const CellStyle& style) {
  QImage image(style.areaSize(), QImage::Format_RGB32);
  image.fill(style.background);
  QPainter p(&image);
  paintGrid(p, grid, style, image.rect());
  return image;
}

std::size_t GlyphCacheTestSeam::bytes(const CellStyle& style) { return style.glyphs->bytes(); }

std::size_t GlyphCacheTestSeam::paints(const CellStyle& style) { return style.glyphs->served_; }

}  // namespace qtd
