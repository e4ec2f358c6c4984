// runtime/qt/window/paint.h - how the text grid is painted: the cell style, the one drawing of the cells, the device pixels it writes, the short ways.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstddef>
#include <memory>

#include "runtime/core/grid.h"

class QPainter;

namespace rt {
struct FontDef;
}  // namespace rt

namespace qtd {

// The pictures of the glyphs a style has drawn, kept so that a paint copies them into place.
class GlyphCache;
std::shared_ptr<GlyphCache> newGlyphCache();

// The short ways the window paints by, each on unless turned off. Off, the painting goes
// the plain way the short one stands in for, to the same pixels: the benchmarks measure
// both in one run, and the tests hold the two to the same pixels.
struct PaintShortcuts {
  bool glyphLookup = true;     // a new glyph picture from the glyph looked up, not from laying out its text
  bool coveredGround = true;   // no ground filled under cells that pictures then cover whole
  bool partialPictures = true; // a glyph partly inside a repaint copied from its picture, not drawn again
  bool buttonPictures = true;  // the page buttons copied from pictures of their looks
  bool unchangedRows = true;   // rows written anew with the bytes they showed not repainted
  // Every short way off: the plain ways they stand in for.
  static constexpr PaintShortcuts none() { return {false, false, false, false, false}; }
};
extern PaintShortcuts paintShortcuts;

// How the text grid is drawn: one geometry shared by painting, the caret, the copy as
// a picture and the hard copy.
struct CellStyle {
  QFont font;            // the window font
  QSize cell{9, 18};     // one cell: the advance and the height of "a"
  int ascent = 14;       // baseline below the cell's top
  QColor foreground = Qt::black;
  QColor background = Qt::white;
  // The glyph pictures, shared by the copies of the style; they follow the fields above
  // and the painter's device pixel ratio, and are made anew when either changes. Never null.
  std::shared_ptr<GlyphCache> glyphs = newGlyphCache();
  QSize areaSize() const { return {cell.width() * rt::TEXT_COLUMNS, cell.height() * rt::TEXT_ROWS}; }
};

// A font from its definition: the families in order (comma-separated), pixels or points.
QFont makeFont(const rt::FontDef& def);
// The cell style of a font: the cell measured from "a".
CellStyle makeCellStyle(const QFont& font, QColor foreground, QColor background);

// Paints the cells of the grid that meet `dirty` (ground and glyphs, no caret), each
// glyph at its own cell, from the style's glyph pictures where the painter allows. The
// one drawing of the text area: the window, the copy as a picture and the hard copy all
// come through here.
void paintGrid(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& dirty);
// Where a painter puts the pixels of a logical rectangle, where it writes them straight
// into a 32-bit image: a raster painter that maps logical pixels onto whole device
// pixels at a whole ratio, with no clip of its own, no opacity or composition mode,
// and the rectangle inside the image and the system's clip. Else first is nullptr.
struct DevicePixels {
  QRgb* first = nullptr;  // the rectangle's top-left pixel
  qsizetype stride = 0;   // pixels from one line to the next
  int ratio = 0;          // device pixels per logical pixel
  QRect rect;             // the rectangle in the image's pixels
  QRegion clip;           // where the painter may paint; nothing: anywhere in the image
};
DevicePixels devicePixels(const QPainter& p, const QRect& r);

// The whole 80 x 24 text area as a picture: white ground and the text of every cell.
QImage renderGrid(const rt::TextGrid& grid, const CellStyle& style);
// The glyph pictures' test seam: what only the tests and the benchmarks ask of them.
struct GlyphCacheTestSeam {
  // The memory the style's glyph pictures take at this moment, in bytes.
  static std::size_t bytes(const CellStyle& style);
  // How many paints the style's glyph pictures have done, not the glyph-by-glyph drawing.
  static std::size_t paints(const CellStyle& style);
};

}  // namespace qtd
