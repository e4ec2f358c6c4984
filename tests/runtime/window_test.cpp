// tests/runtime/window_test.cpp - the main form as built from its definition: size, buttons, menus,
// binding by name, the system menu's copies, window requests and the close request.
#include <QClipboard>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "tests/runtime/support.h"

using support::Form;

namespace {

QMenu* dropDown(QMenuBar* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

QStringList texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

}  // namespace

TEST(Form, OpensAtTheSizeThatFitsTheWholeTextAreaAndGrowsNoFurther) {
  Form f(rt::PROGRAM);
  qtd::MainWindow* w = f.window();
  const QSize grid(80 * 9, 24 * 18);
  const int menu = w->menuBar()->height();
  EXPECT_GT(menu, 0);
  EXPECT_EQ(w->pos(), QPoint(70, 54));
  EXPECT_EQ(w->size(), QSize(grid.width(), grid.height() + menu));
  EXPECT_EQ(f.area()->size(), grid);
  EXPECT_EQ(f.area()->mapTo(w, QPoint(0, 0)), QPoint(0, menu)) << "the client area lies below the menu bar";

  w->resize(2000, 1500);
  EXPECT_EQ(w->size(), QSize(grid.width(), grid.height() + menu));
  EXPECT_EQ(f.area()->size(), grid);

  // Made smaller, the area is clipped and the buttons stay where they are.
  w->resize(300, 200);
  ASSERT_TRUE(support::waitFor([&] { return w->size() == QSize(300, 200); })) << "waited for the smaller size";
  for (int k = 0; k < 5; ++k) EXPECT_EQ(f.desktop.button(2 + k)->geometry(), QRect(72 + 80 * k, 16, 80, 22));
}

// The window's defined place (70, 54) unless, though it fits the screen's free area, it
// would not lie wholly on it there: then it is moved just enough. Sizes and places are
// logical pixels; the screen counts device pixels, ratio of them to a pixel.
TEST(Form, StaysAtItsPlaceUnlessItWouldHangOffAScreenAndGoesToTheCornerOfOneTooSmall) {
  struct Case {
    const char* what;
    QSize outer;
    QRect area;
    qreal ratio;
    QPoint place;
  };
  const Case cases[] = {
      {"a large screen", {720, 451}, {0, 0, 1280, 1024}, 1, {70, 54}},
      {"just room at its place", {720, 451}, {0, 0, 790, 505}, 1, {70, 54}},
      {"a pixel short on the right", {720, 451}, {0, 0, 789, 505}, 1, {69, 54}},
      {"a small screen: moved left and up", {720, 451}, {0, 0, 760, 500}, 1, {40, 49}},
      {"1280 x 720 at scale 1.5: moved up", {720, 451}, {0, 0, 853, 480}, 1.5, {70, 28}},
      {"a panel above and one on the left", {720, 451}, {100, 60, 1180, 964}, 1, {100, 60}},
      {"a panel below", {720, 451}, {0, 0, 1280, 480}, 1, {70, 29}},
      {"with a window manager's frame", {722, 480}, {0, 0, 1280, 520}, 1, {70, 40}},
      {"too tall for the screen: the area's corner", {720, 451}, {0, 0, 800, 400}, 1, {0, 0}},
      {"too wide for the screen: the area's corner", {720, 451}, {0, 0, 700, 600}, 1, {0, 0}},
      {"1280 x 720 at scale 2: the area's corner", {720, 451}, {0, 0, 640, 360}, 2, {0, 0}},
      {"too large, below a panel and beside one", {720, 451}, {100, 60, 600, 300}, 1, {100, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QPoint at = qtd::placeOnScreen({70, 54}, c.outer, c.area, c.ratio);
    EXPECT_EQ(at, c.place);
    // Where it fits, it lies wholly on the area in the screen's own pixels.
    if (c.outer.width() <= c.area.width() && c.outer.height() <= c.area.height()) {
      EXPECT_LE(qRound(at.x() * c.ratio) + qRound(c.outer.width() * c.ratio), qRound(c.area.right() * c.ratio + c.ratio));
      EXPECT_LE(qRound(at.y() * c.ratio) + qRound(c.outer.height() * c.ratio), qRound(c.area.bottom() * c.ratio + c.ratio));
      EXPECT_GE(at.x(), c.area.x());
      EXPECT_GE(at.y(), c.area.y());
    }
  }
}

TEST(Form, TheButtonsTitleIconAndMenuAreAsDefined) {
  Form f(rt::PROGRAM);
  EXPECT_EQ(f.window()->windowTitle(), "Nokkura");
  EXPECT_FALSE(f.window()->windowIcon().isNull());
  EXPECT_EQ(f.window()->windowIcon().availableSizes().value(0), QSize(32, 32));
  // The same drawing as the installed icons: their 32-pixel rendering, pixel for pixel.
  const QImage drawn(QStringLiteral(NOKKURA_SOURCE_DIR "/data/icons/32.png"));
  ASSERT_FALSE(drawn.isNull());
  const QImage shown = f.window()->windowIcon().pixmap(QSize(32, 32), 1.0).toImage();
  ASSERT_EQ(shown.size(), QSize(32, 32));
  // A pixmap holds premultiplied pixels: compare in that form.
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));

  const QStringList captions = {"最初の頁", "前    頁", "次   頁", "最後の頁", "頁の指定"};
  for (int k = 0; k < 5; ++k) {
    QPushButton* b = f.desktop.button(2 + k);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parentWidget(), f.area());
    EXPECT_EQ(b->geometry(), QRect(72 + 80 * k, 16, 80, 22));
    EXPECT_EQ(b->text(), captions[k]);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(b->font().pointSize(), 11);
    EXPECT_EQ(b->font().families().value(0), "ＭＳ Ｐゴシック");
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(Qt::black));
    EXPECT_EQ(b->palette().color(QPalette::Button), QColor(Qt::white));
  }
  EXPECT_EQ(f.desktop.button(7), nullptr);

  QMenuBar* bar = f.window()->menuBar();
  EXPECT_EQ(texts(bar->actions()), (QStringList{"ファイル(&F)", "へルプ(&H)"}));
  QMenu* file = dropDown(bar, "ファイル(&F)");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(texts(file->actions()), (QStringList{"開く(&O)", "上書き保存(&S)", "名前を付けて保存(&A)", "-",
                                                 "印刷(&P)", "-", "Nokkuraの終了(&X)"}));
  EXPECT_EQ(bar->actions().at(1)->menu(), nullptr) << "Help is a command on the bar";
}

