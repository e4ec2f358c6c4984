// tests/runtime/paint_test.cpp - the text area drawn cell by cell: the font's cell, glyph kinds, repaints, the caret.
#include <QApplication>
#include <QBackingStore>
#include <QFontInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include <QTest>
#include <gtest/gtest.h>

#include "tests/runtime/support.h"

using support::bytes;
using support::Form;
using support::inked;

namespace {

QRect cellRect(const Form& f, int col, int row, int cells = 1) {
  const QSize c = f.desktop.testSeam().cellSize();
  return QRect(col * c.width(), row * c.height(), cells * c.width(), c.height());
}

}  // namespace

TEST(Paint, TheCellIsMeasuredFromTheWindowFont) {
  Form f;
  // "FixedSys" does not exist here: the first Japanese gothic listed after it is used.
  EXPECT_EQ(QFontInfo(f.area()->style().font).family(), "VL Gothic");
  EXPECT_EQ(f.desktop.testSeam().cellSize(), QSize(9, 18));
  const rt::Size a = f.desktop.textExtent("a");
  EXPECT_EQ(a.w, 9);
  EXPECT_EQ(a.h, 18);
  // The text is measured as the program wrote it, in code page 932: a pair is one
  // double-width character.
  EXPECT_EQ(f.desktop.textExtent(bytes({0x82, 0xA0})).w, 18);
  EXPECT_EQ(f.desktop.textExtent("0123456789").w, 90);
}

TEST(Paint, EachGlyphInksTheCellsItBelongsToAndNoOther) {
  Form f;
  // Row 5: A, code 0, the pair 82 A0, 80 (no character), a blank, W, a lead byte before a
  // blank (no pair), a blank; a lone lead byte in the last column.
  f.write(0, 5, bytes({'A', 0x00, 0x82, 0xA0, 0x80, ' ', 'W', 0x81, ' '}));
  f.write(79, 5, bytes({0x82}));
  const QImage image = f.desktop.testSeam().renderTextArea();
  ASSERT_EQ(image.size(), QSize(80 * 9, 24 * 18));

  const std::vector<int> inkedCols = {0, 2, 3, 4, 6, 7, 79};
  for (int col = 0; col < rt::TEXT_COLUMNS; ++col) {
    const bool want = std::find(inkedCols.begin(), inkedCols.end(), col) != inkedCols.end();
    EXPECT_EQ(inked(image, cellRect(f, col, 5)), want) << "column " << col;
  }
  // Nothing in any other row: no glyph reaches above or below its cell.
  EXPECT_FALSE(inked(image, QRect(0, 0, image.width(), 5 * 18)));
  EXPECT_FALSE(inked(image, QRect(0, 6 * 18, image.width(), image.height() - 6 * 18)));

  // The pair is one glyph over both cells: the same as the character drawn alone there.
  QImage alone(18, 18, QImage::Format_RGB32);
  alone.fill(Qt::white);
  {
    QPainter p(&alone);
    p.setFont(f.area()->style().font);
    p.setPen(Qt::black);
    p.drawText(QPoint(0, f.area()->style().ascent), QString::fromUtf8("あ"));
  }
  EXPECT_EQ(image.copy(cellRect(f, 2, 5, 2)), alone);

  // The placeholder is a quiet grey mark, not text.
  const QImage placeholder = image.copy(cellRect(f, 4, 5));
  for (int y = 0; y < placeholder.height(); ++y)
    for (int x = 0; x < placeholder.width(); ++x) {
      const QRgb p = placeholder.pixel(x, y);
      if (p != 0xFFFFFFFF) {
        EXPECT_EQ(qGray(p), 0x80) << x << "," << y;
      }
    }
  // Both placeholders look alike.
  EXPECT_EQ(image.copy(cellRect(f, 7, 5)), placeholder);
  EXPECT_EQ(image.copy(cellRect(f, 79, 5)), placeholder);
}

TEST(Paint, TheWindowPaintsFromTheGridAndRepaintsWhatChanged) {
  Form f;
  rt::locate(0, 0, false);
  f.write(0, 3, "Header 0 1 2");
  f.write(10, 7, bytes({0x82, 0xA0, 0xB1}));

  // Every paint area the window is asked for, from here on.
  struct Recorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } recorder;
  QCoreApplication::processEvents();
  f.area()->installEventFilter(&recorder);
  f.write(40, 10, "Z");
  ASSERT_TRUE(support::waitFor([&] { return recorder.painted.contains(cellRect(f, 39, 10, 3)); }))
      << "waited for a repaint of the written cell and its neighbours";
  f.area()->removeEventFilter(&recorder);

  // What the window shows below the buttons is the picture of the grid.
  const QImage shown = f.area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage grid = f.desktop.testSeam().renderTextArea();
  const QRect below(0, 3 * 18, 80 * 9, 21 * 18);
  EXPECT_EQ(shown.copy(below), grid.copy(below));
  EXPECT_TRUE(inked(shown, cellRect(f, 40, 10)));
}

