// tests/runtime/inputbox_test.cpp - the real input box answered from a timer: its layout in
// dialog units, the answers Enter, OK, Esc, ｷｬﾝｾﾙ and the close box give, the field's limit.
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/runtime/support.h"

using support::Form;
using support::ModalScript;

namespace {

const rt::Text CAPTION = "頁の指定";
const rt::Text PROMPT = "1～ 4のぺージＮＯを入カして下さい";

struct Box {
  QDialog* dialog = nullptr;
  QLabel* prompt = nullptr;
  QLineEdit* field = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

// The input box if w is one, with its parts; dialog is null otherwise.
Box parts(QWidget* w) {
  Box b;
  auto* d = qobject_cast<QDialog*>(w);
  if (!d || d->objectName() != "inputBox" || !d->isVisible()) return b;
  b.prompt = d->findChild<QLabel*>();
  b.field = d->findChild<QLineEdit*>();
  for (QPushButton* p : d->findChildren<QPushButton*>()) (p->text() == "OK" ? b.ok : b.cancel) = p;
  if (b.prompt && b.field && b.ok && b.cancel) b.dialog = d;
  return b;
}

// Types a text into the widget, one key a character, Japanese ones included.
void type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    const int key = c.isDigit() && c.unicode() < 128 ? Qt::Key_0 + c.digitValue()
                    : c == u' '                      ? Qt::Key_Space
                                                     : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(key), QString(c), Qt::NoModifier);
  }
}

// Asks through the runtime, as the program does, while `answer` acts on the shown box.
rt::Text ask(const std::function<void(const Box&)>& answer, rt::Text initial = "") {
  ModalScript script({[&](QWidget* w) {
    const Box b = parts(w);
    if (!b.dialog) return false;
    answer(b);
    return true;
  }});
  const rt::Text got = rt::inputBox(rt::MAIN_WINDOW, CAPTION, PROMPT, initial);
  EXPECT_TRUE(script.done()) << script.failure();
  return got;
}

// Dialog units to pixels from the font's base units: the average width of the 52 letters
// to the nearest pixel, and the font's height.
struct Units {
  int bx, by;
  explicit Units(const QFont& font) {
    const QFontMetrics fm(font);
    bx = static_cast<int>(std::lround(fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0));
    by = fm.height();
  }
  int x(int u) const { return static_cast<int>(std::lround(u * bx / 4.0)); }
  int y(int u) const { return static_cast<int>(std::lround(u * by / 8.0)); }
  QRect r(int x0, int y0, int w, int h) const { return {x(x0), y(y0), x(w), y(h)}; }
};

}  // namespace

