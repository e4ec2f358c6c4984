// runtime/qt/paint.cpp - draws the text grid from pictures of its glyphs, each rasterised once: the window, the copy as a picture, the hard copy.
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/core/cp932.h"
#include "runtime/core/formdef.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

using rt::cp932::Glyph;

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

// A byte that is no character: a small grey box inside its cell, neutral and quiet.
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

int cellsOf(const Glyph& g) { return g.kind == Glyph::WIDE ? 2 : 1; }

// One glyph drawn at its cell(s): the character from the baseline at the cell's left edge,
// or the placeholder box; a blank draws nothing. The painter holds the window font and
// the text colour.
void drawGlyph(QPainter& p, const QFontMetrics& fm, int ascent, const Glyph& g, const QRect& cell) {
  switch (g.kind) {
    case Glyph::BLANK:  // nothing but ground
      break;
    case Glyph::PLACEHOLDER:
      paintPlaceholder(p, cell);
      break;
    case Glyph::CHAR:
    case Glyph::WIDE: {
      const QString text = QString::fromUcs4(&g.ch, 1);
      // A glyph from a fallback font may be wider than its cells; it is cut at the
      // cell's edge so that the grid holds and no neighbour is overdrawn.
      const bool clip = fm.horizontalAdvance(text) > cell.width();
      if (clip) {
        p.save();
        p.setClipRect(cell, Qt::IntersectClip);
      }
      p.drawText(QPoint(cell.left(), cell.top() + ascent), text);
      if (clip) p.restore();
      break;
    }
  }
}

// Calls f(glyph, cell, byte) for each glyph whose cell(s) meet todo, in the order they
// are drawn: row by row, left to right. byte is the row's byte in the glyph's first cell.
template <class F>
void forEachGlyph(const rt::TextGrid& grid, QSize cellSize, const QRect& todo, F&& f) {
  const int cw = cellSize.width(), ch = cellSize.height();
  const int row0 = todo.top() / ch, row1 = std::min(rt::TEXT_ROWS - 1, todo.bottom() / ch);
  for (int row = row0; row <= row1; ++row) {
    const rt::Bytes bytes = grid.rowBytes(row);
    for (const rt::cp932::PlacedGlyph& g : rt::cp932::layoutRow(bytes)) {
      const QRect cell(g.col * cw, row * ch, cellsOf(g.glyph) * cw, ch);
      if (cell.intersects(todo)) f(g.glyph, cell, static_cast<uint8_t>(bytes[g.col]));
    }
  }
}

// The drawing without pictures, glyph by glyph onto the ground: for painters that the
// pictures cannot stand in for (a printer, a scaled or rotated painter, huge cells).
void drawGlyphs(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& todo) {
  p.fillRect(todo, style.background);
  p.save();
  p.setFont(style.font);
  p.setPen(style.foreground);
  const QFontMetrics fm(style.font);
  forEachGlyph(grid, style.cell, todo,
               [&](const Glyph& g, const QRect& cell, uint8_t) { drawGlyph(p, fm, style.ascent, g, cell); });
  p.restore();
}

}  // namespace

// The pictures of the glyphs one style has drawn, at one device pixel ratio, and the
// paint that copies them into place.
//
// A glyph drawn onto the one-colour ground leaves the same pixels wherever its cell lies,
// so it is rasterised once, with the same painter settings as the target, and then
// copied. Its ink is not always inside its cell: at 18 pixels VL Gothic's kanji reach
// up to 3 pixels into the row above and some letters 1 pixel into the next cell. Such
// ink is kept beside the picture, pixel by pixel, and copied too; where it meets the ink
// of another glyph the two would blend, so those glyphs are drawn by the painter over
// each other in their order, as the plain drawing does. The result is the plain
// drawing's, pixel for pixel.
class GlyphCache {
 public:
  // Whether the pictures can stand in for drawing on this painter: a raster painter onto
  // a 32-bit image (the window's backing store or a picture) that maps the grid onto
  // whole device pixels at a whole ratio, without opacity or a composition mode, and
  // cells small enough. Takes up the style and the ratio, dropping the pictures of others.
  bool serves(const QPainter& p, const CellStyle& style);
  // Paints the glyphs that meet todo, which lies inside the text area.
  void paint(QPainter& p, const rt::TextGrid& grid, const QRect& todo);
  std::size_t bytes() const;

