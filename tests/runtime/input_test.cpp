// tests/runtime/input_test.cpp - keys to codes, the focus rule, the queues' limits, mouse presses.
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/runtime/support.h"

using support::Form;

namespace {

struct KeyCase {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  std::vector<int> codes;
};

}  // namespace

TEST(Keys, EachKeyEntersItsCodes) {
  const KeyCase cases[] = {
      {"Right", Qt::Key_Right, Qt::NoModifier, {28}},
      {"Left", Qt::Key_Left, Qt::NoModifier, {29}},
      {"Up", Qt::Key_Up, Qt::NoModifier, {30}},
      {"Down", Qt::Key_Down, Qt::NoModifier, {31}},
      {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, {28}},
      {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, {29}},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, {30}},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, {31}},
      {"Shift+Page Up", Qt::Key_PageUp, Qt::ShiftModifier, {19}},  // alone, the page buttons' keys
      {"Shift+Page Down", Qt::Key_PageDown, Qt::ShiftModifier, {20}},
      {"Home", Qt::Key_Home, Qt::NoModifier, {11}},
      {"End", Qt::Key_End, Qt::NoModifier, {21}},
      {"Insert", Qt::Key_Insert, Qt::NoModifier, {18}},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, {127}},
      {"Enter", Qt::Key_Return, Qt::NoModifier, {13}},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, {13}},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, {8}},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, {27}},
      {"Space", Qt::Key_Space, Qt::NoModifier, {32}},
      {"F1", Qt::Key_F1, Qt::NoModifier, {}},
      {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, {}},
      {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, {}},
  };
  Form f;
  f.area()->setFocus();
  for (const KeyCase& c : cases) {
    QTest::keyClick(f.area(), c.key, c.modifiers);
    EXPECT_EQ(f.takeKeys(), c.codes) << c.what;
  }
  // Typed characters: their code page 932 bytes, one code each.
  const std::pair<char, int> letters[] = {{'a', 'a'}, {'F', 'F'}, {'f', 'f'}, {'0', '0'}, {'9', '9'}, {'z', 'z'}};
  for (auto [ch, code] : letters) {
    QTest::keyClick(f.area(), ch);
    EXPECT_EQ(f.takeKeys(), std::vector<int>{code}) << ch;
  }
  const std::pair<const char*, std::vector<int>> texts[] = {
      {"ｱ", {0xB1}}, {"あ", {0x82, 0xA0}}, {"ab", {'a', 'b'}}};
  for (const auto& [text, codes] : texts) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(text));
    QApplication::sendEvent(f.area(), &press);
    EXPECT_EQ(f.takeKeys(), codes) << text;
  }
  EXPECT_EQ(f.desktop.testSeam().beeps(), 0);
}

TEST(Keys, OnlyWhileTheTextAreaHasTheFocus) {
  Form f;
  QPushButton* next = f.desktop.button(4);
  next->setFocus();
  ASSERT_TRUE(next->hasFocus());
  QTest::keyClick(next, 'a');       // a key the button does not want reaches its parent
  QTest::keyClick(next, Qt::Key_Return);
  QTest::keyClick(f.area(), 'b');   // sent to the area itself while it has no focus
  EXPECT_TRUE(f.takeKeys().empty());
  // DRAWPAGE's focus request gives the keys back to the area.
  rt::setFocus(rt::MAIN_WINDOW);
  QTest::keyClick(f.area(), 'c');
  EXPECT_EQ(f.takeKeys(), std::vector<int>{'c'});
}

TEST(Buttons, APressOutlivesTheFocusChangeTheRuntimeMakesAndAClickLeavesTheKeysOnTheDump) {
  // The page turn of a click moves the focus to the text area (DRAWPAGE's request) while
  // the next press may already be down: that press must still give its click, whichever
  // button it is and wherever the focus was before it. (A click never gives the
  // pressed button itself the focus; Tab does, and then Space presses it.)
  struct Case {
    const char* what;
    rt::Window pressed;
    rt::Window focusBefore;  // MAIN_WINDOW: the text area
  };
  const Case cases[] = {
      {"BUTTON3, focus on the text area", 4, rt::MAIN_WINDOW},
      {"BUTTON1, focus on the text area", 2, rt::MAIN_WINDOW},
      {"BUTTON3, focus on BUTTON5", 4, 6},
      {"BUTTON3, focus on BUTTON3 (by Tab)", 4, 4},
  };
  Form f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::setFocus(c.focusBefore);
    ASSERT_EQ(QApplication::focusWidget(), c.focusBefore == rt::MAIN_WINDOW
                                               ? static_cast<QWidget*>(f.area())
                                               : static_cast<QWidget*>(f.desktop.button(c.focusBefore)));
    QPushButton* b = f.desktop.button(c.pressed);
    QTest::mousePress(b, Qt::LeftButton);
    ASSERT_TRUE(b->isDown());
    rt::setFocus(rt::MAIN_WINDOW);  // the redraw of the click before
    ASSERT_TRUE(f.area()->hasFocus());
    QTest::mouseRelease(b, Qt::LeftButton);
    ASSERT_EQ(f.runtime.events().testSeam().size(), 1u) << "the click was lost";
    const rt::Event e = f.runtime.events().pop();
    EXPECT_EQ(e.kind, rt::Event::CLICK);
    EXPECT_EQ(e.source, c.pressed);

    // A plain click leaves the focus on the text area: keys act on the dump at once.
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(f.runtime.events().testSeam().size(), 1u);
    f.runtime.events().pop();
    EXPECT_TRUE(f.area()->hasFocus()) << "the click took the focus";
    QTest::keyClick(QApplication::focusWidget(), '7');
    EXPECT_EQ(f.takeKeys(), std::vector<int>{'7'});
  }
  // A press that is dragged off the button and released there is no click, as ever.
  QPushButton* next = f.desktop.button(4);
  QTest::mousePress(next, Qt::LeftButton);
  QTest::mouseRelease(next, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
  EXPECT_TRUE(f.runtime.events().empty());
}