TEST(Binding, ButtonsAndMenuCommandsQueueOnlyWhatHasAProcedure) {
  Form f;
  QTest::mouseClick(f.desktop.button(3), Qt::LeftButton);  // BUTTON2_ON does not exist
  EXPECT_TRUE(f.runtime.events().empty());

  QTest::mouseClick(f.desktop.button(2), Qt::LeftButton);  // BUTTON1
  QTest::mouseClick(f.desktop.button(4), Qt::LeftButton);  // BUTTON3
  ASSERT_EQ(f.runtime.events().testSeam().size(), 2u);
  EXPECT_TRUE(support::calls.empty()) << "nothing runs before the event step";
  f.runtime.step();
  f.runtime.step();
  EXPECT_EQ(support::calls, (std::vector<std::string>{"BUTTON1_ON", "BUTTON3_ON"}));

  // A disabled button raises no click.
  rt::enable(3, false);
  QTest::mouseClick(f.desktop.button(3), Qt::LeftButton);
  while (!f.runtime.events().empty()) EXPECT_NE(f.runtime.events().pop().kind, rt::Event::CLICK);
  support::calls.clear();

  // Menu commands as the user picks them: File > Open, then Help on the bar itself.
  QMenuBar* bar = f.window()->menuBar();
  QMenu* file = dropDown(bar, "ファイル(&F)");
  ASSERT_NE(file, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file->menuAction()).center());
  ASSERT_TRUE(support::waitFor([&] { return file->isVisible(); })) << "waited for the File menu";
  QAction* open = file->actions().at(0);
  QAction* savef = file->actions().at(2);
  QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(open).center());
  ASSERT_TRUE(support::waitFor([&] { return !file->isVisible(); })) << "waited for the File menu to close";
  savef->trigger();  // SAVEF_ON does not exist: nothing is queued
  QAction* help = bar->actions().at(1);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(help).center());
  ASSERT_EQ(f.runtime.events().testSeam().size(), 2u);
  f.runtime.step();
  f.runtime.step();
  EXPECT_EQ(support::calls, (std::vector<std::string>{"OPEN_ON", "HELP_ON"}));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Help opens no drop-down";
}

