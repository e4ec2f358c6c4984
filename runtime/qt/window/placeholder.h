// runtime/qt/window/placeholder.h - the box a byte that is no character is drawn as: one drawing for the window, the pictures and the tests that compare them.
#pragma once

class QPainter;
class QRect;

namespace qtd {

// A small grey box inside the cell, neutral and quiet, drawn with the painter's transform.
void paintPlaceholder(QPainter& p, const QRect& cell);

}  // namespace qtd
