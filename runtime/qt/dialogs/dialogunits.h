// runtime/qt/dialogs/dialogunits.h - dialog units: box layouts given in a font's own measure, turned into pixels.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <algorithm>

namespace qtd {

// A horizontal dialog unit is a quarter of the font's average character width, a vertical
// one an eighth of its height, so that a box laid out in them keeps its proportions
// whatever font the desktop gives it. The input box and the hard copy's progress box
// are laid out in these.
struct DialogUnits {
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX = std::max(1, (letters / 26 + 1) / 2);
    baseY = std::max(1, fm.height());
  }
  int baseX = 1;  // the average width of the letters A to Z and a to z, to the nearest pixel
  int baseY = 1;  // the height of a line, in pixels
  // Units to pixels, to the nearest pixel, each coordinate on its own.
  int x(int units) const { return (units * baseX + 2) / 4; }
  int y(int units) const { return (units * baseY + 4) / 8; }
  QRect rect(int left, int top, int width, int height) const { return {x(left), y(top), x(width), y(height)}; }
};

}  // namespace qtd
