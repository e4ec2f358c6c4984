// runtime/qt/hardcopy.cpp - the hard copy of the main window's text area on the default printer.
#include "runtime/qt/hardcopy.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include <cmath>
#include <memory>
#include <new>

#include "runtime/core/errors.h"
#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

QRect hardCopyPlacement(int resolution, QSize picture, QPoint origin, bool fallback) {
  const int w = picture.width(), h = picture.height();
  if (fallback || resolution <= 0 || w <= 0)  // 3 dots for every 2 pixels, in the corner
    return QRect(origin, QSize(w * 3 / 2, h * 3 / 2));
  // 150 mm at the printer's resolution; the default rounding mode takes halves to even.
  const float d = std::nearbyint(150.0f * static_cast<float>(resolution) / 25.4f);
  const float dh = std::nearbyint(static_cast<float>(h) * d / static_cast<float>(w));
  const int inset = resolution / 2;  // half an inch at the horizontal resolution, both axes
  return QRect(origin + QPoint(inset, inset), QSize(static_cast<int>(d), static_cast<int>(dh)));
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX = std::max(1, (letters / 26 + 1) / 2);
  baseY = std::max(1, fm.height());
}

HardCopyBox::HardCopyBox(QWidget* owner, QPoint clientTopLeft) : QDialog(owner) {
  setObjectName(QStringLiteral("hardCopyBox"));
  setWindowTitle(QStringLiteral("ハードコピー"));
  setWindowModality(Qt::WindowModal);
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

// The name the job is listed under in the print queue.
const QString DOCUMENT_NAME = QStringLiteral("Nokkura");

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

// Whether the spooler turned the document down. Qt hands the finished document to CUPS
// inside QPainter::end() and drops CUPS's answer, so a queue that rejects jobs or a
// scheduler that has gone away would pass for success. CUPS keeps the status of the
// last request of each thread; it is read back here from the CUPS library that Qt's
// print support has loaded. Without that library there is nothing more to learn.
bool spoolerRefused() {
  void* cups = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!cups) return false;
  using LastError = int (*)();  // ipp_status_t cupsLastError(void)
  const auto lastError = reinterpret_cast<LastError>(::dlsym(cups, "cupsLastError"));
  const int status = lastError ? lastError() : 0;
  ::dlclose(cups);
  return status < 0 || status > 0xFF;  // 0x0000 to 0x00FF are the successful statuses
}

}  // namespace

int QtDesktop::hardCopy() {
  // 1. The window: the main form, which retains its drawing in the text grid.
  if (!rt_ || !window_ || !area_) return rt::ERR_PRINTER;
  try {
    // 2. The default printer, without a dialog.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return rt::ERR_PRINTER;

    // 3. The drawing context at the printer's own resolution. The printable area is
    // the device's imageable area: Qt's default page margin of 10 points is dropped.
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid()) return rt::ERR_PRINTER;
    printer->setDocName(DOCUMENT_NAME);
    printer->setCopyCount(1);
    const QPageLayout layout = printer->pageLayout();
    if (!printer->setPageMargins(layout.minimumMargins(), layout.units())) return rt::ERR_PRINTER;
    // A black-on-white picture goes as grey: Qt's PDF output keeps grey pictures exact,
    // where colour ones are compressed with losses that blur the glyphs.
    const CellStyle& style = area_->style();
    const bool grey = neutral(style.foreground) && neutral(style.background);
    printer->setColorMode(grey ? QPrinter::GrayScale : QPrinter::Color);

    // 4. The progress box, owned by the main window, which takes no input meanwhile.
    // Undone on every path, in this order: the window enabled again, the box closed,
    // the keyboard focus back where it was; then the printer is released.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const bool wasEnabled = window_->isEnabled();
    bool waitCursor = false;
    std::unique_ptr<HardCopyBox> box;
    OnExit restore([&] {
      if (waitCursor) QApplication::restoreOverrideCursor();
      window_->setEnabled(wasEnabled);
      if (box) box->finish();
      if (focus && focus->isEnabled()) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
      }
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor = true;
    box = std::make_unique<HardCopyBox>(window_.get(), area_->mapToGlobal(QPoint(0, 0)));
    box->show();
    window_->setEnabled(false);
    box->setEnabled(true);  // a child window shares its owner's disabled state otherwise
    QApplication::restoreOverrideCursor();
    waitCursor = false;

    // 5. The abort check: it takes in the waiting window messages, so that the box
    // answers, and the job goes on while the box has had no command. Qt spools the
    // whole document at its end and cannot take it back once started, so the check
    // comes before the document starts; a cancel then prints nothing at all.
    const auto goOn = [&] {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      return !box->cancelled();
    };
    if (!goOn()) return 0;

    // 7 (built first, so that a failure sends no empty sheet). The picture: the whole
    // 80 x 24 text area whatever the window's size, on white, no buttons, no caret.
    QImage picture;
    try {
      picture = renderGrid(rt_->grid(), style);
    } catch (const std::bad_alloc&) {
      return rt::ERR_OUT_OF_MEMORY;
    }
    if (picture.isNull()) return rt::ERR_OUT_OF_MEMORY;
    if (!goOn()) return 0;

    // 6. The document and its one page.
    QPainter painter;
    if (!painter.begin(printer.get())) return rt::ERR_PRINTER;
    // Every screen pixel a sharp block of dots, not blurred into its neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    // 8. The normal placement, or once more at 1.5 dots a pixel in the corner. The
    // painter's coordinates start at the printable area's corner.
    const int resolution = printer->logicalDpiX();
    const auto transfer = [&](bool fallback) {
      painter.drawImage(hardCopyPlacement(resolution, picture.size(), QPoint(0, 0), fallback), picture);
      return painter.isActive() && printer->printerState() != QPrinter::Error;
    };
    bool sent = transfer(resolution <= 0);
    if (!sent && resolution > 0) sent = transfer(true);

    // 9. The page and the document end: Qt hands the document to the spooler here.
    const bool ended = painter.end();
    if (!sent || !ended || printer->printerState() == QPrinter::Error || spoolerRefused())
      return rt::ERR_PRINTER;
    return 0;  // 10 and 11: the guard above, then the printer, on the way out
  } catch (const std::bad_alloc&) {
    return rt::ERR_OUT_OF_MEMORY;
  } catch (...) {
    return rt::ERR_PRINTER;
  }
}

}  // namespace qtd