 private:
  // Kept between paints: at most this many double-width pictures; a page shows at most
  // 128, so each page's are kept while the user pages about, and memory stays bounded.
  static constexpr std::size_t PAIR_LIMIT = 512;
  // The largest cell, in device pixels, that gets pictures: with 256 singles and the
  // pairs at 4 bytes a pixel, at most 16 MiB. A window at ratio 4 qualifies; a printer's
  // 1200 dots per inch (cells of 90 x 180 dots) do not.
  static constexpr qint64 MAX_CELL_PIXELS = (16 << 20) / 4 / (256 + 2 * PAIR_LIMIT);

  struct Spill {
    QPoint at;  // device pixels from the cell's top-left corner
    QRgb rgb;
  };
  struct Picture {
    bool made = false;
    QImage cell;               // the glyph's cell(s) as it leaves them, in device pixels
    std::vector<Spill> spill;  // its ink outside them
    QRect reach;               // device pixels from the cell's corner: the cell and all ink
  };
  // A glyph of one paint, in drawing order.
  struct Placed {
    const Picture* picture;
    Glyph glyph;
    QRect cell;    // logical pixels in the text area
    QPoint at;     // the cell's top-left corner in the frame's device pixels
    bool drawn;    // drawn by the painter, not copied
  };

  const Picture& picture(const Glyph& g, uint8_t byte);
  void rasterise(Picture& pic, const Glyph& g) const;
  bool inked(const Placed& g, QPoint q) const;

  // What the pictures were made with.
  QFont font_;
  QColor foreground_, background_;
  QSize cell_;
  int ascent_ = 0;
  int ratio_ = 0;  // device pixels per logical pixel; 0: nothing made yet
  QPainter::RenderHints hints_;
  QImage::Format format_ = QImage::Format_RGB32;

  std::array<Picture, 256> singles_;  // by byte
  Picture placeholder_;               // every byte that is no character looks alike
  std::unordered_map<char32_t, Picture> pairs_;

  // Scratch of one paint, kept to spare the allocations.
  std::vector<QRgb> frame_;              // the dirty rectangle in device pixels
  std::vector<uint16_t> spillOwner_;     // per frame pixel: 1 + the glyph whose ink spilled there
  std::vector<int> touched_;             // the frame pixels set in spillOwner_
  std::vector<Placed> placed_;
  std::array<int16_t, rt::TEXT_COLUMNS * rt::TEXT_ROWS> owners_;  // per cell: its glyph in placed_, or -1
};

std::shared_ptr<GlyphCache> newGlyphCache() { return std::make_shared<GlyphCache>(); }

bool GlyphCache::serves(const QPainter& p, const CellStyle& style) {
  const QPaintEngine* engine = p.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return false;
  const QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return false;
  const QImage::Format format = static_cast<const QImage*>(device)->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return false;
  if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  if (!style.foreground.isValid() || !style.background.isValid() || style.background.alpha() != 255) return false;
  const QTransform t = p.deviceTransform();
  const qreal k = t.m11();
  const auto whole = [](qreal v) { return v == std::floor(v); };
  if (t.type() > QTransform::TxScale || t.m22() != k || k < 1 || !whole(k) || !whole(t.dx()) || !whole(t.dy()))
    return false;
  const int ratio = static_cast<int>(k);
  if (qint64(style.cell.width()) * style.cell.height() * ratio * ratio > MAX_CELL_PIXELS) return false;

  if (ratio != ratio_ || style.font != font_ || style.foreground != foreground_ || style.background != background_ ||
      style.cell != cell_ || style.ascent != ascent_ || p.renderHints() != hints_ || format != format_) {
    font_ = style.font;
    foreground_ = style.foreground;
    background_ = style.background;
    cell_ = style.cell;
    ascent_ = style.ascent;
    ratio_ = ratio;
    hints_ = p.renderHints();
    format_ = format;
    for (Picture& s : singles_) s = Picture();
    placeholder_ = Picture();
    pairs_.clear();
  }
  return true;
}

