// runtime/qt/window/textarea.cpp - the main window's text area: painting from the grid, the caret, keys, mouse presses.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "runtime/core/cp932.h"
#include "runtime/core/runtime.h"
#include "runtime/qt/window/accessible.h"
#include "runtime/qt/guarded.h"
#include "runtime/qt/window/mainwindow.h"

namespace qtd {

namespace {

// Keys that enter a fixed code whatever text the platform gives them: those that type
// no character. (Tab and Shift+Tab move the focus to the page buttons.) The arrow keys enter their codes whatever modifier is held, as the key table treats them alike.
struct KeyCode {
  int key;
  uint8_t code;
};
constexpr KeyCode NAMED_KEYS[] = {
    {Qt::Key_Right, 28},  {Qt::Key_Left, 29},    {Qt::Key_Up, 30},     {Qt::Key_Down, 31},
    {Qt::Key_PageUp, 19}, {Qt::Key_PageDown, 20}, {Qt::Key_Home, 11},  {Qt::Key_End, 21},
    {Qt::Key_Insert, 18}, {Qt::Key_Delete, 127},
};
// Keys whose character code is fixed even where the platform gives them no text.
constexpr KeyCode CONTROL_KEYS[] = {
    {Qt::Key_Return, 13}, {Qt::Key_Enter, 13}, {Qt::Key_Backspace, 8},
    {Qt::Key_Escape, 27}, {Qt::Key_Space, 32},
};

}  // namespace

TextArea::TextArea(rt::Runtime& rt, const CellStyle& style, QWidget* parent)
    : QWidget(parent), rt_(rt), style_(style) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintGrid fills every cell it draws
  setAutoFillBackground(false);
  // Focus by the program (setFocus), by a left press (below) and by Tab from the last
  // button or Shift+Tab from the first; a right or middle press leaves the focus where it is.
  setFocusPolicy(Qt::TabFocus);
  setMinimumSize(0, 0);
  blinkTimer_.setTimerType(Qt::CoarseTimer);
  connect(&blinkTimer_, &QTimer::timeout, this, [this] { blink(); });
  installAccessibleText();
}

QRect TextArea::caretRect() const {
  const rt::TextGrid& g = rt_.grid();
  return QRect(g.col() * style_.cell.width(), g.row() * style_.cell.height(), 2, style_.cell.height());
}

void TextArea::cellsChanged(int row, int col0, int col1) {
  const bool inside = row >= 0 && row < rt::TEXT_ROWS;
  if (inside && paintShortcuts.unchangedRows && (rewritten_[row] || (col0 <= 0 && col1 >= rt::TEXT_COLUMNS))) {
    // A row written whole, as a page is drawn (a clear, then each row printed again),
    // is compared with what it shows once the program has done: a call posted at normal
    // priority comes before the update request that Qt posts at low priority.
    rewritten_.set(row);
    if (!comparing_) {
      comparing_ = true;
      QMetaObject::invokeMethod(this, [this] { guarded("paint", [&] { repaintRewrittenRows(); }); },
                                Qt::QueuedConnection);
    }
  } else {
    // One cell more on each side: a double-width pair may have been made or broken there.
    // And a pixel into the rows above and below: a paint draws the glyphs of the rows it
    // meets, and the ink of a kanji in the next row reaches up into these cells (a glyph
    // above may reach down into them); without its row in the paint, that ink would be
    // lost under the ground until the next page.
    const int cw = style_.cell.width(), ch = style_.cell.height();
    update(QRect((col0 - 1) * cw, row * ch - 1, (col1 - col0 + 2) * cw, ch + 2));
    if (inside) {
      // The row's other cells show what they held: every change of a cell comes here.
      const rt::TextGrid& g = rt_.grid();
      for (int col = 0; col < rt::TEXT_COLUMNS; ++col) shown_[row][col] = g.at(col, row);
      shownKnown_.set(row);
    }
  }
  if (QAccessible::isActive()) accessibleCellsChanged(this, row, col0, col1);
}

