// runtime/qt/window/accessible.cpp - the text area as accessible text for screen readers and magnifiers: the page's lines, the caret, each character's cell and the events that follow them.
#include "runtime/qt/window/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QWindow>

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <vector>

#include "runtime/core/cp932.h"
#include "runtime/core/runtime.h"
#include "runtime/qt/window/mainwindow.h"

namespace qtd {

namespace {

using rt::TEXT_COLUMNS;
using rt::TEXT_ROWS;

// What a screen reader says the area is, before the caption's file and page.
const QString AREA_NAME = QStringLiteral("16進ダンプ");
// How to use it, read out on request.
const QString AREA_DESCRIPTION =
    QStringLiteral("矢印キーでカーソルを動かし、16進数字（0～9、A～F）を打つとカーソルの桁を上書きします");

// More changes than this in one turn of the key loop read as a page drawn anew: a typed
// digit writes two cells, a page draw clears all 24 rows and writes 17.
constexpr std::size_t MAX_SPANS = 4;

// One row of the grid as a line of text: the characters of its glyphs up to the last
// glyph that is no blank, each by the rule of the copy as text (cp932::plainChar). A
// character stands for its glyph, one cell or the two of a double-width pair, so that
// within a line offsets and columns differ by the pairs before them; the tables map
// both ways.
struct Line {
  QString text;
  // By place in the line: the column the character starts in; at the line's length,
  // the column after its last character (0 for an empty line).
  std::array<uint8_t, TEXT_COLUMNS + 1> col{};
  // By column: the place of the character that covers the cell; the line's length for
  // a cell past its last character, and for column 80.
  std::array<uint8_t, TEXT_COLUMNS + 1> place{};
  // By column: a glyph starts there (the second cell of a pair is no start); column 80 is.
  std::bitset<TEXT_COLUMNS + 1> starts;

  explicit Line(const rt::Bytes& cells) {
    const std::vector<rt::cp932::PlacedGlyph> glyphs = rt::cp932::layoutRow(cells);
    int n = 0;  // the glyphs the line holds: up to the last that is no blank
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i)
      if (glyphs[i].glyph.kind != rt::cp932::Glyph::BLANK) n = i + 1;
    text.reserve(n);
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
      const rt::cp932::PlacedGlyph& g = glyphs[i];
      const int cells = g.glyph.kind == rt::cp932::Glyph::WIDE ? 2 : 1;
      starts.set(g.col);
      for (int c = g.col; c < g.col + cells; ++c) place[c] = static_cast<uint8_t>(std::min(i, n));
      if (i >= n) continue;
      col[i] = static_cast<uint8_t>(g.col);
      col[i + 1] = static_cast<uint8_t>(g.col + cells);
      const char32_t ch = rt::cp932::plainChar(g.glyph);
      text += QChar(ch <= 0xFFFF ? static_cast<char16_t>(ch) : u'\uFFFD');  // one offset a glyph
    }
    place[TEXT_COLUMNS] = static_cast<uint8_t>(n);
    starts.set(TEXT_COLUMNS);
  }
  int length() const { return static_cast<int>(text.size()); }
  int placeOf(int col) const { return place[std::clamp(col, 0, TEXT_COLUMNS)]; }
};

// The whole area as text: the lines of the 24 rows joined by '\n', made from the cells
// it keeps, so that a grid that changed since is noticed.
class PageText {
 public:
  explicit PageText(const rt::TextGrid& grid) {
    for (int r = 0; r < TEXT_ROWS; ++r) {
      cells_[r] = grid.rowBytes(r);
      lines_.emplace_back(cells_[r]);
      start_[r] = static_cast<int>(text_.size());
      text_ += lines_.back().text;
      if (r + 1 < TEXT_ROWS) text_ += u'\n';
    }
  }
  bool sameAs(const rt::TextGrid& grid) const {
    for (int r = 0; r < TEXT_ROWS; ++r)
      for (int c = 0; c < TEXT_COLUMNS; ++c)
        if (grid.at(c, r) != static_cast<uint8_t>(cells_[r][c])) return false;
    return true;
  }
  const QString& text() const { return text_; }
  int length() const { return static_cast<int>(text_.size()); }
  const rt::Bytes& cells(int row) const { return cells_[row]; }
  const Line& line(int row) const { return lines_[row]; }
  int lineStart(int row) const { return start_[row]; }
  // The offset of the character that covers a cell; past a line's last character, the
  // line's end: its newline, or the end of the text on the last row.
  int offsetOf(int col, int row) const { return start_[row] + lines_[row].placeOf(col); }
  // The row whose line holds an offset, its newline included; the end of the text is on
  // the last row.
  int rowOf(int offset) const {
    int r = TEXT_ROWS - 1;
    while (r > 0 && start_[r] > offset) --r;
    return r;
  }
  // The cells of the character at an offset, in cells: x the column, y the row, the
  // width 1 or 2. A line's end is the cell after its last character, or nothing (width
  // 0) when that would lie past column 79.
  QRect cellsOf(int offset) const {
    const int r = rowOf(offset);
    const Line& l = lines_[r];
    const int k = std::min(offset - start_[r], l.length());
    const int col = l.col[k];
    const int width = k < l.length() ? l.col[k + 1] - col : (col < TEXT_COLUMNS ? 1 : 0);
    return QRect(col, r, width, 1);
  }

