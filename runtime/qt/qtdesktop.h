// runtime/qt/qtdesktop.h - the desktop over Qt Widgets: the main form, its text area, dialogs.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <bitset>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "runtime/core/desktop.h"
#include "runtime/core/grid.h"

class QDialog;
class QMenu;
class QScreen;
class QPainter;
class QPushButton;

namespace rt {
class Runtime;
struct FontDef;
}  // namespace rt

namespace qtd {

class CloseSignals;
class OpenerWatch;

// The pictures of the glyphs a style has drawn, kept so that a paint copies them into place.
class GlyphCache;
std::shared_ptr<GlyphCache> newGlyphCache();

// The short ways the window paints by, each on unless turned off. Off, the painting goes
// the plain way the short one stands in for, to the same pixels: the benchmarks measure
// both in one run, and the tests hold the two to the same pixels.
struct PaintShortcuts {
  bool glyphLookup = true;     // a new glyph picture from the glyph looked up, not from laying out its text
  bool coveredGround = true;   // no ground filled under cells that pictures then cover whole
  bool partialPictures = true; // a glyph partly inside a repaint copied from its picture, not drawn again
  bool buttonPictures = true;  // the page buttons copied from pictures of their looks
  bool unchangedRows = true;   // rows written anew with the bytes they showed not repainted
  // Every short way off: the plain ways they stand in for.
  static constexpr PaintShortcuts none() { return {false, false, false, false, false}; }
};
extern PaintShortcuts paintShortcuts;

// How the text grid is drawn: one geometry shared by painting, the caret, the copy as
// a picture and the hard copy.
struct CellStyle {
  QFont font;            // the window font
  QSize cell{9, 18};     // one cell: the advance and the height of "a"
  int ascent = 14;       // baseline below the cell's top
  QColor foreground = Qt::black;
  QColor background = Qt::white;
  // The glyph pictures, shared by the copies of the style; they follow the fields above
  // and the painter's device pixel ratio, and are made anew when either changes. Never null.
  std::shared_ptr<GlyphCache> glyphs = newGlyphCache();
  QSize areaSize() const { return {cell.width() * rt::TEXT_COLUMNS, cell.height() * rt::TEXT_ROWS}; }
};

// A font from its definition: the families in order (comma-separated), pixels or points.
QFont makeFont(const rt::FontDef& def);
// The cell style of a font: the cell measured from "a".
CellStyle makeCellStyle(const QFont& font, QColor foreground, QColor background);

// Paints the cells of the grid that meet `dirty` (ground and glyphs, no caret), each
// glyph at its own cell, from the style's glyph pictures where the painter allows. The
// one drawing of the text area: the window, the copy as a picture and the hard copy all
// come through here.
void paintGrid(QPainter& p, const rt::TextGrid& grid, const CellStyle& style, const QRect& dirty);
// Where a painter puts the pixels of a logical rectangle, where it writes them straight
// into a 32-bit image: a raster painter that maps logical pixels onto whole device
// pixels at a whole ratio, with no clip of its own, no opacity or composition mode,
// and the rectangle inside the image and the system's clip. Else first is nullptr.
struct DevicePixels {
  QRgb* first = nullptr;  // the rectangle's top-left pixel
  qsizetype stride = 0;   // pixels from one line to the next
  int ratio = 0;          // device pixels per logical pixel
  QRect rect;             // the rectangle in the image's pixels
  QRegion clip;           // where the painter may paint; nothing: anywhere in the image
};
DevicePixels devicePixels(const QPainter& p, const QRect& r);

// The whole 80 x 24 text area as a picture: white ground and the text of every cell.
QImage renderGrid(const rt::TextGrid& grid, const CellStyle& style);
// The glyph pictures' test seam: what only the tests and the benchmarks ask of them.
struct GlyphCacheTestSeam {
  // The memory the style's glyph pictures take at this moment, in bytes.
  static std::size_t bytes(const CellStyle& style);
  // How many paints the style's glyph pictures have done, not the glyph-by-glyph drawing.
  static std::size_t paints(const CellStyle& style);
};

// The client area of the main window: the text grid, the caret, keys and mouse presses.
// The page buttons are its children.
class TextArea : public QWidget {
  Q_OBJECT
 public:
  TextArea(rt::Runtime& rt, const CellStyle& style, QWidget* parent);