TEST(Queues, SixtyFourEventsThenTwoHundredFiftyFiveKeysAndABeep) {
  Form f;
  for (int i = 0; i < 70; ++i) QTest::mouseClick(f.desktop.button(2), Qt::LeftButton);
  EXPECT_EQ(f.runtime.events().testSeam().size(), 64u);
  EXPECT_EQ(f.desktop.testSeam().beeps(), 0) << "a full event queue drops silently";

  f.area()->setFocus();
  for (int i = 0; i < 255; ++i) QTest::keyClick(f.area(), static_cast<char>('0' + i % 10));
  EXPECT_EQ(f.runtime.keys().testSeam().size(), 255);
  EXPECT_EQ(f.desktop.testSeam().beeps(), 0);
  QTest::keyClick(f.area(), 'x');  // the 256th
  EXPECT_EQ(f.runtime.keys().testSeam().size(), 255);
  EXPECT_EQ(f.desktop.testSeam().beeps(), 1);
  const std::vector<int> keys = f.takeKeys();
  EXPECT_EQ(keys.front(), '0');
  EXPECT_EQ(keys.back(), '4');  // the 255th in arrival order; the 256th was dropped
}

TEST(Mouse, APressQueuesItsButtonsShiftAndClientPixels) {
  struct Press {
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    QPoint at;
    int16_t buttons, shift;
  };
  const Press presses[] = {
      {Qt::LeftButton, Qt::NoModifier, {100, 80}, 1, 0},
      {Qt::LeftButton, Qt::ShiftModifier, {5, 60}, 1, 1},
      {Qt::MiddleButton, Qt::ControlModifier, {719, 431}, 4, 2},
      {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {0, 1}, 1, 3},
  };
  Form f;
  for (const Press& p : presses) {
    QTest::mousePress(f.area(), p.button, p.modifiers, p.at);
    QTest::mouseRelease(f.area(), p.button, p.modifiers, p.at);
    ASSERT_EQ(f.runtime.events().testSeam().size(), 1u);
    const rt::Event e = f.runtime.events().pop();
    EXPECT_EQ(e.kind, rt::Event::MOUSE_DOWN);
    EXPECT_EQ(e.button, p.buttons);
    EXPECT_EQ(e.shift, p.shift);
    EXPECT_EQ(e.x, p.at.x());
    EXPECT_EQ(e.y, p.at.y());
  }
  // A second button pressed while one is held: both are down.
  QTest::mousePress(f.area(), Qt::MiddleButton, Qt::NoModifier, {50, 100});
  QTest::mousePress(f.area(), Qt::LeftButton, Qt::NoModifier, {50, 100});
  QTest::mouseRelease(f.area(), Qt::LeftButton, Qt::NoModifier, {50, 100});
  QTest::mouseRelease(f.area(), Qt::MiddleButton, Qt::NoModifier, {50, 100});
  ASSERT_EQ(f.runtime.events().testSeam().size(), 2u);
  EXPECT_EQ(f.runtime.events().pop().button, 4);
  EXPECT_EQ(f.runtime.events().pop().button, 5);
}

TEST(Mouse, OnlyALeftPressTakesTheFocusAndARightPressOpensTheSystemMenu) {
  Form f;
  QPushButton* first = f.desktop.button(2);
  first->setFocus();
  QTest::mousePress(f.area(), Qt::MiddleButton, Qt::NoModifier, {300, 200});
  QTest::mouseRelease(f.area(), Qt::MiddleButton, Qt::NoModifier, {300, 200});
  EXPECT_TRUE(first->hasFocus());

  QTest::mousePress(f.area(), Qt::RightButton, Qt::NoModifier, {300, 200});
  EXPECT_TRUE(first->hasFocus());
  ASSERT_TRUE(support::waitFor([&] { return f.window()->systemMenu()->isVisible(); }))
      << "waited for the system menu";
  f.window()->systemMenu()->close();
  QTest::mouseRelease(f.area(), Qt::RightButton, Qt::NoModifier, {300, 200});
  ASSERT_EQ(f.runtime.events().testSeam().size(), 2u);
  f.runtime.events().pop();
  EXPECT_EQ(f.runtime.events().pop().button, 2) << "the right press is still the program's";

  QTest::mouseClick(f.area(), Qt::LeftButton, Qt::NoModifier, {300, 200});
  EXPECT_TRUE(f.area()->hasFocus());
}