const GlyphCache::Picture& GlyphCache::picture(const Glyph& g, uint8_t byte) {
  Picture& pic = g.kind == Glyph::PLACEHOLDER ? placeholder_ : g.kind == Glyph::WIDE ? pairs_[g.ch] : singles_[byte];
  if (!pic.made) rasterise(pic, g);
  return pic;
}

void GlyphCache::rasterise(Picture& pic, const Glyph& g) const {
  const int k = ratio_;
  const QFontMetrics fm(font_);
  const QRect cell(0, 0, cellsOf(g) * cell_.width(), cell_.height());
  // Where the ink may lie: the cell, and the glyph's bounds with room for its antialiased edge.
  QRect scan = cell;
  if (g.kind != Glyph::PLACEHOLDER) scan |= fm.boundingRect(QString::fromUcs4(&g.ch, 1)).translated(0, ascent_);
  scan.adjust(-2, -2, 2, 2);

  QImage image(scan.size() * k, format_);
  image.setDevicePixelRatio(k);
  const QRgb ground = background_.rgb();
  image.fill(ground);
  {
    QPainter q(&image);
    q.setRenderHints(~hints_, false);
    q.setRenderHints(hints_, true);
    q.translate(-scan.topLeft());
    q.setFont(font_);
    q.setPen(foreground_);
    drawGlyph(q, fm, ascent_, g, cell);
  }
  const QPoint corner = -scan.topLeft() * k;  // the cell's corner in the image
  const QRect deviceCell(corner, cell.size() * k);
  pic.cell = image.copy(deviceCell);
  pic.reach = QRect(QPoint(0, 0), deviceCell.size());
  pic.spill.clear();
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == ground || deviceCell.contains(x, y)) continue;
      const QPoint at = QPoint(x, y) - corner;
      pic.spill.push_back({at, line[x]});
      pic.reach |= QRect(at, QSize(1, 1));
    }
  }
  pic.made = true;
}

bool GlyphCache::inked(const Placed& g, QPoint q) const {
  const QPoint r = q - g.at;
  const QImage& cell = g.picture->cell;
  if (!cell.rect().contains(r)) return false;
  return reinterpret_cast<const QRgb*>(cell.constScanLine(r.y()))[r.x()] != background_.rgb();
}

