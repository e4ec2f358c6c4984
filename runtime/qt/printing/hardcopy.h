// runtime/qt/printing/hardcopy.h - the hard copy's place on the sheet, its PDF and its progress box.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "runtime/qt/printing/spooler.h"

namespace qtd {

// Where the picture of the text area goes on the sheet, in printer dots.
//   resolution  the printer's horizontal dots per inch; 0 when it reports none
//   picture     the picture's size in screen pixels (W x H)
//   origin      the top-left corner of the printable area
// Normally the picture is 150 mm wide, D = 150 * R / 25.4 dots worked out in single
// precision and rounded halves to even, as high as its proportions give, and half an
// inch (R / 2 dots) in from the corner on both axes. When R is unknown, every screen
// pixel becomes 1.5 dots and the picture sits in the corner itself.
QRect hardCopyPlacement(int resolution, QSize picture, QPoint origin);

// The hard copy's one-page PDF: the picture at hardCopyPlacement on the printer's sheet,
// measured from the printable area's corner, every pixel kept exactly (grey samples for
// a grey picture, RGB otherwise). A printer without a resolution gets a sheet of 300
// dots an inch for the fallback's 1.5 dots a pixel.
QByteArray hardCopyPdf(const QImage& picture, int resolution, const Sheet& sheet);

// The box shown while the sheet is produced: "ハードコピー" with three centred lines and
// the default button "ｷｬﾝｾﾙ". Any command in it (the button, Enter, Esc, its close box)
// sets the cancel mark; it stays open until the hard copy closes it.
class HardCopyBox : public QDialog {
 public:
  // owner: the main window; clientTopLeft: its client area's top-left corner on the screen.
  HardCopyBox(QWidget* owner, QPoint clientTopLeft);

  bool cancelled() const { return cancelled_; }
  void cancel() { cancelled_ = true; }
  // Closes the box for good.
  void finish();

  void reject() override;  // Esc

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  bool cancelled_ = false;
  bool finished_ = false;
};

}  // namespace qtd
