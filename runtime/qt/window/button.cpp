// runtime/qt/window/button.cpp - a page button of the form: focus kept off it by clicks, its looks painted once and copied.
#include "runtime/qt/window/button.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QShortcutEvent>
#include <QPainter>
#include <QStylePainter>

#include <cstring>

#include "runtime/qt/window/paint.h"

namespace qtd {

namespace {

// The pixels of a rectangle of a 32-bit image, copied out or compared, line by line.
QImage copyOut(const DevicePixels& d) {
  QImage image(d.rect.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < d.rect.height(); ++y)
    std::memcpy(image.scanLine(y), d.first + y * d.stride, std::size_t(d.rect.width()) * sizeof(QRgb));
  return image;
}

bool holds(const DevicePixels& d, const QImage& image) {
  if (image.size() != d.rect.size()) return false;
  for (int y = 0; y < d.rect.height(); ++y)
    if (std::memcmp(image.constScanLine(y), d.first + y * d.stride, std::size_t(d.rect.width()) * sizeof(QRgb)) != 0)
      return false;
  return true;
}

void copyIn(const DevicePixels& d, const QImage& image) {
  for (int y = 0; y < d.rect.height(); ++y)
    std::memcpy(d.first + y * d.stride, image.constScanLine(y), std::size_t(d.rect.width()) * sizeof(QRgb));
}

}  // namespace

FormButton::FormButton(const QString& caption, bool tabStop, QWidget* parent) : QPushButton(caption, parent) {
  setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
  setAutoDefault(false);
}

bool FormButton::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut) {
    // Only its own key reaches it (the shortcut map knows no other for it), and only
    // while it is enabled; an ambiguous key is left to do nothing.
    if (!static_cast<QShortcutEvent*>(e)->isAmbiguous()) click();
    return true;
  }
  return QPushButton::event(e);
}

void FormButton::focusOutEvent(QFocusEvent* e) {
  // The mouse's press goes on to its release (its click, or none if released off the
  // button); Qt's button would let it go here. A press of Space is let go, as ever.
  if (isDown() && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    QWidget::focusOutEvent(e);
    return;
  }
  QPushButton::focusOutEvent(e);
}

// The palette is compared by its key, which two palettes share only when they hold the
// same colours: at worst a look is painted anew.
bool FormButton::sameLook(const Look& look, const QStyleOptionButton& option, int ratio, const QString& font) const {
  const QStyleOptionButton& o = look.option;
  return look.ratio == ratio && look.style == style() && o.state == option.state && o.features == option.features &&
         o.rect == option.rect && o.direction == option.direction && o.iconSize == option.iconSize &&
         o.palette.cacheKey() == option.palette.cacheKey() && o.icon.cacheKey() == option.icon.cacheKey() &&
         o.text == option.text && look.font == font;
}

// The style's frame with its pressed and focus looks (its bevel), the definition's white
// ground inside the frame whatever the style would fill it with (a dark style's face
// would leave the black caption unreadable), then the caption in the button's palette:
// black, or grey while disabled. The focus frame is drawn again over the ground, for the
// styles that draw it inside the frame.
void FormButton::paintPlain() {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  p.drawControl(QStyle::CE_PushButtonBevel, option);
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  p.fillRect(rect().adjusted(frame, frame, -frame, -frame), Qt::white);
  p.drawControl(QStyle::CE_PushButtonLabel, option);
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    focus.backgroundColor = Qt::white;
    p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

void FormButton::paintEvent(QPaintEvent* e) {
  // Only a repaint of the whole button, straight into the pixels, is copied or kept.
  if (!paintShortcuts.buttonPictures || !e->region().contains(rect())) {
    paintPlain();
    return;
  }
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString font = this->font().key();
  QImage under;
  int ratio = 0;
  {
    QPainter p(this);
    const DevicePixels d = devicePixels(p, rect());
    if (d.first) {
      ratio = d.ratio;
      for (const Look& look : looks_)
        if (sameLook(look, option, ratio, font) && holds(d, look.under)) {
          copyIn(d, look.shown);
          ++copied_;
          return;
        }
      under = copyOut(d);
    }
  }
  paintPlain();  // the plain way, then the look is kept
  if (under.isNull()) return;
  QPainter p(this);
  const DevicePixels d = devicePixels(p, rect());
  if (!d.first || d.ratio != ratio) return;
  if (looks_.size() >= LOOK_LIMIT) looks_.erase(looks_.begin());
  looks_.push_back({option, font, style(), ratio, std::move(under), copyOut(d)});
}

}  // namespace qtd
