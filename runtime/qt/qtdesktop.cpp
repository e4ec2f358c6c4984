// runtime/qt/qtdesktop.cpp - builds MAINFORM from its definition and serves the runtime's window requests.
#include "runtime/qt/qtdesktop.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runtime/core/cp932.h"
#include "runtime/core/runtime.h"
#include "runtime/qt/window/button.h"
#include "runtime/qt/shell/signals.h"

namespace qtd {

void reportEscaped(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "nokkura: %s: %s\n", where, what);
}

namespace {

QColor rgb(uint32_t v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

// A caption shown exactly: Qt reads "[*]" in a window title as the place of its
// modified mark and drops it, so a path holding "[*]" would lose it; doubled, it shows.
QString exactTitle(const rt::Text& text) {
  QString s = QString::fromUtf8(text);
  s.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return s;
}

// How long after the window is built the wait cursor is loaded: by then the open dialog
// of the start is on screen and the program waits for the user.
constexpr std::chrono::milliseconds CURSOR_PRELOAD_DELAY{250};

// Has the platform load the wait cursor into its cache: a hidden window of the screen asks
// for it once, and every window that shows it later gets it from there.
void preloadWaitCursor() {
  QWindow probe;
  probe.create();
  probe.setCursor(Qt::WaitCursor);
}

// Places the window once more when its frame first becomes known (a window manager
// adds it after the window is shown), if the frame now hangs off the free area; then it
// leaves the window to the user.
class FramePlacement : public QObject {
 public:
  FramePlacement(QWidget* window, QPoint defined) : window_(window), defined_(defined) {
    window_->installEventFilter(this);
  }
  bool eventFilter(QObject* target, QEvent* e) override {
    if (target != window_ || (e->type() != QEvent::Move && e->type() != QEvent::Resize)) return false;
    const QRect frame = window_->frameGeometry();
    if (!window_->isVisible() || frame.size() == window_->size()) return false;  // no frame yet
    window_->removeEventFilter(this);
    const QPoint place = placeOnScreen(defined_, frame.size(), *window_->screen());
    if (place != defined_ && frame.topLeft() != place) window_->move(place);
    return false;
  }

 private:
  QWidget* window_;
  QPoint defined_;
};

}  // namespace

QPoint placeOnScreen(QPoint at, QSize outer, QRect area, qreal ratio) {
  // Device pixels, as the screen has them: at a fractional scale a logical position and
  // size each round on their own.
  const auto device = [ratio](int logical) { return qRound(logical * ratio); };
  const auto axis = [&](int pos, int extent, int start, int length) {
    pos = std::max(pos, start);
    const int end = device(start + length);
    if (device(pos) + device(extent) > end) {
      pos = start + length - extent;
      while (pos > start && device(pos) + device(extent) > end) --pos;
    }
    return std::max(pos, start);
  };
  const bool fits = device(outer.width()) <= device(area.width()) && device(outer.height()) <= device(area.height());
  // It cannot lie wholly on the area anywhere: at the area's top-left corner, so that its
  // menu bar and buttons show.
  if (!fits) return area.topLeft();
  return {axis(at.x(), outer.width(), area.x(), area.width()), axis(at.y(), outer.height(), area.y(), area.height())};
}

QPoint placeOnScreen(QPoint at, QSize outer, const QScreen& screen) {
  return placeOnScreen(at, outer, screen.availableGeometry(), screen.devicePixelRatio());
}

namespace {

// Fits a dialog onto its screen's free area each time it shows (queued, so after the
// dialog has sized and placed itself), at each new size, and as it moves until its own
// frame is known (a window manager adds it after the dialog shows): no larger than the
// area, its frame counted (the main window's until its own is known), and moved onto
// it. Then the dialog is the user's to move.
class ScreenFit : public QObject {
 public:
  ScreenFit(QWidget* dialog, const QWidget* owner) : QObject(dialog), dialog_(dialog), owner_(owner) {
    dialog->installEventFilter(this);
  }
  bool eventFilter(QObject* target, QEvent* e) override {
    if (target != dialog_) return false;
    if (e->type() == QEvent::Show) frameKnown_ = false;
    // A new size may come from the platform after the fit, however small the dialog was
    // made: every one is fitted. A move only until the frame is known.
    const bool again = e->type() == QEvent::Resize || (e->type() == QEvent::Move && !frameKnown_);
    if ((e->type() == QEvent::Show || again) && !due_) {
      due_ = true;
      QMetaObject::invokeMethod(this, [this] { guarded("dialog place", [&] { fit(); }); }, Qt::QueuedConnection);
    }
    return false;
  }
  void fit() {
    due_ = false;
    QScreen* screen = owner_ && owner_->screen() ? owner_->screen() : dialog_->screen();
    if (!screen || !dialog_->isVisible()) return;
    const QRect area = screen->availableGeometry();
    QSize frame = dialog_->frameGeometry().size() - dialog_->size();
    frameKnown_ = !frame.isNull();
    if (!frameKnown_ && owner_) frame = owner_->frameGeometry().size() - owner_->size();
    const QSize most = (area.size() - frame).expandedTo(QSize(1, 1));
    dialog_->setMinimumSize(dialog_->minimumSize().boundedTo(most));
    dialog_->setMaximumSize(dialog_->maximumSize().boundedTo(most));
    if (dialog_->width() > most.width() || dialog_->height() > most.height()) dialog_->resize(dialog_->size().boundedTo(most));
    const QSize outer = dialog_->size() + frame;
    QPoint at = dialog_->pos();
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
    if (at != dialog_->pos()) dialog_->move(at);
  }

