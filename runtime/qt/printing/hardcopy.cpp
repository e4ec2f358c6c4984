// runtime/qt/printing/hardcopy.cpp - the hard copy of the main window's text area on the default printer.
#include "runtime/qt/printing/hardcopy.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <memory>
#include <vector>
#include <string>
#include <system_error>

#include "runtime/core/errors.h"
#include "runtime/core/runtime.h"
#include "runtime/qt/dialogs/dialogunits.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

QRect hardCopyPlacement(int resolution, QSize picture, QPoint origin) {
  const int w = picture.width(), h = picture.height();
  if (resolution <= 0 || w <= 0)  // 3 dots for every 2 pixels, in the corner
    return QRect(origin, QSize(w * 3 / 2, h * 3 / 2));
  // 150 mm at the printer's resolution; the default rounding mode takes halves to even.
  const float d = std::nearbyint(150.0f * static_cast<float>(resolution) / 25.4f);
  const float dh = std::nearbyint(static_cast<float>(h) * d / static_cast<float>(w));
  const int inset = resolution / 2;  // half an inch at the horizontal resolution, both axes
  return QRect(origin + QPoint(inset, inset), QSize(static_cast<int>(d), static_cast<int>(dh)));
}

QByteArray hardCopyPdf(const QImage& picture, int resolution, const Sheet& sheet) {
  const bool grey = picture.format() == QImage::Format_Grayscale8;
  const QImage image = grey ? picture : picture.convertToFormat(QImage::Format_RGB888);
  if (image.isNull()) return {};
  const qsizetype row = qsizetype(image.width()) * (grey ? 1 : 3);
  QByteArray samples;
  samples.reserve(row * image.height());
  for (int y = 0; y < image.height(); ++y) samples.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
  const QByteArray packed = qCompress(samples, 9).mid(4);  // a zlib stream, without Qt's length in front
  if (packed.isEmpty()) return {};

  // The place in points (1/72 inch) from the sheet's lower left corner, as PDF counts.
  const double dot = 72.0 / (resolution > 0 ? resolution : 300), mm = 72.0 / 25.4;
  const QRect place = hardCopyPlacement(resolution, image.size(), QPoint(0, 0));
  const double width = place.width() * dot, height = place.height() * dot;
  const double left = sheet.left * mm + place.x() * dot;
  const double bottom = sheet.height * mm - (sheet.top * mm + place.y() * dot) - height;
  const auto num = [](double v) { return QByteArray::number(v, 'f', 4); };
  const QByteArray content = "q " + num(width) + " 0 0 " + num(height) + " " + num(left) + " " + num(bottom) +
                             " cm /Picture Do Q";

  QByteArray pdf = "%PDF-1.4\n";
  std::vector<qsizetype> offsets;
  const auto object = [&](const QByteArray& body) {
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const auto stream = [](const QByteArray& dictionary, const QByteArray& data) {
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(sheet.width * mm) + " " + num(sheet.height * mm) +
         "] /Resources << /XObject << /Picture 5 0 R >> >> /Contents 4 0 R >>");
  object(stream("", content));
  object(stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) + " /Height " +
                    QByteArray::number(image.height()) + (grey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
                    " /BitsPerComponent 8 /Filter /FlateDecode",
                packed));
  object("<< /Title (Nokkura) /Producer (Nokkura) >>");
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype at : offsets) pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

HardCopyBox::HardCopyBox(QWidget* owner, QPoint clientTopLeft) : QDialog(owner) {
  setObjectName(QStringLiteral("hardCopyBox"));
  setWindowTitle(QStringLiteral("ハードコピー"));
  // Not modal: the main window is disabled meanwhile, and a modal box would make the
  // system drop the main window's close requests instead of handing them over.
  setWindowModality(Qt::NonModal);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The layout in dialog units of the box's own font: a box of 90 x 64 at (118, 50)
  // from the owner's client area, three lines 90 x 8, the button 32 x 14 at (29, 44).
  const DialogUnits du(font());
  setFixedSize(du.x(90), du.y(64));
  move(clientTopLeft + QPoint(du.x(118), du.y(50)));
  const char* const lines[] = {"印刷スプーラに", "データ", "を送っています。"};
  const int tops[] = {8, 18, 28};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(QString::fromUtf8(lines[i]), this);
    label->setObjectName(QStringLiteral("line%1").arg(i + 1));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(du.rect(0, tops[i], 90, 8));
  }
  auto* button = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  button->setObjectName(QStringLiteral("cancelButton"));
  button->setGeometry(du.rect(29, 44, 32, 14));
  button->setDefault(true);  // Enter presses it
  connect(button, &QPushButton::clicked, this, [this] { cancel(); });
  button->setFocus(Qt::OtherFocusReason);
}

