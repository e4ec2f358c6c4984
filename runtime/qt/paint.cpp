// runtime/qt/paint.cpp - draws the text grid cell by cell: the window, the copy as a picture, the hard copy.
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "runtime/core/cp932.h"
#include "runtime/core/formdef.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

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

}  // namespace

void paintGrid(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& dirty) {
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
      const int cells = g.glyph.kind == rt::cp932::Glyph::WIDE ? 2 : 1;
      const QRect cell(g.col * cw, row * ch, cells * cw, ch);
      if (!cell.intersects(todo)) continue;
      switch (g.glyph.kind) {
        case rt::cp932::Glyph::BLANK:  // nothing but ground
          break;
        case rt::cp932::Glyph::PLACEHOLDER:
          paintPlaceholder(p, cell);
          break;
        case rt::cp932::Glyph::CHAR:
        case rt::cp932::Glyph::WIDE: {
          const char32_t c = g.glyph.ch;
          const QString text = QString::fromUcs4(&c, 1);
          // A glyph from a fallback font may be wider than its cells; it is cut at
          // the cell's edge so that the grid holds and no neighbour is overdrawn.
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

QImage renderGrid(const rt::TextGrid& grid, const CellStyle& style) {
  QImage image(style.areaSize(), QImage::Format_RGB32);
  image.fill(style.background);
  QPainter p(&image);
  paintGrid(p, grid, style, image.rect());
  return image;
}

}  // namespace qtd
