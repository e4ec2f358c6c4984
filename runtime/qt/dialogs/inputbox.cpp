// runtime/qt/dialogs/inputbox.cpp - the one-line input box: a prompt, a field, "OK" and "ｷｬﾝｾﾙ", laid out in dialog units.
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "runtime/qt/dialogs/dialogunits.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

namespace {

// The layout in dialog units; the sizes are those of the dialog's client area.
struct Place {
  int x, y, w, h;
};
constexpr Place BOX{103, 48, 190, 60};  // offset from the owner's client area, and size
constexpr Place PROMPT{8, 8, 174, 8};
constexpr Place FIELD{8, 21, 174, 10};
constexpr Place OK_BUTTON{15, 38, 40, 14};
constexpr Place CANCEL_BUTTON{64, 38, 40, 14};

QRect pixels(const DialogUnits& du, const Place& p) { return du.rect(p.x, p.y, p.w, p.h); }

// A top-left corner that keeps a box of this outer size on the screen that holds it.
QPoint onScreen(QPoint at, const QSize& size, const QWidget* near) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen && near) screen = near->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return at;
  const QRect avail = screen->availableGeometry();
  at.setX(std::max(avail.left(), std::min(at.x(), avail.right() + 1 - size.width())));
  at.setY(std::max(avail.top(), std::min(at.y(), avail.bottom() + 1 - size.height())));
  return at;
}

}  // namespace

rt::Text QtDesktop::inputBox(const rt::InputBoxRequest& r) {
  // Owned by the main window; placed from the owner's client area: the text area for
  // the main form, the control itself for a control.
  QWidget* client = area_;
  if (r.owner != rt::NULL_WINDOW && r.owner != rt::MAIN_WINDOW)
    if (QPushButton* b = button(r.owner)) client = b;

  QDialog box(window_.get());
  box.setObjectName(QStringLiteral("inputBox"));
  box.setWindowTitle(QString::fromUtf8(r.caption));
  box.setWindowModality(Qt::ApplicationModal);
  box.setSizeGripEnabled(false);

  const DialogUnits du(box.font());

  auto* prompt = new QLabel(QString::fromUtf8(r.prompt), &box);
  prompt->setObjectName(QStringLiteral("prompt"));
  prompt->setTextFormat(Qt::PlainText);  // the program's text, never read as markup
  prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  prompt->setWordWrap(true);
  prompt->setGeometry(pixels(du, PROMPT));

  auto* field = new QLineEdit(&box);
  field->setObjectName(QStringLiteral("field"));
  field->setMaxLength(rt::InputBoxRequest::MAX_LENGTH);
  field->setText(QString::fromUtf8(r.initial));  // the page prompt passes "": an empty field
  field->selectAll();
  field->setGeometry(pixels(du, FIELD));

  auto* ok = new QPushButton(QStringLiteral("OK"), &box);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setGeometry(pixels(du, OK_BUTTON));
  ok->setDefault(true);  // Enter in the field means OK
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

  auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), &box);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setGeometry(pixels(du, CANCEL_BUTTON));
  QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);  // Esc and the close box reject too

  box.setFixedSize(du.x(BOX.w), du.y(BOX.h));
  // The frame is not known before the box shows: take the one the main window has.
  QSize outer = box.size();
  if (window_) outer += window_->frameGeometry().size() - window_->geometry().size();
  const QPoint origin = client ? client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  box.move(onScreen(origin + QPoint(du.x(BOX.x), du.y(BOX.y)), outer, client));
  field->setFocus(Qt::OtherFocusReason);
  keepOnScreen(&box, window_.get());

  const int result = box.exec();
  reactivate();  // the keys go back to the text area, answered or cancelled
  if (result != QDialog::Accepted) return rt::CANCEL_MARKER;
  return field->text().toUtf8().toStdString();
}

}  // namespace qtd