 private:
  QWidget* dialog_;
  const QWidget* owner_;
  bool frameKnown_ = false;  // the dialog's own frame was counted
  bool due_ = false;         // a fit is queued
};

}  // namespace

void keepOnScreen(QWidget* dialog, const QWidget* owner) { new ScreenFit(dialog, owner); }

QtDesktop::QtDesktop()
    : dataFolder_(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(NOKKURA_DATA_FROM_BIN))) {}

QtDesktop::~QtDesktop() {
  while (waitDepth_ > 0) setWaitCursor(false);
}

void QtDesktop::createForm(rt::Runtime& rt) {
  rt_ = &rt;
  const rt::FormDef& def = rt.form();
  window_ = std::make_unique<MainWindow>(rt);
  window_->setObjectName(QString::fromUtf8(def.name));
  window_->setWindowTitle(exactTitle(def.caption));

  // The text area: the client area below the menu bar, a grid of cells of the window font.
  QFont font = makeFont(def.font);
  font.setStyleHint(QFont::TypeWriter);  // where no family listed is installed
  const CellStyle style = makeCellStyle(font, rgb(def.foreground), rgb(def.background));
  area_ = new TextArea(rt, style, window_.get());
  area_->setObjectName(QStringLiteral("textArea"));
  window_->setCentralWidget(area_);
  QObject::connect(area_, &TextArea::systemMenuRequested, window_.get(),
                   [w = window_.get()](const QPoint& at) { w->popupSystemMenu(at); });

  // The menu bar: a depth-0 item without a command opens a drop-down of the depth-1
  // items after it; one with a command is a command on the bar itself.
  QMenuBar* bar = window_->menuBar();
  QMenu* dropDown = nullptr;
  for (const rt::MenuItemDef& item : def.menu) {
    const QString text = QString::fromUtf8(item.text);
    QAction* action = nullptr;
    if (item.depth == 0) {
      dropDown = nullptr;
      if (item.separator) continue;
      if (item.command == 0) {
        dropDown = bar->addMenu(text);
        dropDown->setObjectName(QString::fromUtf8(item.name));
        continue;
      }
      action = bar->addAction(text);
    } else {
      if (!dropDown) continue;  // no drop-down to hold it
      if (item.separator) {
        dropDown->addSeparator();
        continue;
      }
      action = dropDown->addAction(text);
    }
    action->setObjectName(QString::fromUtf8(item.name));
    // The item's chord triggers the action itself while the window is active, so it is
    // queued as the same command, in its turn among the keys; the text area never sees it.
    if (item.shortcut && *item.shortcut) {
      action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut), QKeySequence::PortableText));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    const int command = item.command;
    if (command != 0)
      QObject::connect(action, &QAction::triggered, window_.get(),
                       [this, command] { guarded("menu", [&] { rt_->postMenu(command); }); });
  }

  // The page buttons, children of the client area at their client positions.
  buttons_.clear();
  // Black on white whatever the style's palette (FormButton paints the white ground
  // itself, where a style paints a face of its own); a disabled button's caption grey,
  // lighter than black and still seen on white.
  QPalette palette;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(g, QPalette::Button, Qt::white);
    palette.setColor(g, QPalette::Window, Qt::white);
    palette.setColor(g, QPalette::Base, Qt::white);
    const QColor text = g == QPalette::Disabled ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black);
    palette.setColor(g, QPalette::ButtonText, text);
    palette.setColor(g, QPalette::WindowText, text);
    palette.setColor(g, QPalette::Text, text);
  }
  for (size_t i = 0; i < def.controls.size(); ++i) {
    const rt::ControlDef& c = def.controls[i];
    auto* b = new FormButton(QString::fromUtf8(c.caption), c.tabStop, area_);
    b->setObjectName(QString::fromUtf8(c.name));
    b->setGeometry(c.x, c.y, c.w, c.h);
    b->setFont(makeFont(c.font));
    b->setPalette(palette);
    // Its key presses it as a click does (FormButton::event); the tooltip shows the key,
    // and screen readers read it as the key of the button's press action.
    if (c.shortcut && *c.shortcut) {
      const QKeySequence key(QString::fromUtf8(c.shortcut), QKeySequence::PortableText);
      b->setShortcut(key);
      b->setToolTip(key.toString(QKeySequence::NativeText));
    }
    const rt::Window id = static_cast<rt::Window>(i) + 2;
    QObject::connect(b, &QPushButton::clicked, window_.get(),
                     [this, id] { guarded("click", [&] { rt_->postClick(id); }); });
    b->setEnabled(rt.isEnabled(id));
    buttons_.push_back(b);
  }

  QPixmap icon;
  if (icon.loadFromData(def.icon.data(), static_cast<uint>(def.icon.size()), "PNG")) window_->setWindowIcon(icon);

  // The wait cursor, loaded from the cursor theme while the program is idle after start-up,
  // so that the first open or save does not wait for the theme's files.
  QTimer::singleShot(CURSOR_PRELOAD_DELAY, window_.get(), preloadWaitCursor);

  // Never larger than the outer size that fits the 80 x 24 cells exactly, and opened at
  // that size so that the whole page shows. The user may make it smaller.
  const QSize client = style.areaSize();
  const int menuHeight = bar->hasHeightForWidth() ? bar->heightForWidth(client.width()) : bar->sizeHint().height();
  const QSize limit(client.width(), client.height() + menuHeight);
  window_->setMaximumSize(limit);
  window_->resize(limit);
  // At its defined place, moved just onto the screen's free area where it would hang off
  // it there; once shown, the window manager's frame is known and counted too.
  const QPoint defined(def.x, def.y);
  window_->move(placeOnScreen(defined, window_->frameGeometry().size(), *window_->screen()));
  placement_ = std::make_unique<FramePlacement>(window_.get(), defined);
  window_->show();
  area_->setFocus(Qt::OtherFocusReason);
  // From here on the close box, the session's end and the termination signals reach the
  // runtime's Ending (ending.cpp).
  watchEnding();
}

