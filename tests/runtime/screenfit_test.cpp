// tests/runtime/screenfit_test.cpp - on a screen smaller than the dialogs, each lies wholly on the screen's free area (run on such a screen by its own ctest entry).
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QScreen>

#include <gtest/gtest.h>

#include "tests/runtime/support.h"

namespace {

// A step that waits for the modal dialog to lie on the free area, then closes it.
support::ModalScript::Step onTheArea(QRect& seen) {
  return [&seen](QWidget* w) {
    seen = w->frameGeometry();
    if (!w->isVisible() || !w->screen()->availableGeometry().contains(seen)) return false;
    static_cast<QDialog*>(w)->reject();
    return true;
  };
}

TEST(SmallScreen, EveryDialogLiesWhollyOnTheFreeArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  if (area.height() >= 400) GTEST_SKIP() << "runs on a small screen only (runtime.dialogs_on_a_small_screen)";
  support::Form f(rt::PROGRAM);
  struct Box {
    const char* what;
    std::function<void()> show;
  };
  const Box boxes[] = {
      {"the open dialog", [&] {
         rt::FileDialogRequest r;
         r.kind = rt::FileDialogRequest::OPEN;
         r.filter = "すべてのファイル (*.*)|*.*";
         r.selected = 1;
         f.desktop.fileDialog(r);
       }},
      {"the save question", [&] {
         f.desktop.messageBox({rt::MAIN_WINDOW, "Nokkura", std::string(40, 'x') + "を保存しますか", rt::MB_YES_NO_CANCEL,
                               rt::MB_ICON_QUESTION});
       }},
      {"the page-number prompt", [&] { f.desktop.inputBox({rt::MAIN_WINDOW, "頁の指定", "1～ 4のぺージＮＯを入カして下さい", ""}); }},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.what);
    QRect seen;
    support::ModalScript script({onTheArea(seen)}, 5000);
    b.show();
    EXPECT_TRUE(script.done()) << "at " << seen.x() << ", " << seen.y() << ", " << seen.width() << " x "
                               << seen.height() << " on a free area of " << area.width() << " x " << area.height();
  }
}

}  // namespace