void HardCopyBox::finish() {
  finished_ = true;
  close();
}

void HardCopyBox::reject() {
  // Esc is a command of the box like its button: it cancels, and the box stays until
  // the hard copy has let go of the printer.
  if (finished_)
    QDialog::reject();
  else
    cancel();
}

void HardCopyBox::closeEvent(QCloseEvent* e) {
  if (finished_) {
    QDialog::closeEvent(e);
    return;
  }
  cancel();
  e->ignore();
}

namespace {

// Runs f when the scope is left, on every path.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

bool neutral(const QColor& c) { return c.red() == c.green() && c.green() == c.blue(); }

}  // namespace

void QtDesktop::hardCopy(std::source_location where) {
  // The window: the main form, which retains its drawing in the text grid.
  if (!rt_ || !window_ || !area_) rt::raise(rt::ERR_PRINTER, {}, where);
  // The print system, loaded by the first print: without it no printer can be asked,
  // and the report says what is missing.
  if (std::string why; !loadPrintSystem(&why)) rt::raise(rt::ERR_PRINTER, why, where);
  // The picture of that moment: the whole 80 x 24 text area whatever the window's
  // size, on white, no buttons, no caret. A black-on-white picture goes as grey
  // samples, a third of the size of colour ones. A picture that cannot be had is
  // memory that ran out (QImage says so with a null picture, not an exception).
  const CellStyle& style = area_->style();
  QImage picture = renderGrid(rt_->grid(), style);
  if (!picture.isNull() && neutral(style.foreground) && neutral(style.background))
    picture = picture.convertToFormat(QImage::Format_Grayscale8);
  if (picture.isNull()) rt::raise(rt::ERR_OUT_OF_MEMORY, {}, where);
  try {
    // The progress box, owned by the main window, which takes no input meanwhile; it is
    // on screen before the printer is first asked anything. Undone on every path, in
    // this order: the window enabled again, the box closed, the keyboard focus back
    // where it was. A close request meanwhile is held by the runtime until the command
    // has ended, and its question asked then.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const bool wasEnabled = window_->isEnabled();
    std::unique_ptr<HardCopyBox> box;
    OnExit restore([&] {
      window_->setEnabled(wasEnabled);
      if (box) box->finish();
      if (focus && focus->isEnabled()) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
      }
    });
    {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      OnExit cursor([] { QApplication::restoreOverrideCursor(); });
      box = std::make_unique<HardCopyBox>(window_.get(), area_->mapToGlobal(QPoint(0, 0)));
      keepOnScreen(box.get(), window_.get());  // its button within reach wherever the window is
      box->show();
      window_->setEnabled(false);
      box->setEnabled(true);  // a child window shares its owner's disabled state otherwise
    }

    // The job runs on its own thread; here the window messages are taken in until it
    // has ended: the box answers, the window repaints. A command in the box gives the
    // job up, and the box stays until the job has let go of the printer.
    SpoolJob job(
        PrintServer::current(),
        [picture](int resolution, const Sheet& sheet) { return hardCopyPdf(picture, resolution, sheet); },
        [] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection); });
    while (!job.finished()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (box->cancelled()) job.cancel();
    }
    if (const int err = job.result()) rt::raise(err, {}, where);
  } catch (const std::system_error&) {
    rt::raise(rt::ERR_PRINTER, {}, where);  // the job's thread could not be started
  }
}

}  // namespace qtd
