// tests/runtime/pagekeys_test.cpp - the page buttons by keyboard: their keys, their tooltips and key bindings, Tab and Space.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/runtime/support.h"

namespace {

using support::Form;

struct PageKey {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  rt::Window button;
  const char* shown;  // the tooltip: the key as the desktop names it
};
const PageKey PAGE_KEYS[] = {
    {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 2, "Ctrl+Home"},
    {"PageUp", Qt::Key_PageUp, Qt::NoModifier, 3, "PgUp"},
    {"PageDown", Qt::Key_PageDown, Qt::NoModifier, 4, "PgDown"},
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 5, "Ctrl+End"},
    {"Ctrl+G", Qt::Key_G, Qt::ControlModifier, 6, "Ctrl+G"},
};

// Where the page is, as SETBUTTONS leaves the previous and next buttons.
struct Place {
  const char* what;
  bool previous, next;
};
const Place PLACES[] = {{"first page", false, true}, {"middle page", true, true}, {"last page", true, false}};

TEST(PageKeys, EachKeyIsItsButtonsClickInItsTurnAndNothingWhileTheButtonIsDisabled) {
  Form f(rt::PROGRAM);
  for (const Place& place : PLACES) {
    rt::enable(3, place.previous);
    rt::enable(4, place.next);
    for (const PageKey& k : PAGE_KEYS) {
      SCOPED_TRACE(std::string(place.what) + ", " + k.what);
      f.area()->setFocus();
      const bool enabled = f.desktop.button(k.button)->isEnabled();
      QTest::keyClick(f.area(), '4');
      QTest::keyClick(f.area(), k.key, k.modifiers);
      QTest::keyClick(f.area(), '1');
      EXPECT_EQ(f.takeKeys(), (std::vector<int>{'4', '1'})) << "the key enters no code";
      EXPECT_EQ(f.desktop.testSeam().beeps(), 0) << "a disabled button's key is silent";
      ASSERT_EQ(f.runtime.events().testSeam().size(), enabled ? 1u : 0u);
      if (!enabled) continue;
      // Queued in its turn: after the digit typed before it, before the one after it.
      const rt::Event e = f.runtime.events().pop();
      EXPECT_EQ(e.kind, rt::Event::CLICK);
      EXPECT_EQ(e.source, k.button);
      EXPECT_TRUE(f.area()->hasFocus()) << "the key left the focus on the text area";
      EXPECT_FALSE(f.desktop.button(k.button)->isDown()) << "no animated click follows";
    }
  }
  // Later: no animated click's timer queues anything more.
  QTest::qWait(200);
  EXPECT_TRUE(f.runtime.events().empty());
}

TEST(PageKeys, EachButtonShowsItsKeyAndTellsScreenReadersOfIt) {
  Form f(rt::PROGRAM);
  for (const PageKey& k : PAGE_KEYS) {
    SCOPED_TRACE(k.what);
    QPushButton* b = f.desktop.button(k.button);
    EXPECT_EQ(b->toolTip(), k.shown);
    EXPECT_EQ(b->shortcut(), QKeySequence(k.key | k.modifiers));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(a, nullptr);
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{QKeySequence(k.key | k.modifiers).toString()});
    EXPECT_TRUE(a->state().focusable);
  }
}

TEST(PageKeys, TabReachesEveryButtonAndSpacePressesTheOneWithTheFocus) {
  Form f(rt::PROGRAM);
  f.area()->setFocus();
  // Tab: the text area, then the five buttons in their order, then the text area again.
  for (rt::Window b = 2; b <= 6; ++b) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.desktop.button(b)) << "Tab to BUTTON" << b - 1;
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.area());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), f.desktop.button(6)) << "Shift+Tab back to BUTTON5";
  EXPECT_TRUE(f.takeKeys().empty()) << "Tab and Shift+Tab enter no code";

  // A disabled button is passed over.
  f.area()->setFocus();
  rt::enable(3, false);
  QTest::keyClick(f.area(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.desktop.button(4));
  rt::enable(3, true);

  // Space presses the button with the focus: its click, queued; the program's focus
  // request after the page turn (DRAWPAGE's) gives the keys back to the page.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_EQ(f.runtime.events().testSeam().size(), 1u);
  const rt::Event e = f.runtime.events().pop();
  EXPECT_EQ(e.kind, rt::Event::CLICK);
  EXPECT_EQ(e.source, 4);
  EXPECT_TRUE(f.takeKeys().empty()) << "Space on a button enters no code";
  rt::setFocus(rt::MAIN_WINDOW);
  QTest::keyClick(QApplication::focusWidget(), '5');
  EXPECT_EQ(f.takeKeys(), std::vector<int>{'5'});
}

}  // namespace