// Every paint area a widget is asked for while it is recorded.
struct PaintRecorder : QObject {
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

// The text area's pixels as the window's backing store holds them, for the screen.
QImage heldArea(const Form& f) {
  const auto* image = static_cast<const QImage*>(f.window()->backingStore()->paintDevice());
  const QPoint at = f.area()->mapTo(f.window(), QPoint(0, 0));
  return image->copy(QRect(at, f.area()->style().areaSize())).convertToFormat(QImage::Format_RGB32);
}

// Whether all that was asked to be painted is painted: a last cell of its own is asked
// for, and once it is painted, so is everything asked before it.
bool paintedThrough(const Form& f) {
  const QRect mark(79 * 9, 23 * 18, 9, 18);
  PaintRecorder area;
  f.area()->installEventFilter(&area);
  f.area()->update(mark);
  const bool done = support::waitFor([&] { return area.painted.contains(mark); });
  f.area()->removeEventFilter(&area);
  return done;
}

// A page as the program draws one: the area cleared, then each row printed again. Rows 4
// and 10 stay blank; rows 6 and 9 hold kanji whose ink reaches up into the row above.
void drawPage(const char* row7) {
  rt::cls();
  rt::locate(0, 3);
  rt::print("Header 0 1 2");
  const std::pair<int, rt::Bytes> rows[] = {
      {5, "00000010  41 42"},
      {6, bytes({'0', ' ', 0x88, 0x9F, ' ', 0x8C, 0x8F})},
      {7, row7},
      {8, "00000040  43 44"},
      {9, bytes({'0', ' ', 0x8C, 0x8F, 0x88, 0x9F})},
      {11, "00000060  45"},
  };
  for (const auto& [row, text] : rows) {
    rt::locate(0, row);
    rt::print(text);
  }
}

TEST(Paint, APageDrawnAgainRepaintsTheRowsWhoseBytesChangedWithTheirNeighboursToTheNearestBlankRows) {
  Form f;
  rt::locate(0, 0, false);
  const QRect below(0, 3 * 18, 80 * 9, 21 * 18);  // the page buttons end in row 2
  const auto shown = [&] { return heldArea(f).copy(below) == f.desktop.testSeam().renderTextArea().copy(below); };
  // A last cell of its own repainted after the comparison: once it is painted, all that
  // was asked before it is painted too.
  const QRect mark(79 * 9, 23 * 18, 9, 18);
  const auto paintMark = [&](PaintRecorder& area) {
    area.painted = QRegion();
    f.area()->update(mark);
    return support::waitFor([&] { return area.painted.contains(mark); });
  };
  drawPage("00000030  41");
  {
    // The first page and whatever else the new window repaints (its activation) are done
    // once the mark alone is painted.
    PaintRecorder settled;
    f.area()->installEventFilter(&settled);
    ASSERT_TRUE(support::waitFor([&] { return paintMark(settled) && settled.painted == QRegion(mark); }));
    f.area()->removeEventFilter(&settled);
    ASSERT_TRUE(shown()) << "the first page";
  }

  struct Case {
    const char* name;
    const char* row7;
    bool paintFirst;  // the area painted between the clear and the rows' print, as when uncovered
    QRegion repainted;
  };
  const QRegion rows5to9(QRect(0, 5 * 18, 80 * 9, 5 * 18));
  const Case cases[] = {
      // Row 7 with its neighbours 6 and 8, on to row 5 above and row 9 below, whose kanji
      // reach up into row 8; rows 4 and 10 are blank.
      {"one row changed", "00000030  5A", false, rows5to9},
      {"the same bytes again", "00000030  5A", false, QRegion()},
      {"the same bytes, the area painted before they were printed again", "00000030  5A", true,
       QRegion(QRect(0, 0, 80 * 9, 24 * 18))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintRecorder area, button;
    f.area()->installEventFilter(&area);
    f.desktop.button(2)->installEventFilter(&button);
    drawPage(c.row7);
    if (c.paintFirst) {
      rt::cls();
      f.area()->repaint();
      drawPage(c.row7);
    }
    const QRegion before = area.painted;
    ASSERT_TRUE(paintMark(area));
    f.area()->removeEventFilter(&area);
    f.desktop.button(2)->removeEventFilter(&button);
    EXPECT_EQ((before + area.painted).subtracted(QRegion(mark)), c.repainted.subtracted(QRegion(mark)));
    EXPECT_TRUE(c.paintFirst || button.painted.isEmpty()) << "the page buttons were repainted";
    // What the window holds is the picture of the whole grid, kanji ink included.
    EXPECT_TRUE(shown());
  }
}

// A digit typed over a cell repaints that cell and its neighbours only; the kanji of the
// rows below, whose ink reaches up into the typed row, keep their ink there, as a
// repaint of every row has it. Written cell by cell, as a typed digit and its character
// are, in the rows above kanji (8 above row 9's, 5 above row 6's).
TEST(Paint, ACellWrittenKeepsTheInkThatGlyphsOfTheNextRowsReachIntoItWith) {
  Form f;
  rt::locate(0, 0, false);
  const QRect below(0, 3 * 18, 80 * 9, 21 * 18);
  drawPage("00000030  41");
  const auto settle = [&] { return paintedThrough(f); };
  ASSERT_TRUE(settle());
  const struct {
    int col, row;
    const char* text;
  } writes[] = {{2, 8, "5"}, {3, 8, "A"}, {4, 8, "7"}, {2, 5, "9"}, {5, 5, "F"}};
  for (const auto& w : writes) {
    SCOPED_TRACE(std::string(w.text) + " at column " + std::to_string(w.col) + ", row " + std::to_string(w.row));
    rt::locate(w.col, w.row);
    rt::print(w.text);
    ASSERT_TRUE(settle());
    EXPECT_EQ(heldArea(f).copy(below), f.desktop.testSeam().renderTextArea().copy(below));
  }
}

// The caret's strip, shown over a digit and hidden again, leaves the ink that the glyphs
// of the row below reach up into it with, as a repaint of every row has it: ￣ and Й
// reach a pixel and three into the row above, under the caret's strip.
TEST(Paint, ACaretStripRepaintedKeepsTheInkThatGlyphsAroundItReachIntoItWith) {
  Form f;
  f.area()->setFocus();
  rt::locate(0, 0, false);
  const QRect below(0, 3 * 18, 80 * 9, 21 * 18);
  rt::cls();
  rt::locate(0, 8);
  rt::print("00000040  43 44");
  rt::locate(0, 9);
  rt::print(bytes({'0', ' ', 0x81, 0x50, 0x84, 0x4A}));
  ASSERT_TRUE(paintedThrough(f));
  for (int col : {2, 4}) {  // above the two
    SCOPED_TRACE("the caret at column " + std::to_string(col) + ", row 8");
    rt::locate(col, 8, true);
    ASSERT_TRUE(f.area()->testSeam().caretShown());
    ASSERT_TRUE(paintedThrough(f));
    rt::locate(0, 0, false);
    ASSERT_TRUE(paintedThrough(f));
    EXPECT_EQ(heldArea(f).copy(below), f.desktop.testSeam().renderTextArea().copy(below));
  }
}

TEST(Caret, ShowsAtTheTextPositionWhileTheAreaHasFocusAndBlinks) {
  Form f;
  f.area()->setFocus();
  rt::locate(10, 4, true);
  EXPECT_TRUE(f.area()->testSeam().caretShown());
  EXPECT_EQ(f.area()->caretRect(), QRect(90, 72, 2, 18));
  const QImage shown = f.area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 72; y < 90; ++y) {
    EXPECT_EQ(shown.pixel(90, y), 0xFF000000u) << y;
    EXPECT_EQ(shown.pixel(91, y), 0xFF000000u) << y;
    EXPECT_EQ(shown.pixel(92, y), 0xFFFFFFFFu) << y;
  }
  EXPECT_FALSE(inked(f.desktop.testSeam().renderTextArea(), QRect(88, 70, 8, 22))) << "the picture has no caret";

  ASSERT_TRUE(support::waitFor([&] { return !f.area()->testSeam().caretShown(); })) << "waited for the caret to blink off";
  ASSERT_TRUE(support::waitFor([&] { return f.area()->testSeam().caretShown(); })) << "waited for the caret to blink on";

  // A page button takes the focus: no caret, and no blink timer running.
  f.desktop.button(2)->setFocus();
  EXPECT_FALSE(f.area()->testSeam().caretShown());
  EXPECT_FALSE(f.area()->testSeam().blinking());
  f.desktop.setFocus(rt::MAIN_WINDOW);
  EXPECT_TRUE(f.area()->testSeam().caretShown());
  // Moved, it shows at once at its new cell.
  rt::locate(11, 5);
  EXPECT_TRUE(f.area()->testSeam().caretShown());
  EXPECT_EQ(f.area()->caretRect(), QRect(99, 90, 2, 18));
  // Hidden by the program.
  rt::locate(0, 0, false);
  EXPECT_FALSE(f.area()->testSeam().caretShown());
  EXPECT_FALSE(f.area()->testSeam().blinking());
}

TEST(Caret, SettlesShownWhenNothingHappensSoTheIdleProgramSleeps) {
  const int saved = qtd::TextArea::blinkMs;
  qtd::TextArea::blinkMs = 3 * QApplication::cursorFlashTime();
  Form f;
  f.area()->setFocus();
  rt::locate(10, 4, true);
  ASSERT_TRUE(f.area()->testSeam().blinking());
  ASSERT_TRUE(support::waitFor([&] { return !f.area()->testSeam().blinking(); })) << "waited for the caret to settle";
  EXPECT_TRUE(f.area()->testSeam().caretShown()) << "it settles shown, not hidden";
  // A key wakes it again.
  QTest::keyClick(f.area(), Qt::Key_Z);
  EXPECT_TRUE(f.area()->testSeam().blinking());
  qtd::TextArea::blinkMs = saved;
}

