// runtime/qt/dialogs/dialogs.cpp - the message box and the run-time error report, owned by the main window.
#include <QMessageBox>

#include "runtime/qt/qtdesktop.h"

namespace qtd {

namespace {

QMessageBox::Icon iconOf(int icon) {
  switch (icon) {
    case rt::MB_ICON_QUESTION: return QMessageBox::Question;
    case rt::MB_ICON_EXCLAMATION: return QMessageBox::Warning;
    case rt::MB_ICON_INFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int QtDesktop::messageBox(const rt::MessageBoxRequest& r) {
  if ((r.buttons & rt::MB_BUTTON_SET) == rt::MB_OK) {
    QMessageBox box(iconOf(r.icon), QString::fromUtf8(r.caption), QString::fromUtf8(r.text), QMessageBox::Ok,
                    window_.get());
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Ok);
    keepOnScreen(&box, window_.get());
    box.exec();
    reactivate();
    return rt::ID_OK;
  }
  const bool yesNo = (r.buttons & rt::MB_BUTTON_SET) == rt::MB_YES_NO;
  QMessageBox box(iconOf(r.icon), QString::fromUtf8(r.caption), QString::fromUtf8(r.text),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                  window_.get());
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(r.buttons & rt::MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
  // Esc and the close box answer the last button: Cancel, or No where there is none.
  box.setEscapeButton(yesNo ? QMessageBox::No : QMessageBox::Cancel);
  keepOnScreen(&box, window_.get());
  const int answer = box.exec();
  reactivate();
  switch (answer) {
    case QMessageBox::Yes: return rt::ID_YES;
    case QMessageBox::No: return rt::ID_NO;
    default: return rt::ID_CANCEL;
  }
}

// The error report is the OK box with the warning sign.
void QtDesktop::errorReport(const rt::Text& caption, const rt::Text& text) {
  messageBox({rt::MAIN_WINDOW, caption, text, rt::MB_OK, rt::MB_ICON_EXCLAMATION});
}

}  // namespace qtd
