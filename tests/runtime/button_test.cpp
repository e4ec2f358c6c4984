// tests/runtime/button_test.cpp - a page button copied from its kept looks is, pixel for pixel, the plain button in every state.
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/qt/window/button.h"
#include "tests/runtime/support.h"

namespace {

// The button painted over what the text area leaves under it, the ground, as the window
// paints it: at a device pixel ratio, with the window's short ways or without them.
QImage paintButton(QPushButton* b, int ratio, bool shortcuts) {
  const qtd::PaintShortcuts saved = qtd::paintShortcuts;
  qtd::paintShortcuts.buttonPictures = shortcuts;
  QImage image(b->size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  b->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  qtd::paintShortcuts = saved;
  return image;
}

// A state of the button: how it is put on and taken off again.
struct State {
  const char* name;
  std::function<void(QPushButton*, QWidget* window)> on, off;
};

// One button goes through every state in turn, at both ratios, so a look kept for one
// state would show in another if the looks were told apart by less than they differ in.
TEST(PageButton, EveryLookCopiedIsThePlainButton) {
  const auto none = [](QPushButton*, QWidget*) {};
  const auto focus = [](QPushButton* b, QWidget* w) {
    w->setAttribute(Qt::WA_KeyboardFocusChange);  // as after Tab: the focus frame shows
    b->setFocus(Qt::TabFocusReason);
  };
  const auto unfocus = [](QPushButton* b, QWidget* w) {
    b->clearFocus();
    w->setAttribute(Qt::WA_KeyboardFocusChange, false);
  };
  const State states[] = {
      {"normal", none, none},
      {"pressed", [](QPushButton* b, QWidget*) { b->setDown(true); }, [](QPushButton* b, QWidget*) { b->setDown(false); }},
      {"disabled", [](QPushButton* b, QWidget*) { b->setEnabled(false); },
       [](QPushButton* b, QWidget*) { b->setEnabled(true); }},
      {"with the focus", focus, unfocus},
      {"pressed with the focus",
       [&](QPushButton* b, QWidget* w) {
         focus(b, w);
         b->setDown(true);
       },
       [&](QPushButton* b, QWidget* w) {
         b->setDown(false);
         unfocus(b, w);
       }},
      {"under the mouse", [](QPushButton* b, QWidget*) { b->setAttribute(Qt::WA_UnderMouse); },
       [](QPushButton* b, QWidget*) { b->setAttribute(Qt::WA_UnderMouse, false); }},
  };
  support::Form f;
  QPushButton* b = f.desktop.button(4);  // BUTTON3, the next page: a tab stop
  auto* form = dynamic_cast<qtd::FormButton*>(b);
  ASSERT_NE(form, nullptr);
  for (int ratio : {1, 2})
    for (int round = 0; round < 2; ++round) {  // the second round finds every look of the ratio kept
      QImage normal;
      for (const State& s : states) {
        s.on(b, f.window());
        const std::string what = std::string(s.name) + ", ratio " + std::to_string(ratio) + ", round " +
                                 std::to_string(round + 1);
        const QImage plain = paintButton(b, ratio, false);
        const int before = form->testSeam().copiedPaints();
        const QImage first = paintButton(b, ratio, true);  // painted the plain way and kept, or copied
        const int copied = form->testSeam().copiedPaints();
        if (round == 1) {
          EXPECT_EQ(copied, before + 1) << what << ": the look kept in the first round was copied";
        }
        const QImage second = paintButton(b, ratio, true);  // copied
        EXPECT_EQ(first, plain) << what;
        EXPECT_EQ(second, plain) << what;
        EXPECT_EQ(form->testSeam().copiedPaints(), copied + 1) << what << ": the second paint was copied";
        if (normal.isNull()) {
          normal = plain;
        } else if (std::string(s.name) != "under the mouse") {
          EXPECT_NE(plain, normal) << what << ": the state shows";
        }
        s.off(b, f.window());
      }
    }
}

// What lies under the button takes part in its look: over other pixels the kept look is
// not copied, and the button is painted anew over them.
TEST(PageButton, OverOtherPixelsTheLookIsPaintedAnew) {
  support::Form f;
  QPushButton* b = f.desktop.button(4);
  auto* form = dynamic_cast<qtd::FormButton*>(b);
  ASSERT_NE(form, nullptr);
  paintButton(b, 1, true);
  const int copied = form->testSeam().copiedPaints();
  QImage plain(b->size(), QImage::Format_ARGB32_Premultiplied), got = plain;
  plain.fill(QColor(0x40, 0xC0, 0x70));
  got.fill(QColor(0x40, 0xC0, 0x70));
  qtd::paintShortcuts.buttonPictures = false;
  b->render(&plain, QPoint(), QRegion(), QWidget::RenderFlags());
  qtd::paintShortcuts.buttonPictures = true;
  b->render(&got, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(got, plain);
  EXPECT_EQ(form->testSeam().copiedPaints(), copied);
}

}  // namespace