QWidget* QtDesktop::widget(rt::Window w) const {
  if (w == rt::NULL_WINDOW || w == rt::MAIN_WINDOW) return window_.get();
  return button(w);
}

QPushButton* QtDesktop::button(rt::Window w) const {
  const int i = w - 2;
  if (i < 0 || i >= static_cast<int>(buttons_.size())) return nullptr;
  return buttons_[i];
}

void QtDesktop::setCaption(rt::Window w, const rt::Text& caption) {
  if (window_ && (w == rt::NULL_WINDOW || w == rt::MAIN_WINDOW)) window_->setWindowTitle(exactTitle(caption));
}

void QtDesktop::setEnabled(rt::Window w, bool on) {
  if (QWidget* x = widget(w)) x->setEnabled(on);
}

void QtDesktop::setFocus(rt::Window w) {
  if (!window_) return;
  if (w == rt::NULL_WINDOW || w == rt::MAIN_WINDOW)
    area_->setFocus(Qt::OtherFocusReason);
  else if (QPushButton* b = button(w))
    b->setFocus(Qt::OtherFocusReason);
}

void QtDesktop::cellsChanged(int row, int col0, int col1) {
  if (area_) area_->cellsChanged(row, col0, col1);
}

void QtDesktop::caretChanged() {
  if (area_) area_->caretChanged();
}

rt::Size QtDesktop::textExtent(const rt::Bytes& text) {
  const QFont font = area_ ? area_->style().font : QFont();
  const QFontMetrics fm(font);
  const QString s = QString::fromUtf8(rt::cp932::decode(text));
  return {fm.horizontalAdvance(s), fm.height()};
}

void QtDesktop::beep() {
  ++beeps_;  // the offscreen platform has no sound: the test seam counts here
  QApplication::beep();
}

void QtDesktop::pump(bool wait) {
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();  // repaints and the like that the messages just posted
}

void QtDesktop::setWaitCursor(bool on) {
  if (on) {
    if (waitDepth_++ > 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (window_ && window_->isVisible()) window_->grabMouse();
  } else {
    if (waitDepth_ == 0 || --waitDepth_ > 0) return;
    QApplication::restoreOverrideCursor();
    if (window_) window_->releaseMouse();
  }
}

void QtDesktop::reactivate() {
  if (window_ && window_->isVisible() && !window_->isMinimized()) window_->activateWindow();
}

QImage QtDesktop::TestSeam::renderTextArea() const {
  if (!d_.rt_ || !d_.area_) return {};
  return renderGrid(d_.rt_->grid(), d_.area_->style());
}

}  // namespace qtd
