// tests/runtime/contrast_test.cpp - the page buttons readable in every style: black captions on a white ground, a disabled one greyed, the style's frame and focus look kept.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "tests/runtime/support.h"

namespace {

// The relative luminance of a colour and the contrast ratio of two, as WCAG defines them.
double luminance(QRgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The caption's ground (the commonest colour inside the frame) and its ink (the pixel
// farthest from the ground in luminance), in a picture of the button.
struct Caption {
  QRgb ground = 0, ink = 0;
  double ratio() const { return contrast(ground, ink); }
};
Caption caption(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRect inside = image.rect().adjusted(4, 4, -4, -4);
  std::map<QRgb, int> counts;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
  Caption c;
  int most = 0;
  for (auto [colour, n] : counts)
    if (n > most) most = n, c.ground = colour;
  double far = -1;
  for (auto [colour, n] : counts)
    if (std::abs(luminance(colour) - luminance(c.ground)) > far) far = std::abs(luminance(colour) - luminance(c.ground)), c.ink = colour;
  return c;
}

// A dark palette, as a desktop's dark theme gives the application.
QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
  p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
  p.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
  p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xE4));
  return p;
}

// A style with the palette it brings, or a dark palette over Fusion; restored afterwards.
struct Look {
  const char* name;
  const char* style;  // as QStyleFactory names it
  bool darkPalette;   // the dark palette over the style's own
};
const Look LOOKS[] = {
    {"Fusion", "Fusion", false},
    {"Fusion with a dark palette", "Fusion", true},
    {"Windows with a dark palette", "Windows", true},
    {"Adwaita-Dark", "Adwaita-Dark", false},
};

class Styled : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    const Look& look = GetParam();
    if (!QStyleFactory::keys().contains(QString::fromUtf8(look.style), Qt::CaseInsensitive))
      GTEST_SKIP() << look.style << " is not installed (adwaita-qt6; scripts/install-deps)";
    savedStyle_ = QApplication::style()->name();
    savedPalette_ = QApplication::palette();
    QApplication::setStyle(QString::fromUtf8(look.style));
    if (look.darkPalette) QApplication::setPalette(darkPalette());
  }
  void TearDown() override {
    if (savedStyle_.isEmpty()) return;
    QApplication::setStyle(savedStyle_);
    QApplication::setPalette(savedPalette_);
  }

 private:
  QString savedStyle_;
  QPalette savedPalette_;
};

TEST_P(Styled, TheCaptionsAreBlackOnWhiteAndADisabledOneIsGreyed) {
  support::Form f(rt::PROGRAM);
  QPushButton* first = f.desktop.button(2);
  QPushButton* next = f.desktop.button(4);
  rt::enable(3, false);  // 前 頁, as on the first page
  QPushButton* previous = f.desktop.button(3);
  const Caption enabled = caption(next->grab().toImage());
  const Caption disabled = caption(previous->grab().toImage());
  RecordProperty(std::string("contrast ") + GetParam().name, std::to_string(enabled.ratio()));
  std::printf("%s: caption contrast %.2f : 1 (ground #%06X, ink #%06X), disabled %.2f : 1 (ink #%06X)\n",
              GetParam().name, enabled.ratio(), enabled.ground & 0xFFFFFF, enabled.ink & 0xFFFFFF,
              disabled.ratio(), disabled.ink & 0xFFFFFF);
  EXPECT_EQ(enabled.ground & 0xFFFFFF, 0xFFFFFFu) << "the ground is white";
  EXPECT_GE(enabled.ratio(), 4.5) << "the caption reads as text must (WCAG)";
  EXPECT_LT(luminance(enabled.ink), 0.01) << "the ink is black";
  EXPECT_EQ(disabled.ground & 0xFFFFFF, 0xFFFFFFu) << "a disabled button keeps the white ground";
  EXPECT_GT(luminance(disabled.ink), luminance(enabled.ink) + 0.1) << "a disabled caption is greyed";
  EXPECT_GE(disabled.ratio(), 2.5) << "and still seen";

  // The style's frame: the edges are not the ground. Its focus look: a button with the
  // focus, as after Tab, is drawn otherwise than one without.
  const QImage plain = first->grab().toImage().convertToFormat(QImage::Format_RGB32);
  bool framed = false;  // a pixel of the second row or the last that is not white
  for (int x = 0; x < plain.width(); ++x)
    for (int y : {1, plain.height() - 1}) framed = framed || (plain.pixel(x, y) | 0xFF000000) != 0xFFFFFFFF;
  EXPECT_TRUE(framed) << "the style's frame shows";
  f.window()->setAttribute(Qt::WA_KeyboardFocusChange);
  first->setFocus(Qt::TabFocusReason);
  const QImage focused = first->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_NE(focused, plain) << "the focus shows";
  EXPECT_GE(caption(focused).ratio(), 4.5) << "with the focus too";
  // The row of buttons as a picture, among the run's artefacts.
  const char* artifacts = std::getenv("NOKKURA_ARTIFACTS");
  if (!artifacts) return;
  QImage strip(QSize(400, 22), QImage::Format_RGB32);
  strip.fill(Qt::white);
  for (int k = 0; k < 5; ++k) {
    const QImage b = f.desktop.button(2 + k)->grab().toImage();
    QPainter(&strip).drawImage(80 * k, 0, b);
  }
  QString name = QString::fromUtf8(GetParam().name).replace(' ', '-');
  strip.save(QString::fromUtf8(artifacts) + "/buttons-" + name + ".png");
}

INSTANTIATE_TEST_SUITE_P(, Styled, ::testing::ValuesIn(LOOKS), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