TEST(InputBox, IsLaidOutInDialogUnitsOfItsFontFromTheOwnersClientArea) {
  Form f;
  // Two fonts, so that a layout in fixed pixels fails one of them; the window at the
  // screen's corner, so that the larger box still fits on the screen.
  f.window()->move(0, 0);
  ASSERT_TRUE(support::waitFor([&] { return f.window()->pos() == QPoint(0, 0); })) << "waited for the window to move";
  const QFont appFont = QApplication::font();
  QFont large = appFont;
  large.setPixelSize(16);
  for (const QFont& font : {appFont, large}) {
    QApplication::setFont(font);
    // The menu bar takes the new font too: let the window lay itself out again.
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    const rt::Text got = ask([&](const Box& b) {
      const Units u(b.dialog->font());
      SCOPED_TRACE("base units " + std::to_string(u.bx) + " x " + std::to_string(u.by));
      EXPECT_EQ(QFontInfo(b.dialog->font()).pixelSize(), QFontInfo(font).pixelSize()) << "the box uses the dialog font";
      EXPECT_EQ(b.dialog->parentWidget(), f.window());
      EXPECT_EQ(b.dialog->windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(QApplication::activeModalWidget(), b.dialog);
      EXPECT_EQ(b.dialog->windowTitle(), "頁の指定");
      EXPECT_EQ(b.prompt->text(), "1～ 4のぺージＮＯを入カして下さい");
      EXPECT_TRUE(b.field->text().isEmpty());
      EXPECT_EQ(b.field->maxLength(), 64);
      EXPECT_TRUE(b.field->hasFocus());
      EXPECT_TRUE(b.ok->isDefault());
      EXPECT_FALSE(b.cancel->isDefault());
      EXPECT_EQ(b.cancel->text(), "ｷｬﾝｾﾙ");

      EXPECT_EQ(b.dialog->size(), QSize(u.x(190), u.y(60))) << "the client area";
      EXPECT_EQ(b.dialog->minimumSize(), b.dialog->maximumSize()) << "a box of fixed size";
      EXPECT_EQ(b.dialog->pos(), f.area()->mapToGlobal(QPoint(0, 0)) + QPoint(u.x(103), u.y(48)));
      EXPECT_EQ(b.prompt->geometry(), u.r(8, 8, 174, 8));
      EXPECT_EQ(b.field->geometry(), u.r(8, 21, 174, 10));
      EXPECT_EQ(b.ok->geometry(), u.r(15, 38, 40, 14));
      EXPECT_EQ(b.cancel->geometry(), u.r(64, 38, 40, 14));
      b.dialog->reject();
    });
    EXPECT_EQ(got, rt::CANCEL_MARKER);
  }
  QApplication::setFont(appFont);
}

TEST(InputBox, StaysOnTheScreenWhenTheOwnerIsNearItsEdge) {
  Form f;
  const QRect screen = f.window()->screen()->availableGeometry();
  f.window()->move(screen.right() - 100, screen.bottom() - 100);
  ASSERT_TRUE(support::waitFor([&] { return f.window()->pos().x() > screen.center().x(); }))
      << "waited for the window to move";
  ask([&](const Box& b) {
    const QRect g = b.dialog->frameGeometry();
    EXPECT_TRUE(screen.contains(g)) << "the screen " << screen.width() << " x " << screen.height() << ", the box at "
                                    << g.x() << ", " << g.y() << ", " << g.width() << " x " << g.height();
    b.dialog->reject();
  });
}

TEST(InputBox, EnterAndOkAnswerTheTextEscCancelAndTheCloseBoxGiveTheMarker) {
  struct Case {
    const char* how;
    QString typed;
    std::function<void(const Box&)> finish;
    rt::Text result;
  };
  const auto enter = [](const Box& b) { QTest::keyClick(b.field, Qt::Key_Return); };
  const Case cases[] = {
      {"Enter", "3", enter, "3"},
      {"Enter with blanks", "  3", enter, "  3"},
      {"Enter, keypad", "12", [](const Box& b) { QTest::keyClick(b.field, Qt::Key_Enter, Qt::KeypadModifier); }, "12"},
      {"Enter, Japanese as UTF-8", "３ページ", enter, "３ページ"},
      {"Enter on an empty field", "", enter, ""},
      {"OK", "2", [](const Box& b) { QTest::mouseClick(b.ok, Qt::LeftButton); }, "2"},
      {"Esc", "3", [](const Box& b) { QTest::keyClick(b.field, Qt::Key_Escape); }, rt::CANCEL_MARKER},
      {"ｷｬﾝｾﾙ", "3", [](const Box& b) { QTest::mouseClick(b.cancel, Qt::LeftButton); }, rt::CANCEL_MARKER},
      {"ｷｬﾝｾﾙ by Tab and Space", "3",
       [](const Box& b) {
         QTest::keyClick(b.field, Qt::Key_Tab);  // to OK
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         EXPECT_EQ(QApplication::focusWidget(), b.cancel);
         QTest::keyClick(b.cancel, Qt::Key_Space);
       },
       rt::CANCEL_MARKER},
      {"close box", "3", [](const Box& b) { b.dialog->close(); }, rt::CANCEL_MARKER},
  };
  Form f;
  for (const Case& c : cases) {
    const rt::Text got = ask([&](const Box& b) {
      EXPECT_TRUE(b.field->text().isEmpty()) << c.how << ": every showing starts empty";
      type(b.field, c.typed);
      EXPECT_EQ(b.field->text(), c.typed) << c.how;
      c.finish(b);
    });
    EXPECT_EQ(got, c.result) << c.how;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.how << ": the box has closed";
    EXPECT_TRUE(support::waitFor([&] { return f.window()->isActiveWindow(); }))
        << c.how << ": waited for the main window to be active again, so that keys reach it";
  }
}

TEST(InputBox, TheFieldTakesAtMost64Characters) {
  Form f;
  const QString digits = QString("1234567890").repeated(7);
  const rt::Text got = ask([&](const Box& b) {
    type(b.field, digits);
    EXPECT_EQ(b.field->text().size(), 64);
    QTest::keyClick(b.field, Qt::Key_Return);
  });
  EXPECT_EQ(got, digits.left(64).toStdString());

  // Pasted text is cut to the limit as well, Japanese characters counted one each.
  const QString kana = QString("ページ").repeated(30);
  const rt::Text pasted = ask([&](const Box& b) {
    b.field->insert(kana);
    QTest::keyClick(b.field, Qt::Key_Return);
  });
  EXPECT_EQ(pasted, kana.left(64).toStdString());
}