// The rows written whole that hold other bytes than they show are repainted, each with
// the rows whose pixels its glyphs' ink reaches (the one above and the one below), and
// on to the nearest blank rows: a row's paint draws the glyphs of its own rows only, so
// the ink that reaches in from a row beyond would be lost, and a blank row has none.
// The pixels are those of a repaint of every row; rows written again with the same bytes
// (the header, the blank rows, the page buttons' row) keep theirs.
void TextArea::repaintRewrittenRows() {
  comparing_ = false;
  const rt::TextGrid& g = rt_.grid();
  std::bitset<rt::TEXT_ROWS> changed;
  for (int row = 0; row < rt::TEXT_ROWS; ++row) {
    if (!rewritten_[row]) continue;
    bool same = shownKnown_[row];
    for (int col = 0; col < rt::TEXT_COLUMNS && same; ++col) same = shown_[row][col] == g.at(col, row);
    if (same) continue;
    changed.set(row);
    for (int col = 0; col < rt::TEXT_COLUMNS; ++col) shown_[row][col] = g.at(col, row);
    shownKnown_.set(row);
  }
  rewritten_.reset();
  if (changed.none()) return;
  const auto blank = [&](int row) {
    for (int col = 0; col < rt::TEXT_COLUMNS; ++col)
      if (g.at(col, row) != rt::TextGrid::BLANK && g.at(col, row) != 0) return false;
    return true;
  };
  std::bitset<rt::TEXT_ROWS> repaint;
  for (int row = 0; row < rt::TEXT_ROWS; ++row)
    if (changed[row])
      for (int r = std::max(0, row - 1); r <= std::min(rt::TEXT_ROWS - 1, row + 1); ++r) repaint.set(r);
  for (int row = 1; row < rt::TEXT_ROWS; ++row)
    if (repaint[row - 1] && !blank(row)) repaint.set(row);
  for (int row = rt::TEXT_ROWS - 2; row >= 0; --row)
    if (repaint[row + 1] && !blank(row)) repaint.set(row);
  const int cw = style_.cell.width(), ch = style_.cell.height();
  for (int row = 0; row < rt::TEXT_ROWS;) {
    if (!repaint[row]) {
      ++row;
      continue;
    }
    int end = row;
    while (end < rt::TEXT_ROWS && repaint[end]) ++end;
    update(QRect(-cw, row * ch, (rt::TEXT_COLUMNS + 2) * cw, (end - row) * ch));
    row = end;
  }
}

void TextArea::caretChanged() {
  updateCaret();
  if (QAccessible::isActive()) accessibleCaretChanged(this, false);
}

void TextArea::updateCaret() {
  const bool on = hasFocus() && rt_.grid().caretVisible();
  const QRect where = caretRect();
  if (on == caretOn_ && (!on || where == drawnCaret_)) return;
  if (!drawnCaret_.isNull()) updateCaretStrip(drawnCaret_);
  caretOn_ = on;
  caretPhase_ = true;  // a caret that moves or appears shows at once
  drawnCaret_ = on ? where : QRect();
  if (on) {
    updateCaretStrip(where);
    startBlinking();
  } else {
    blinkTimer_.stop();
  }
}

// The caret blinks for ten seconds after it last moved or a key or press reached the
// area, then settles, shown, so that an idle program wakes for nothing and the caret
// still shows where the next digit goes.
void TextArea::startBlinking() {
  const int flash = QApplication::cursorFlashTime();
  if (!caretOn_ || flash <= 0) {
    blinkTimer_.stop();  // no caret, or the platform asks for a steady one
    return;
  }
  blinksLeft_ = 2 * blinkMs / flash;
  if (!blinkTimer_.isActive()) blinkTimer_.start(flash / 2);
}

void TextArea::blink() {
  caretPhase_ = !caretPhase_;
  if (--blinksLeft_ <= 0 && caretPhase_) blinkTimer_.stop();
  updateCaretStrip(drawnCaret_);
}

// A caret strip's repaint reaches a pixel into the cell on its left and the rows above
// and below: a paint draws the glyphs of the cells it meets, and the ink that theirs reach
// into the strip with would otherwise be lost under the ground. So the strip's pixels are
// those of a repaint of its whole row.
void TextArea::updateCaretStrip(const QRect& strip) { update(strip.adjusted(-1, -1, 0, 1)); }