  const CellStyle& style() const { return style_; }
  rt::Runtime& runtime() const { return rt_; }
  void cellsChanged(int row, int col0, int col1);
  void caretChanged();
  // How long the caret blinks after it last moved or input arrived; then it stays shown.
  static inline int blinkMs = 10000;
  QRect caretRect() const;
  // One step of the blink timer: the caret's phase turns and its strip is repainted.
  void blink();

  QSize sizeHint() const override { return style_.areaSize(); }

  // The test seam: what only the tests and the benchmarks ask of the text area.
  class TestSeam {
   public:
    explicit TestSeam(const TextArea& a) : a_(a) {}
    // The caret as it is drawn at this moment (blink phase included).
    bool caretShown() const { return a_.caretOn_ && a_.caretPhase_; }
    bool blinking() const { return a_.blinkTimer_.isActive(); }

   private:
    const TextArea& a_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 signals:
  void systemMenuRequested(const QPoint& globalPos);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void updateCaret();
  void startBlinking();
  void repaintRewrittenRows();
  void updateCaretStrip(const QRect& strip);

  rt::Runtime& rt_;
  CellStyle style_;
  QTimer blinkTimer_;
  bool caretOn_ = false;     // the caret should show: focus and the grid's caret visible
  bool caretPhase_ = true;   // the blink phase: drawn or not
  int blinksLeft_ = 0;       // phases to go before the caret settles, shown, and stops blinking
  QRect drawnCaret_;         // where the caret was last drawn

  // Rows the program wrote whole (a clear, then the rows printed again, as a page is
  // drawn), waiting to be compared with the bytes they show before any is repainted.
  std::bitset<rt::TEXT_ROWS> rewritten_;
  bool comparing_ = false;  // the comparison is queued
  // The bytes each row's pixels show, or will once the repaints asked for are done.
  std::array<std::array<uint8_t, rt::TEXT_COLUMNS>, rt::TEXT_ROWS> shown_{};
  std::bitset<rt::TEXT_ROWS> shownKnown_;
};

// The top-level window MAINFORM: menu bar, text area, its own system menu, close request.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(rt::Runtime& rt);

  QMenu* systemMenu() const { return systemMenu_; }
  void popupSystemMenu(const QPoint& globalPos);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildSystemMenu();

  rt::Runtime& rt_;
  QMenu* systemMenu_ = nullptr;
};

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
  // Where the installed data lies (share/nokkura beside the executable's bin/ unless set).
  void setDataFolder(const QString& folder) { dataFolder_ = folder; }

  // The test seam: what only the tests and the benchmarks ask of the desktop.
  class TestSeam {
   public:
    explicit TestSeam(const QtDesktop& d) : d_(d) {}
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
// keeps its place.
QPoint placeOnScreen(QPoint at, QSize outer, QRect area, qreal ratio);
QPoint placeOnScreen(QPoint at, QSize outer, const QScreen& screen);

// Makes the application speak Japanese whatever the system's locale: Qt's Japanese
// translations with the few words they lack, and the Japanese locale as the default.
// Once the application exists, before any window.
void speakJapanese();

// Reports an exception that a Qt callback stopped on its way into Qt.
void reportEscaped(const char* where, const char* what) noexcept;

// Runs f, the body of a Qt callback: no C++ exception may cross into Qt, so one that
// gets this far is reported and goes no further.
template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    reportEscaped(where, e.what());
  } catch (...) {
    reportEscaped(where, "unknown exception");
  }
}

}  // namespace qtd