// Each menu command's usual chord, shown beside its item, queues the item's own command
// after the keys typed before it; the chord itself never enters the key queue.
TEST(Shortcuts, EachChordIsItsMenuCommandInItsTurnAmongTheKeys) {
  struct Case {
    const char* item;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* shown;  // the chord as the menu shows it
    int command;
  };
  const Case cases[] = {
      {"open", Qt::Key_O, Qt::ControlModifier, "Ctrl+O", 256},
      {"savef", Qt::Key_S, Qt::ControlModifier, "Ctrl+S", 257},
      {"name", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+S", 258},
      {"print", Qt::Key_P, Qt::ControlModifier, "Ctrl+P", 259},
      {"owari", Qt::Key_Q, Qt::ControlModifier, "Ctrl+Q", 260},
      {"help", Qt::Key_F1, Qt::NoModifier, "F1", 261},
  };
  Form f(rt::PROGRAM);
  f.area()->setFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto* action = f.window()->findChild<QAction*>(c.item);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), c.shown);
    EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
    QTest::keyClick(f.area(), '4');
    QTest::keyClick(f.area(), '1');
    QTest::keyClick(f.area(), c.key, c.modifiers);
    EXPECT_FALSE(f.runtime.eventBeforeNextKey()) << "the digits typed before the chord come first";
    EXPECT_EQ(f.takeKeys(), (std::vector<int>{'4', '1'})) << "the chord enters no key code";
    ASSERT_EQ(f.runtime.events().testSeam().size(), 1u);
    const rt::Event e = f.runtime.events().pop();
    EXPECT_EQ(e.kind, rt::Event::MENU);
    EXPECT_EQ(e.source, c.command);
  }
  // The drop-down shows each chord beside its item, and the texts stay as they were.
  QMenu* file = dropDown(f.window()->menuBar(), "ファイル(&F)");
  ASSERT_NE(file, nullptr);
  QStringList shown;
  for (QAction* a : file->actions())
    if (!a->isSeparator()) shown << a->text() + "\t" + a->shortcut().toString(QKeySequence::PortableText);
  EXPECT_EQ(shown, (QStringList{"開く(&O)\tCtrl+O", "上書き保存(&S)\tCtrl+S", "名前を付けて保存(&A)\tCtrl+Shift+S",
                                "印刷(&P)\tCtrl+P", "Nokkuraの終了(&X)\tCtrl+Q"}));
}

