// runtime/qt/dialogs.cpp - the message box and the run-time error report, owned by the main window.
#include <QMessageBox>

#include "runtime/qt/qtdesktop.h"

namespace qtd {

int QtDesktop::messageBox(const rt::MessageBoxRequest& r) {
  QMessageBox box(r.icon == rt::MB_ICON_QUESTION ? QMessageBox::Question : QMessageBox::NoIcon,
                  QString::fromUtf8(r.caption), QString::fromUtf8(r.text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_.get());
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);  // Esc and the close box answer Cancel
  const int answer = box.exec();
  reactivate();
  switch (answer) {
    case QMessageBox::Yes: return rt::ID_YES;
    case QMessageBox::No: return rt::ID_NO;
    default: return rt::ID_CANCEL;
  }
}

void QtDesktop::errorReport(const rt::Text& caption, const rt::Text& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption), QString::fromUtf8(text),
                  QMessageBox::Ok, window_.get());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  reactivate();
}

}  // namespace qtd