void GlyphCache::paint(QPainter& p, const rt::TextGrid& grid, const QRect& todo) {
  const int k = ratio_;
  const int fw = todo.width() * k, fh = todo.height() * k;
  const QRect frameRect(0, 0, fw, fh);
  const std::size_t pixels = std::size_t(fw) * std::size_t(fh);
  if (frame_.size() < pixels) {
    frame_.resize(pixels);
    spillOwner_.resize(pixels, 0);
  }
  std::fill_n(frame_.begin(), pixels, background_.rgb());
  if (pairs_.size() > PAIR_LIMIT) pairs_.clear();

  // 1. The glyphs that meet todo, in drawing order. One that lies partly outside todo,
  // or whose ink does, is drawn by the painter: there it lands on what the target holds.
  placed_.clear();
  owners_.fill(-1);
  const int cw = cell_.width(), ch = cell_.height();
  forEachGlyph(grid, cell_, todo, [&](const Glyph& g, const QRect& cell, uint8_t byte) {
    if (g.kind == Glyph::BLANK) return;
    const Picture& pic = picture(g, byte);
    const QPoint at = (cell.topLeft() - todo.topLeft()) * k;
    const bool alone = todo.contains(cell) && frameRect.contains(pic.reach.translated(at));
    const int index = static_cast<int>(placed_.size());
    for (int c = 0; c < cellsOf(g); ++c) owners_[(cell.top() / ch) * rt::TEXT_COLUMNS + cell.left() / cw + c] = int16_t(index);
    placed_.push_back({&pic, g, cell, at, !alone});
  });

  // 2. Ink that spills onto ink of another glyph: both are drawn by the painter.
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    Placed& g = placed_[i];
    for (const Spill& s : g.picture->spill) {
      const QPoint q = g.at + s.at;
      if (!frameRect.contains(q)) continue;  // g is drawn anyway
      const int at = q.y() * fw + q.x();
      uint16_t& other = spillOwner_[at];
      if (other)
        g.drawn = placed_[other - 1].drawn = true;
      else
        touched_.push_back(at);
      other = uint16_t(i + 1);
      const int col = (todo.left() + q.x() / k) / cw, row = (todo.top() + q.y() / k) / ch;
      const int owner = owners_[row * rt::TEXT_COLUMNS + col];
      if (owner >= 0 && owner != static_cast<int>(i) && inked(placed_[owner], q)) g.drawn = placed_[owner].drawn = true;
    }
  }
  for (int at : touched_) spillOwner_[at] = 0;
  touched_.clear();

  // 3. The pictures of the others: their cells first, then their ink beyond the cells,
  // which lands on ground only.
  bool anyDrawn = false;
  for (const Placed& g : placed_) {
    anyDrawn = anyDrawn || g.drawn;
    if (g.drawn) continue;
    const QImage& cell = g.picture->cell;
    const std::size_t rowBytes = std::size_t(cell.width()) * sizeof(QRgb);
    for (int y = 0; y < cell.height(); ++y)
      std::memcpy(&frame_[std::size_t(g.at.y() + y) * fw + g.at.x()], cell.constScanLine(y), rowBytes);
  }
  for (const Placed& g : placed_) {
    if (g.drawn) continue;
    for (const Spill& s : g.picture->spill) frame_[std::size_t(g.at.y() + s.at.y()) * fw + g.at.x() + s.at.x()] = s.rgb;
  }
  QImage frame(reinterpret_cast<const uchar*>(frame_.data()), fw, fh, fw * int(sizeof(QRgb)), format_);
  frame.setDevicePixelRatio(k);
  p.drawImage(QPointF(todo.topLeft()), frame);

  // 4. The rest, over each other in their order.
  if (!anyDrawn) return;
  p.save();
  p.setFont(font_);
  p.setPen(foreground_);
  const QFontMetrics fm(font_);
  for (const Placed& g : placed_)
    if (g.drawn) drawGlyph(p, fm, ascent_, g.glyph, g.cell);
  p.restore();
}

std::size_t GlyphCache::bytes() const {
  std::size_t n = 0;
  const auto add = [&](const Picture& pic) {
    n += std::size_t(pic.cell.sizeInBytes()) + pic.spill.capacity() * sizeof(Spill);
  };
  for (const Picture& s : singles_) add(s);
  add(placeholder_);
  for (const auto& [ch, pic] : pairs_) add(pic);
  n += frame_.capacity() * sizeof(QRgb) + spillOwner_.capacity() * sizeof(uint16_t);
  return n;
}

void paintGrid(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& dirty) {
  const QRect todo = dirty.intersected(QRect(QPoint(0, 0), style.areaSize()));
  if (todo.isEmpty()) return;
  if (style.glyphs && style.glyphs->serves(p, style))
    style.glyphs->paint(p, grid, todo);
  else
    drawGlyphs(p, grid, style, todo);
}

QImage renderGrid(const rt::TextGrid& grid, const CellStyle& style) {
  QImage image(style.areaSize(), QImage::Format_RGB32);
  image.fill(style.background);
  QPainter p(&image);
  paintGrid(p, grid, style, image.rect());
  return image;
}

std::size_t glyphCacheBytes(const CellStyle& style) { return style.glyphs ? style.glyphs->bytes() : 0; }

}  // namespace qtd