TEST(SystemMenu, CopiesTheTextAreaAsTextAndAsAPicture) {
  Form f;
  rt::locate(0, 0, false);
  auto bytes = [](std::initializer_list<int> v) {
    rt::Bytes b;
    for (int x : v) b += static_cast<char>(x);
    return b;
  };
  f.write(0, 3, "ABC   ");
  f.write(0, 4, bytes({'x', 0x00, 'y', 0x00, 0x00}));
  f.write(2, 6, bytes({0x82, 0xA0, 0xB1, ' '}));
  f.write(79, 23, "Z");

  // Alt+Space opens the window's own system menu, as do Shift+F10 and the Menu key (where
  // the window manager takes Alt+Space), and a right press.
  QMenu* menu = f.window()->systemMenu();
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_F10, Qt::ShiftModifier}, {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_Space, Qt::AltModifier}};
  for (auto [key, modifiers] : keys) {
    f.area()->setFocus();
    QTest::keyClick(f.area(), key, modifiers);
    ASSERT_TRUE(support::waitFor([&] { return menu->isVisible(); })) << "waited for the system menu, key " << key;
    EXPECT_TRUE(f.takeKeys().empty()) << "the key entered no code";
    if (key != Qt::Key_Space) {
      menu->close();
      ASSERT_TRUE(support::waitFor([&] { return !menu->isVisible(); }));
    }
  }
  EXPECT_EQ(texts(menu->actions()), (QStringList{"元のサイズに戻す(&R)", "最小化(&N)", "最大化(&X)", "-",
                                                 "閉じる(&C)", "-", "コピー(&Y)"}));
  QMenu* copy = menu->actions().last()->menu();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(texts(copy->actions()), (QStringList{"テキスト(&T)", "テキスト/グラフィック(&M)"}));
  EXPECT_EQ(menu->actions().at(4)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));

  // By the mnemonics, as a user at the keyboard does: Y opens Copy, T copies the text.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(menu, 'y');
  ASSERT_TRUE(support::waitFor([&] { return copy->isVisible(); })) << "waited for the Copy submenu";
  QTest::keyClick(copy, 't');
  ASSERT_TRUE(support::waitFor([&] { return !menu->isVisible(); })) << "waited for the menu to close";
  const QString expected = QString::fromUtf8(
      "ABC\r\n"
      "x y\r\n"
      "  あｱ\r\n") +
      QString(79, u' ') + "Z\r\n";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

  // The picture: the whole text area, no buttons, no caret.
  f.area()->setFocus();
  rt::locate(0, 0, true);
  QTest::mousePress(f.area(), Qt::RightButton, Qt::NoModifier, {400, 300});
  ASSERT_TRUE(support::waitFor([&] { return menu->isVisible(); })) << "waited for the system menu";
  menu->close();
  QTest::mouseRelease(f.area(), Qt::RightButton, Qt::NoModifier, {400, 300});
  copy->actions().at(1)->trigger();
  const QImage picture = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(picture.size(), QSize(720, 432));
  EXPECT_EQ(picture, f.desktop.testSeam().renderTextArea());
  EXPECT_FALSE(support::inked(picture, QRect(72, 16, 400, 22))) << "no buttons in the picture";
}

