// runtime/qt/qtdesktop.h - the desktop over Qt Widgets: the rt::Desktop that the main window (window/), the dialogs (dialogs/), the hard copy (printing/) and the shell (shell/) implement.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <exception>
#include <memory>
#include <vector>

#include "runtime/core/desktop.h"
#include "runtime/core/grid.h"
#include "runtime/qt/guarded.h"
#include "runtime/qt/window/mainwindow.h"
#include "runtime/qt/window/paint.h"

class QDialog;
class QScreen;
class QPushButton;

namespace rt {
class Runtime;
}  // namespace rt

namespace qtd {

class CloseSignals;
class OpenerWatch;

class QtDesktop : public rt::Desktop {
 public:
  QtDesktop();
  ~QtDesktop() override;

  void createForm(rt::Runtime& rt) override;
  void setCaption(rt::Window w, const rt::Text& caption) override;
  void setEnabled(rt::Window w, bool on) override;
  void setFocus(rt::Window w) override;
  void cellsChanged(int row, int col0, int col1) override;
  void caretChanged() override;
  rt::Size textExtent(const rt::Bytes& text) override;
  void beep() override;
  void pump(bool wait) override;
  void setWaitCursor(bool on) override;
  rt::Text fileDialog(const rt::FileDialogRequest& r) override;
  int messageBox(const rt::MessageBoxRequest& r) override;
  rt::Text inputBox(const rt::InputBoxRequest& r) override;
  void hardCopy(std::source_location where) override;
  // Relative names are looked up in the current directory, then in the data folder.
  void shellOpen(const rt::Text& path, std::source_location where) override;
  void errorReport(const rt::Text& caption, const rt::Text& text) override;

  // The session's question whether the program may end (the commit-data request): the
  // close question with reason 2, asked silently (Ending::silent: every dialog answers
  // Cancel unseen) when the session gives no leave to interact or the window is disabled;
  // its cancel value, nonzero refusing the end. A granted question does not end the program:
  // the session's real end (its "die", which reaches the application as a Quit event)
  // does, so a shut-down cancelled by another program leaves it running (ending.cpp).
  int sessionQuestion(bool interactionAllowed);

  // Makes the main window the active one again after a dialog owned by it has closed:
  // window managers do so themselves, but without one the keys would go nowhere.
  void reactivate();

  // The main window, its text area and its buttons.
  MainWindow* mainWindow() const { return window_.get(); }
  TextArea* textArea() const { return area_; }
  QPushButton* button(rt::Window w) const;  // nullptr for no such control
  // The test seam: what only the tests and the benchmarks ask of the desktop.
  class TestSeam {
   public:
    explicit TestSeam(const QtDesktop& d) : d_(d) {}
    // Where the installed data lies: share/nokkura beside the executable's bin/ unless set.
    static void setDataFolder(QtDesktop& d, const QString& folder) { d.dataFolder_ = folder; }
    QSize cellSize() const { return d_.area_ ? d_.area_->style().cell : QSize(); }
    // Beeps asked for: the offscreen platform has no sound to listen for.
    int beeps() const { return d_.beeps_; }
    // The openers started and not yet ended.
    int watchedOpeners() const;
    // The text area as the copy as a picture has it.
    QImage renderTextArea() const;

   private:
    const QtDesktop& d_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 private:
  QWidget* widget(rt::Window w) const;
  // Hands the close box, the session's question and end, and the termination signals
  // to the runtime's Ending, once the window shows (ending.cpp).
  void watchEnding();

  rt::Runtime* rt_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QObject> sessionEnd_;  // watches the application for the session's end
  std::unique_ptr<QObject> placement_;   // places the window once more when its frame is known
  TextArea* area_ = nullptr;
  std::vector<QPushButton*> buttons_;  // by control id - 2
  int beeps_ = 0;
  int waitDepth_ = 0;
  QString dataFolder_;
  std::vector<std::shared_ptr<OpenerWatch>> openers_;  // each until its opener has ended
  std::unique_ptr<CloseSignals> closeSignals_;  // termination signals as the close request; goes first
};

// Where a window whose defined place is `at` goes, of outer size `outer` (frame
// included), on a screen whose free area (without panels) is `area`, at `ratio` device
// pixels a pixel: at its place, unless there it would not lie wholly on the area though
// it fits the area; then moved just enough to lie on it. A window too large for the area
// goes to the area's top-left corner, so that its menu bar and buttons show.
QPoint placeOnScreen(QPoint at, QSize outer, QRect area, qreal ratio);
QPoint placeOnScreen(QPoint at, QSize outer, const QScreen& screen);
// Keeps a dialog wholly on the free area of its owner's screen whenever it shows: made
// smaller where it would be larger than the area, moved onto it where it would hang off.
void keepOnScreen(QWidget* dialog, const QWidget* owner);

// Makes the application speak Japanese whatever the system's locale: Qt's Japanese
// translations with the few words they lack, and the Japanese locale as the default.
// Once the application exists, before any window.
void speakJapanese();

}  // namespace qtd