 private:
  std::array<rt::Bytes, TEXT_ROWS> cells_;
  std::vector<Line> lines_;
  std::array<int, TEXT_ROWS> start_{};
  QString text_;
};

// Tells screen readers that an object's name is now `name`, as AT-SPI defines the event:
// the new name in it. Qt 6.4's bridge puts the object itself where the name belongs, and
// Orca compares that with what it last heard of the object: the same object, so from the
// second change of a name on it says nothing. The event is sent here, on the bridge's
// own connection to the accessibility bus (so in its order among the bridge's events),
// to the object's path there; false where there is no such connection.
bool sendNameChange(QAccessibleInterface* object, const QString& name) {
  const QDBusConnection bus(QStringLiteral("a11y"));  // the bridge's connection's name
  if (!bus.isConnected()) return false;
  const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(object));
  QDBusMessage event =
      QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
  event << QStringLiteral("accessible-name") << 0 << 0 << QVariant::fromValue(QDBusVariant(name)) << QVariantMap();
  return bus.send(event);
}

// The kind of a character for the word boundary: a word is a run of characters that
// are no blanks; a run of blanks is a unit of its own, and so is each newline.
int wordClass(QChar c) { return c == u'\n' ? 0 : c == u' ' ? 1 : 2; }

// The text area's accessible interface: the widget as an editable multi-line text.
//
// The role: EditableText, which AT-SPI gives as "text" with the editable state. Orca
// reads such an object as a text field: on Left and Right it speaks the character at the
// caret, on Up and Down the line, and it echoes typed characters. A static text
// ("label") it reads only by its name, and follows no caret in it.
class AccessibleTextArea : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // Qt makes the interface as soon as the area shows, whether anyone listens or not:
  // nothing is read from the grid until it is asked for.
  explicit AccessibleTextArea(TextArea* area) : QAccessibleWidget(area, QAccessible::EditableText) {
    living().push_back(this);
  }
  ~AccessibleTextArea() override { std::erase(living(), this); }

  // The interfaces that exist, for the news that assistive technologies came or went.
  // Never destroyed: Qt deletes the interfaces it still holds when the program's statics go.
  static std::vector<AccessibleTextArea*>& living() {
    static auto* all = new std::vector<AccessibleTextArea*>;
    return *all;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;  // hex digits overwrite
    s.multiLine = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: {
        // The caption's file and page: the window's title without the program's name.
        const QWidget* w = area()->window();
        const QString title = w->windowHandle() ? w->windowHandle()->title() : w->windowTitle();
        const QString program = QString::fromUtf8(area()->runtime().form().caption);
        const QString rest = (title.startsWith(program) ? title.mid(program.size()) : title).trimmed();
        const QString name = rest.isEmpty() ? AREA_NAME : AREA_NAME + u' ' + rest;
        if (!toldName_) toldName_ = name;
        return name;
      }
      case QAccessible::Description:
        return AREA_DESCRIPTION;
      default:
        return QAccessibleWidget::text(t);
    }
  }

  // ---- the text ----

  QString text(int startOffset, int endOffset) const override {
    const QString& t = read().text();
    const int s = std::clamp(startOffset, 0, static_cast<int>(t.size()));
    const int e = std::clamp(endOffset, s, static_cast<int>(t.size()));
    return t.mid(s, e - s);
  }
  int characterCount() const override { return read().length(); }

  // The caret is the text position, where the window's caret stands: every cursor
  // operation puts it on the digit under the cursor.
  int cursorPosition() const override {
    const rt::TextGrid& g = area()->runtime().grid();
    return read().offsetOf(g.col(), g.row());
  }
  void setCursorPosition(int) override {}  // the program alone moves its cursor

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                       int* endOffset) const override {
    return unit(offset, type, startOffset, endOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                           int* endOffset) const override {
    int s = -1, e = -1;
    unit(offset, type, &s, &e);
    if (s <= 0) return none(startOffset, endOffset);
    return unit(s - 1, type, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                          int* endOffset) const override {
    int s = -1, e = -1;
    unit(offset, type, &s, &e);
    if (s < 0 || e >= characterCount() || e == s) return none(startOffset, endOffset);
    return unit(e, type, startOffset, endOffset);
  }

  // Each character's rectangle is its cell (two for a double-width pair), on the screen.
  QRect characterRect(int offset) const override {
    if (offset < 0 || offset > characterCount()) return QRect();
    const QRect cells = read().cellsOf(offset);
    const QSize cell = area()->style().cell;
    const QPoint corner(cells.x() * cell.width(), cells.y() * cell.height());
    return QRect(area()->mapToGlobal(corner), QSize(cells.width() * cell.width(), cell.height()));
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint at = area()->mapFromGlobal(point);
    const QSize cell = area()->style().cell;
    if (!QRect(QPoint(0, 0), area()->style().areaSize()).contains(at)) return -1;
    return read().offsetOf(at.x() / cell.width(), at.y() / cell.height());
  }

  // No selection, no attributes, nothing to scroll.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
  }

  // ---- what the area tells ----

  void cellsChanged(int row, int col0, int col1) {
    col0 = std::clamp(col0, 0, TEXT_COLUMNS);
    col1 = std::clamp(col1, col0, TEXT_COLUMNS);
    if (col0 == 0 && col1 == TEXT_COLUMNS) whole_ = true;  // a row cleared: the page is drawn anew
    if (!whole_) {
      bool merged = false;
      for (Span& s : spans_)
        if (s.row == row && col0 <= s.col1 && s.col0 <= col1) {
          s.col0 = std::min(s.col0, col0);
          s.col1 = std::max(s.col1, col1);
          merged = true;
          break;
        }
      if (!merged) spans_.push_back({row, col0, col1});
      if (spans_.size() > MAX_SPANS) whole_ = true;
    }
    if (whole_) spans_.clear();
    schedule();
  }

  void caretChanged(bool focusBack) {
    caretDue_ = caretDue_ || focusBack;
    schedule();
  }

  // Sends what changed since an assistive technology last read the text or was last
  // told, in the order a reader needs it: the name (the page), the text, then the caret.
  void flush() {
    scheduled_ = false;
    const bool whole = whole_;
    std::vector<Span> spans;
    spans.swap(spans_);
    bool caretDue = caretDue_;
    whole_ = caretDue_ = false;
    if (!QAccessible::isActive()) {
      forget();
      return;
    }
    const PageText now = page();
    const QString name = text(QAccessible::Name);
    if (name != *toldName_) {
      // The name holds the page: a screen reader says it once, as the page changes.
      toldName_ = name;
      if (!sendNameChange(this, name)) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
      }
    }
    if (!told_) {
      // Nothing was read yet: there is no text to update, only the caret to show.
    } else if (whole || !onlyIn(spans, now)) {
      if (told_->text() != now.text()) {
        QAccessibleTextUpdateEvent e(this, 0, told_->text(), now.text());
        QAccessible::updateAccessibility(&e);
      }
      caretDue = true;  // the cursor is put on the page anew
    } else {
      sendSpans(spans, now);
    }
    told_ = now;
    const int caret = cursorPosition();
    if (caret != toldCaret_ || caretDue) {
      toldCaret_ = caret;
      QAccessibleTextCursorEvent e(this, caret);
      QAccessible::updateAccessibility(&e);
    }
  }

  // An assistive technology came or went: what one was told is no longer known, and
  // the next one starts from what it reads.
  void forget() {
    told_.reset();
    toldName_.reset();
    toldCaret_.reset();
    spans_.clear();
    whole_ = caretDue_ = false;
  }

 private:
  struct Span {
    int row;
    int col0, col1;  // cells col0 to col1 - 1
  };

  TextArea* area() const { return static_cast<TextArea*>(widget()); }

  // The text as the grid holds it now, made anew only when the grid has changed.
  const PageText& page() const {
    const rt::TextGrid& g = area()->runtime().grid();
    if (!now_ || !now_->sameAs(g)) now_.emplace(g);
    return *now_;
  }
  // The same, read by an assistive technology: the first reading is what it knows.
  const PageText& read() const {
    const PageText& p = page();
    if (!told_) told_ = p;
    return p;
  }

  // The character, word or line that holds offset, or the whole text.
  QString unit(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const {
    const PageText& p = read();
    const QString& t = p.text();
    const int n = p.length();
    if (offset < 0 || offset > n) return none(startOffset, endOffset);
    int s = offset, e = offset;
    switch (type) {
      case QAccessible::CharBoundary:
        e = std::min(offset + 1, n);
        break;
      case QAccessible::WordBoundary:
        if (offset == n) break;
        if (wordClass(t[offset]) == 0) {
          e = offset + 1;
          break;
        }
        while (s > 0 && wordClass(t[s - 1]) == wordClass(t[offset])) --s;
        while (e < n && wordClass(t[e]) == wordClass(t[offset])) ++e;
        break;
      case QAccessible::SentenceBoundary:
      case QAccessible::ParagraphBoundary:
      case QAccessible::LineBoundary: {  // a row's line with its newline
        const int r = p.rowOf(offset);
        s = p.lineStart(r);
        e = r + 1 < TEXT_ROWS ? p.lineStart(r + 1) : n;
        break;
      }
      case QAccessible::NoBoundary:
        s = 0;
        e = n;
        break;
    }
    *startOffset = s;
    *endOffset = e;
    return t.mid(s, e - s);
  }
  static QString none(int* startOffset, int* endOffset) {
    *startOffset = *endOffset = -1;
    return QString();
  }

  // Whether the spans hold every cell that differs between what was told and now.
  bool onlyIn(const std::vector<Span>& spans, const PageText& now) const {
    for (int r = 0; r < TEXT_ROWS; ++r) {
      const rt::Bytes& a = told_->cells(r);
      const rt::Bytes& b = now.cells(r);
      for (int c = 0; c < TEXT_COLUMNS; ++c) {
        if (a[c] == b[c]) continue;
        const bool covered = std::any_of(spans.begin(), spans.end(),
                                         [&](const Span& s) { return s.row == r && c >= s.col0 && c < s.col1; });
        if (!covered) return false;
      }
    }
    return true;
  }

  // One text update for each span, in the order of the text. Each goes from the text as
  // the updates before it left it: the spans of a row are laid over the row one by one.
  // A span's update reaches out to a glyph boundary on both sides that the row before
  // and after it share: a changed byte may make or break a double-width pair with its
  // neighbour, and beyond that, a run of lead bytes may pair up differently.
  void sendSpans(std::vector<Span> spans, const PageText& now) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.row != b.row ? a.row < b.row : a.col0 < b.col0; });
    rt::Bytes row;
    int current = -1;
    for (const Span& s : spans) {
      if (s.row != current) {
        current = s.row;
        row = told_->cells(s.row);
      }
      const Line before(row);
      std::copy(now.cells(s.row).begin() + s.col0, now.cells(s.row).begin() + s.col1, row.begin() + s.col0);
      const Line after(row);
      int c0 = s.col0, c1 = s.col1;
      while (c0 > 0 && !(before.starts[c0] && after.starts[c0])) --c0;
      while (c1 < TEXT_COLUMNS && !(before.starts[c1] && after.starts[c1])) ++c1;
      const int p = std::min(before.placeOf(c0), after.placeOf(c0));
      const QString removed = before.text.mid(p, before.placeOf(c1) - p);
      const QString inserted = after.text.mid(p, after.placeOf(c1) - p);
      if (removed == inserted) continue;
      QAccessibleTextUpdateEvent e(this, now.lineStart(s.row) + p, removed, inserted);
      QAccessible::updateAccessibility(&e);
    }
  }

  void schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    TextArea* a = area();
    // Queued on the area: dropped with it if it goes first.
    QMetaObject::invokeMethod(
        a,
        [a] {
          if (auto* i = dynamic_cast<AccessibleTextArea*>(QAccessible::queryAccessibleInterface(a))) i->flush();
        },
        Qt::QueuedConnection);
  }

  // What assistive technologies know: the text, the name and the caret as they last read
  // them or were told them; none until they read them.
  mutable std::optional<PageText> now_;  // the text of the grid as last made
  mutable std::optional<PageText> told_;
  mutable std::optional<QString> toldName_;
  std::optional<int> toldCaret_;
  std::vector<Span> spans_;  // cells written since then, while they are few
  bool whole_ = false;       // more written since then: the page was drawn anew
  bool caretDue_ = false;    // the caret is announced even where it stands as before
  bool scheduled_ = false;   // a flush is on its way
};

// Assistive technologies came or went.
class ActivationWatch : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool) override {
    for (AccessibleTextArea* a : AccessibleTextArea::living()) a->forget();
  }
};

QAccessibleInterface* textAreaFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(TextArea::staticMetaObject.className()))
    if (auto* area = qobject_cast<TextArea*>(object)) return new AccessibleTextArea(area);
  return nullptr;
}

AccessibleTextArea* accessibleOf(TextArea* area) {
  return dynamic_cast<AccessibleTextArea*>(QAccessible::queryAccessibleInterface(area));
}

}  // namespace

void installAccessibleText() {
  static ActivationWatch watch;
  QAccessible::installActivationObserver(&watch);
  QAccessible::installFactory(textAreaFactory);
}

void accessibleCellsChanged(TextArea* area, int row, int col0, int col1) {
  if (AccessibleTextArea* a = accessibleOf(area)) a->cellsChanged(row, col0, col1);
}

void accessibleCaretChanged(TextArea* area, bool focusBack) {
  if (AccessibleTextArea* a = accessibleOf(area)) a->caretChanged(focusBack);
}

}  // namespace qtd