TEST(Requests, CaptionEnableFocusAndWaitCursor) {
  Form f;
  rt::setCaption(rt::MAIN_WINDOW, "Nokkura  ﾌｧｲﾙ名=/tmp/a[*]b.bin  ﾍﾟｰｼﾞ= 1/1");
  EXPECT_EQ(f.window()->windowHandle()->title(), QString::fromUtf8("Nokkura  ﾌｧｲﾙ名=/tmp/a[*]b.bin  ﾍﾟｰｼﾞ= 1/1"))
      << "the title shows the path exactly";
  rt::setCaption(rt::NULL_WINDOW, "Nokkura");
  EXPECT_EQ(f.window()->windowHandle()->title(), "Nokkura");

  // The darkest ink of the caption, inside the button's frame.
  auto captionInk = [&](QPushButton* b) {
    const QImage image = b->grab().toImage();
    int darkest = 255;
    for (int y = 5; y < image.height() - 5; ++y)
      for (int x = 6; x < image.width() - 6; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
  };
  EXPECT_LT(captionInk(f.desktop.button(3)), 40) << "black caption text";
  rt::enable(3, false);
  EXPECT_FALSE(f.desktop.button(3)->isEnabled());
  EXPECT_GT(captionInk(f.desktop.button(3)), 80) << "a disabled button shows grey text";
  rt::enable(3, true);
  EXPECT_TRUE(f.desktop.button(3)->isEnabled());
  rt::enable(rt::MAIN_WINDOW, false);
  EXPECT_FALSE(f.window()->isEnabled());
  rt::enable(rt::NULL_WINDOW, true);
  EXPECT_TRUE(f.window()->isEnabled());

  rt::setFocus(4);
  EXPECT_TRUE(f.desktop.button(4)->hasFocus());
  rt::setFocus(rt::NULL_WINDOW);
  EXPECT_TRUE(f.area()->hasFocus());

  {
    rt::WaitCursor wait;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(QWidget::mouseGrabber(), f.window());
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(Close, TheCloseQuestionDecidesAndTheSessionAsksWithReasonTwo) {
  Form f;
  support::closeCancel = 1;
  EXPECT_FALSE(f.window()->close());
  EXPECT_TRUE(f.window()->isVisible());
  EXPECT_FALSE(f.runtime.ending().endRequested());
  EXPECT_NE(f.desktop.sessionQuestion(true), 0);
  EXPECT_FALSE(f.runtime.ending().endRequested());

  support::closeCancel = 0;
  EXPECT_TRUE(f.window()->close());
  EXPECT_FALSE(f.window()->isVisible());
  EXPECT_TRUE(f.runtime.ending().endRequested());
  EXPECT_EQ(support::calls, (std::vector<std::string>{"MAINFORM_QUERYCLOSE 0", "MAINFORM_QUERYCLOSE 2",
                                                       "MAINFORM_QUERYCLOSE 0"}));
  // The window closed: the program ends at the next pump.
  EXPECT_THROW(f.runtime.pump(false), rt::ProgramEnd);
}

// A granted question lets the session go on, but another program may still cancel the
// shut-down: only the session's end itself, a Quit to the application, ends the program.
// Until then a close asks again.
TEST(Close, AGrantedSessionQuestionWaitsForTheSessionsEnd) {
  for (bool interaction : {true, false}) {
    SCOPED_TRACE(interaction ? "interaction allowed" : "no interaction");
    Form f;
    EXPECT_EQ(f.desktop.sessionQuestion(interaction), 0);
    EXPECT_FALSE(f.runtime.ending().endRequested());
    EXPECT_NO_THROW(f.runtime.pump(false));
    support::closeCancel = 1;
    EXPECT_FALSE(f.window()->close());
    EXPECT_EQ(support::calls, (std::vector<std::string>{interaction ? "MAINFORM_QUERYCLOSE 2" : "MAINFORM_QUERYCLOSE 2 unseen",
                                                         "MAINFORM_QUERYCLOSE 0"}));
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(f.runtime.ending().endRequested());
    EXPECT_THROW(f.runtime.pump(false), rt::ProgramEnd);
  }
}

// While the hard copy has the window disabled, no box it owns could be answered: the
// session's question is put unseen, as without leave, and a modified document refuses.
TEST(Close, TheSessionsQuestionDuringAHardCopyAsksNothing) {
  Form f;
  f.window()->setEnabled(false);
  support::closeCancel = -1;
  EXPECT_NE(f.desktop.sessionQuestion(true), 0);
  EXPECT_EQ(support::calls, (std::vector<std::string>{"MAINFORM_QUERYCLOSE 2 unseen"}));
  f.window()->setEnabled(true);
  support::calls.clear();
  EXPECT_NE(f.desktop.sessionQuestion(true), 0);
  EXPECT_EQ(support::calls, (std::vector<std::string>{"MAINFORM_QUERYCLOSE 2"}));
}

// Keys typed before the window's close are served before its question; the session's
// question cannot wait, so it refuses while they do.
TEST(Close, KeysTypedBeforeACloseComeFirst) {
  Form f;
  f.area()->setFocus();
  QTest::keyClick(f.area(), '7');
  EXPECT_NE(f.desktop.sessionQuestion(true), 0);
  EXPECT_FALSE(f.window()->close());
  EXPECT_TRUE(f.window()->isVisible());
  EXPECT_TRUE(support::calls.empty());
  EXPECT_FALSE(f.runtime.eventBeforeNextKey());
  EXPECT_EQ(rt::inkey(), "7");
  ASSERT_TRUE(f.runtime.eventBeforeNextKey());
  EXPECT_THROW(f.runtime.step(), rt::ProgramEnd);  // granted: the program ends
  EXPECT_EQ(support::calls, (std::vector<std::string>{"MAINFORM_QUERYCLOSE 0"}));
}

TEST(Pump, AWaitingPumpReturnsOnceAMessageArrives) {
  Form f;
  QTimer::singleShot(50, f.desktop.button(2), [&] { QTest::mouseClick(f.desktop.button(2), Qt::LeftButton); });
  QElapsedTimer clock;
  clock.start();
  // Each pass blocks until something arrives (the caret's blink may be what arrives).
  while (f.runtime.events().empty() && clock.elapsed() < 10000) f.desktop.pump(true);
  EXPECT_EQ(f.runtime.events().testSeam().size(), 1u) << "waited for the click to arrive through the pump";
}
