// runtime/qt/window/button.h - a page button of the form: focus kept off it by clicks, its looks painted once and copied.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>
#include <QStyleOptionButton>

#include <vector>

namespace qtd {

// A button of the form. A click never takes the keyboard focus; a tab stop of the
// definition is reached with Tab and Shift+Tab, and Space then presses it as a click
// does. The program's focus request after a click (DRAWPAGE's) gives the keys back to
// the text area. A press of the mouse that is down meanwhile keeps its click: Qt lets a
// press go when its button loses the focus, which a button reached by Tab does then.
//
// Its key (the definition's shortcut) is its click at once, queued in its turn among the
// keys: not Qt's animated click, which would come a tenth of a second later, after keys
// typed meanwhile, and take the focus. A disabled button's key does nothing.
//
// Each look the style gives it (up, pressed, disabled, with the focus, ...) is painted
// once, the plain way, and kept with the pixels it was painted over; a repaint over the
// same pixels in the same look copies the kept result, so a press and a release cost a
// copy instead of the style's drawing and the label's text layout.
class FormButton : public QPushButton {
 public:
  FormButton(const QString& caption, bool tabStop, QWidget* parent);

  // The test seam: what only the tests ask of the button.
  class TestSeam {
   public:
    explicit TestSeam(const FormButton& b) : b_(b) {}
    int copiedPaints() const { return b_.copied_; }  // repaints copied from a kept look

   private:
    const FormButton& b_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 protected:
  bool event(QEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // What the style draws the button from, and the pixels before and after, in device pixels.
  struct Look {
    QStyleOptionButton option;
    QString font;     // the font's key
    const void* style = nullptr;
    int ratio = 0;
    QImage under;     // what lay under the button
    QImage shown;     // the button painted over it
  };
  static constexpr std::size_t LOOK_LIMIT = 8;  // looks kept; the oldest goes first
  void paintPlain();
  bool sameLook(const Look& look, const QStyleOptionButton& option, int ratio, const QString& font) const;

  std::vector<Look> looks_;
  int copied_ = 0;
};

}  // namespace qtd
