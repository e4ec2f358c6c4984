// runtime/qt/window/mainwindow.cpp - the top-level window and its own system menu; its close request is in ending.cpp.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QShortcut>

#include "runtime/core/runtime.h"
#include "runtime/qt/guarded.h"
#include "runtime/qt/window/mainwindow.h"

namespace qtd {

MainWindow::MainWindow(rt::Runtime& rt) : rt_(rt) {
  setAttribute(Qt::WA_DeleteOnClose, false);  // the desktop owns the window; closing hides it
  buildSystemMenu();
  // Linux window managers offer no system menu a program may extend, so the window
  // has its own, opened by Alt+Space (and by a right press in the text area); where the
  // window manager takes Alt+Space for its own menu, by Shift+F10 and the Menu key, the
  // keys of a context menu.
  for (const QKeySequence& key : {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::SHIFT | Qt::Key_F10),
                                  QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { popupSystemMenu(mapToGlobal(QPoint(0, 0))); });
  }
}

void MainWindow::buildSystemMenu() {
  systemMenu_ = new QMenu(this);
  systemMenu_->setObjectName(QStringLiteral("systemMenu"));
  QAction* restore = systemMenu_->addAction(QStringLiteral("元のサイズに戻す(&R)"));
  QAction* minimize = systemMenu_->addAction(QStringLiteral("最小化(&N)"));
  QAction* maximize = systemMenu_->addAction(QStringLiteral("最大化(&X)"));
  systemMenu_->addSeparator();
  QAction* close = systemMenu_->addAction(QStringLiteral("閉じる(&C)"));
  close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  close->setShortcutContext(Qt::WindowShortcut);
  addAction(close);  // Alt+F4 works without the menu being open
  systemMenu_->addSeparator();
  QMenu* copy = systemMenu_->addMenu(QStringLiteral("コピー(&Y)"));
  QAction* copyText = copy->addAction(QStringLiteral("テキスト(&T)"));
  QAction* copyPicture = copy->addAction(QStringLiteral("テキスト/グラフィック(&M)"));
  copyText->setObjectName(QStringLiteral("copyText"));
  copyPicture->setObjectName(QStringLiteral("copyPicture"));

  connect(restore, &QAction::triggered, this, [this] { showNormal(); });
  connect(minimize, &QAction::triggered, this, [this] { showMinimized(); });
  connect(maximize, &QAction::triggered, this, [this] { showMaximized(); });
  connect(close, &QAction::triggered, this, [this] { this->close(); });
  connect(copyText, &QAction::triggered, this, [this] {
    guarded("copy text", [&] { QGuiApplication::clipboard()->setText(QString::fromUtf8(rt_.grid().plainText())); });
  });
  connect(copyPicture, &QAction::triggered, this, [this] {
    guarded("copy picture", [&] {
      if (auto* area = qobject_cast<TextArea*>(centralWidget()))
        QGuiApplication::clipboard()->setImage(renderGrid(rt_.grid(), area->style()));
    });
  });
  // The window commands that make sense in the window's present state, as usual.
  connect(systemMenu_, &QMenu::aboutToShow, this, [=, this] {
    restore->setEnabled(isMinimized() || isMaximized());
    minimize->setEnabled(!isMinimized());
    maximize->setEnabled(!isMaximized());
  });
}

void MainWindow::popupSystemMenu(const QPoint& globalPos) {
  // Not exec(): the menu stays open while the program goes on queueing and serving
  // events, and no nested loop runs inside a window callback.
  systemMenu_->popup(globalPos);
}

}  // namespace qtd