void TextArea::paintEvent(QPaintEvent* e) {
  guarded("paint", [&] {
    QPainter p(this);
    const QRect area(QPoint(0, 0), style_.areaSize());
    // Outside the 80 x 24 cells (a window made larger than the grid cannot be, but a
    // platform may still hand over a larger area) lies plain ground.
    const QRegion outside = QRegion(e->rect()).subtracted(area);
    for (const QRect& r : outside) p.fillRect(r, style_.background);
    // Each dirty rectangle on its own: a typed digit dirties two small places in a row,
    // and their bounding rectangle would repaint most of it.
    for (const QRect& r : e->region()) paintGrid(p, rt_.grid(), style_, r);
    if (caretOn_ && caretPhase_) p.fillRect(drawnCaret_.intersected(e->rect()), style_.foreground);
    // A row written whole and painted before its comparison (an uncovered window) may
    // now show part of its new bytes: the comparison repaints it whole.
    const int ch = std::max(1, style_.cell.height());
    const int last = std::min(rt::TEXT_ROWS - 1, e->rect().bottom() / ch);
    for (int row = std::max(0, e->rect().top() / ch); row <= last; ++row)
      if (rewritten_[row]) shownKnown_.reset(row);
  });
}

void TextArea::keyPressEvent(QKeyEvent* e) {
  // A key that a page button did not want reaches its parent, this area: only keys
  // typed while the area itself has the focus enter the key queue.
  if (!hasFocus()) {
    e->ignore();
    return;
  }
  startBlinking();
  e->accept();
  guarded("key", [&] {
    // A page button's key reaches the area only while its button is disabled (the
    // shortcut presses an enabled one): it does nothing then, and enters no code.
    const QKeyCombination chord(e->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(e->key()));
    const QString portable = QKeySequence(chord).toString(QKeySequence::PortableText);
    if (rt::controlOfShortcut(rt_.form(), portable.toStdString()) != rt::NULL_WINDOW) return;
    for (const KeyCode& k : NAMED_KEYS)
      if (e->key() == k.key) {
        rt_.postKey(k.code);
        return;
      }
    const QString text = e->text();
    if (!text.isEmpty()) {
      for (char b : rt::cp932::encode(text.toUtf8().toStdString())) rt_.postKey(static_cast<uint8_t>(b));
      return;
    }
    for (const KeyCode& k : CONTROL_KEYS)
      if (e->key() == k.key) {
        rt_.postKey(k.code);
        return;
      }
    // Shift, Ctrl, function keys and the like enter nothing.
  });
}

void TextArea::mousePressEvent(QMouseEvent* e) {
  e->accept();
  guarded("mouse", [&] {
    const Qt::MouseButton pressed = e->button();
    if (pressed != Qt::LeftButton && pressed != Qt::RightButton && pressed != Qt::MiddleButton) return;
    if (pressed == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
    startBlinking();
    const Qt::MouseButtons down = e->buttons() | pressed;
    int16_t buttons = 0;
    if (down & Qt::LeftButton) buttons |= 1;
    if (down & Qt::RightButton) buttons |= 2;
    if (down & Qt::MiddleButton) buttons |= 4;
    int16_t shift = 0;
    if (e->modifiers() & Qt::ShiftModifier) shift |= 1;
    if (e->modifiers() & Qt::ControlModifier) shift |= 2;
    // Client pixels as whole numbers, the pixel the pointer is in.
    const QPointF at = e->position();
    rt_.postMouseDown(buttons, shift, std::floor(static_cast<float>(at.x())),
                      std::floor(static_cast<float>(at.y())));
    if (pressed == Qt::RightButton) emit systemMenuRequested(e->globalPosition().toPoint());
  });
}

void TextArea::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  updateCaret();
  if (QAccessible::isActive()) accessibleCaretChanged(this, true);
}

void TextArea::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  updateCaret();
}

}  // namespace qtd
