// tests/runtime/accessible_test.cpp - the text area as accessible text: its lines, caret and cells, and the events an assistive technology is sent.
#include <QAccessible>
#include <QPushButton>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/state.h"
#include "app/test_seam.h"
#include "runtime/core/cp932.h"
#include "tests/runtime/support.h"

using support::Form;

namespace {

// The window's own title head and header line, as start-up sets them.
void startState() {
  RESETSTATE();
  MAIN_FORM = rt::mainWindow();
  PREV_BUTTON = rt::controlByName("BUTTON2");
  NEXT_BUTTON = rt::controlByName("BUTTON3");
  TITLE_PREFIX = "Nokkura  ﾌｧｲﾙ名=";
  HEADER_LINE = rt::cp932::encode("ﾃﾞ-ﾀの位置 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  0123456789ABCDEF");
}

// A document on page 1, drawn as the program draws it.
void open(const rt::Bytes& data) {
  startState();
  FILE_NAME = "/tmp/a.bin";
  FILE_DATA = SAVED_DATA = data;
  FILE_SIZE = static_cast<int32_t>(data.size());
  PAGE_COUNT = static_cast<int16_t>(data.size() / 256 + 1);
  CURRENT_PAGE = 1;
  DRAWPAGE();
}

// A key through the key queue and the key table, as the key loop takes it.
void press(Form& f, uint8_t code) {
  f.runtime.postKey(code);
  KEY_TEXT = rt::inkey();
  KEY_CODE = static_cast<uint8_t>(KEY_TEXT[0]);
  KEYTABLE();
}

// A click on a page button: the event step and the redraw it asks for.
void click(Form& f, const char* button) {
  f.desktop.button(rt::controlByName(button))->click();
  REDRAW_REQUEST = 0;
  rt::doEvents();
  if (REDRAW_REQUEST != 0) DRAWPAGE();
}

QAccessibleInterface* accessible(Form& f) { return QAccessible::queryAccessibleInterface(f.area()); }
QAccessibleTextInterface* textOf(Form& f) { return accessible(f)->textInterface(); }

// The document of these tests: 300 bytes, so two pages. Row 0 holds A to P; row 1 starts
// with the pair 82 A0 (あ) and x y z; the rest are dots.
rt::Bytes document() {
  rt::Bytes d = "ABCDEFGHIJKLMNOP";
  d += support::bytes({0x82, 0xA0});
  d += "xyz";
  d.resize(300, '.');
  return d;
}

const QString HEADER = QString::fromUtf8("ﾃﾞ-ﾀの位置 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  0123456789ABCDEF");
const QString ROW0 = "       0  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP";
const QString ROW1 = QString::fromUtf8("      10  82 A0 78 79 7A 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E  あxyz...........");
const QString ROW2 = "      20  2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E  ................";

// Where row r's line starts in a full page's text: rows 0 to 2 and 20 to 23 are empty
// lines, rows 6 to 19 as long as ROW2.
int lineStart(int row) {
  int at = 0;
  for (int r = 0; r < row; ++r) {
    const QString* line = r == 3 ? &HEADER : r == 4 ? &ROW0 : r == 5 ? &ROW1 : &ROW2;
    at += (r >= 3 && r < 20 ? int(line->size()) : 0) + 1;
  }
  return at;
}

// Makes Qt's platform accessibility active, as a screen reader's arrival does, and
// writes every event about the text area into one transcript line each, in order:
// "caret 86", "update 86 \"4\" \"6\"", "name ...". Texts longer than 12 characters show
// as their length, "[1272]". Restores everything when it goes.
class Listening {
 public:
  explicit Listening(QObject* area) {
    area_ = area;
    lines().clear();
    old_ = QAccessible::installUpdateHandler(record);
    platform()->setActive(true);
  }
  ~Listening() {
    platform()->setActive(false);
    QAccessible::installUpdateHandler(old_);
    area_ = nullptr;
  }
  // What was sent since the last call, once the program waits in the message loop again.
  static std::vector<std::string> take() {
    QCoreApplication::processEvents();
    std::vector<std::string> out;
    out.swap(lines());
    return out;
  }
  static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }
  // The texts of the last update.
  static inline QString removed, inserted;

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::string shown(const QString& t) {
    return t.size() > 12 ? "[" + std::to_string(t.size()) + "]" : "\"" + t.toStdString() + "\"";
  }
  static void record(QAccessibleEvent* e) {
    if (!area_ || e->object() != area_) return;
    switch (e->type()) {
      case QAccessible::TextCaretMoved:
        lines().push_back("caret " + std::to_string(static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition()));
        break;
      case QAccessible::TextUpdated: {
        auto* u = static_cast<QAccessibleTextUpdateEvent*>(e);
        removed = u->textRemoved();
        inserted = u->textInserted();
        lines().push_back("update " + std::to_string(u->changePosition()) + " " + shown(u->textRemoved()) + " " +
                          shown(u->textInserted()));
        break;
      }
      case QAccessible::TextInserted:
      case QAccessible::TextRemoved:
        lines().push_back("insert or remove");  // the area sends whole updates only
        break;
      case QAccessible::NameChanged:
        lines().push_back("name " + e->accessibleInterface()->text(QAccessible::Name).toStdString());
        break;
      default:
        break;
    }
  }
  static inline QObject* area_ = nullptr;
  static inline QAccessible::UpdateHandler old_ = nullptr;
};

}  // namespace

TEST(AccessibleText, IsThePageAsTheGridShowsItWithTheCaretOnTheCursorsDigit) {
  Form f(rt::PROGRAM);
  open(document());
  QAccessibleInterface* a = accessible(f);
  ASSERT_NE(a, nullptr);
  QAccessibleTextInterface* t = a->textInterface();
  ASSERT_NE(t, nullptr);

  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("16進ダンプ ﾌｧｲﾙ名=/tmp/a.bin  ﾍﾟｰｼﾞ= 1/2"));
  EXPECT_TRUE(a->text(QAccessible::Description).contains(QString::fromUtf8("矢印キー")));
  EXPECT_TRUE(a->state().editable);
  EXPECT_TRUE(a->state().multiLine);
  EXPECT_TRUE(a->state().focused);

  // One line a row, 24 in all: three empty ones above the header, the page's rows, and
  // the empty rows below them. Trailing blanks are gone; the rest keeps its columns.
  QString expected = "\n\n\n" + HEADER + "\n" + ROW0 + "\n" + ROW1 + "\n" + ROW2 + "\n";
  for (int k = 3; k < 16; ++k)  // rows 30 to F0, all dots
    expected += QString("%1 ").arg(k * 16, 8, 16, QChar(' ')).toUpper() + QString(" 2E").repeated(16) + "  " +
                QString(".").repeated(16) + "\n";
  expected += "\n\n\n";
  EXPECT_EQ(t->characterCount(), expected.size());
  EXPECT_EQ(t->text(0, t->characterCount()), expected);

  // The caret on the high digit of the page's first byte: column 10 of row 4.
  const int caret = lineStart(4) + 10;
  EXPECT_EQ(t->cursorPosition(), caret);
  int s = 0, e = 0;
  EXPECT_EQ(t->textAtOffset(caret, QAccessible::LineBoundary, &s, &e), ROW0 + "\n");
  EXPECT_EQ(s, lineStart(4));
  EXPECT_EQ(e, lineStart(5));
  EXPECT_EQ(t->textBeforeOffset(caret, QAccessible::LineBoundary, &s, &e), HEADER + "\n");
  EXPECT_EQ(t->textAfterOffset(caret, QAccessible::LineBoundary, &s, &e), ROW1 + "\n");
  EXPECT_EQ(s, lineStart(5));
  EXPECT_EQ(t->textAtOffset(caret, QAccessible::CharBoundary, &s, &e), "4");
  EXPECT_EQ(t->textAfterOffset(caret, QAccessible::CharBoundary, &s, &e), "1");
  EXPECT_EQ(t->textAtOffset(caret + 1, QAccessible::WordBoundary, &s, &e), "41");
  EXPECT_EQ(s, caret);
  EXPECT_EQ(t->textAfterOffset(caret, QAccessible::WordBoundary, &s, &e), " ");
  EXPECT_EQ(t->textBeforeOffset(caret, QAccessible::WordBoundary, &s, &e), "  ");
  EXPECT_EQ(t->textBeforeOffset(0, QAccessible::CharBoundary, &s, &e), "");
  EXPECT_EQ(s, -1);
  EXPECT_EQ(t->textAtOffset(t->characterCount() + 1, QAccessible::LineBoundary, &s, &e), "");
  EXPECT_EQ(s, -1);
  EXPECT_EQ(t->textAtOffset(7, QAccessible::NoBoundary, &s, &e), expected);
}

TEST(AccessibleText, EveryOffsetIsItsCellAndAPairIsOneCharacterOverTwoCells) {
  Form f(rt::PROGRAM);
  open(document());
  QAccessibleTextInterface* t = textOf(f);
  ASSERT_NE(t, nullptr);
  const QSize cell = f.desktop.testSeam().cellSize();
  ASSERT_EQ(cell, QSize(9, 18));
  struct Case {
    const char* what;
    int offset;
    int col, row, cells;  // the cells the offset's rectangle covers
  };
  const Case cases[] = {
      {"an empty row: its end, one cell", 0, 0, 0, 1},
      {"the header's first character", lineStart(3), 0, 3, 1},
      {"の, a pair: two cells", lineStart(3) + 4, 4, 3, 2},
      {"位 after it", lineStart(3) + 5, 6, 3, 2},
      {"the header's digit 0, three pairs before it", lineStart(3) + 8, 11, 3, 1},
      {"the header's digit F", lineStart(3) + 8 + 45, 56, 3, 1},
      {"the header's end: the cell after its last character", lineStart(4) - 1, 75, 3, 1},
      {"a data row's digit: offset and column agree", lineStart(4) + 25, 25, 4, 1},
      {"あ in the character column: two cells", lineStart(5) + 59, 59, 5, 2},
      {"x after it", lineStart(5) + 60, 61, 5, 1},
      {"the text's end: after the last row", lineStart(23), 0, 23, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect expected(f.area()->mapToGlobal(QPoint(c.col * cell.width(), c.row * cell.height())),
                         QSize(c.cells * cell.width(), cell.height()));
    EXPECT_EQ(t->characterRect(c.offset), expected);
    // Back from each of its cells to the offset.
    for (int k = 0; k < c.cells; ++k)
      EXPECT_EQ(t->offsetAtPoint(expected.topLeft() + QPoint(k * cell.width() + 4, 9)), c.offset) << "cell " << k;
  }
  EXPECT_EQ(t->characterCount(), lineStart(23));
  // Past a line's last character a point gives the line's end; outside the area, nothing.
  EXPECT_EQ(t->offsetAtPoint(f.area()->mapToGlobal(QPoint(78 * 9 + 4, 5 * 18 + 9))), lineStart(6) - 1);
  EXPECT_EQ(t->offsetAtPoint(f.area()->mapToGlobal(QPoint(-3, 9))), -1);
  EXPECT_EQ(t->characterRect(-1), QRect());
  EXPECT_EQ(t->characterRect(t->characterCount() + 1), QRect());
}

TEST(AccessibleText, TellsTheCaretTheTypedDigitThePageAndTheFocusAsTheyChange) {
  Form f(rt::PROGRAM);
  open(document());
  Listening listening(f.area());
  ASSERT_EQ(textOf(f)->characterCount(), lineStart(23));  // a screen reader reads it first
  const int row4 = lineStart(4), row5 = lineStart(5);
  QString page1;  // the text before the page change
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> events;
  };
  const std::vector<Step> steps = {
      {"Right", [&] { press(f, 28); }, {"caret " + std::to_string(row4 + 11)}},
      {"Down", [&] { press(f, 31); }, {"caret " + std::to_string(row5 + 11)}},
      {"Up", [&] { press(f, 30); }, {"caret " + std::to_string(row4 + 11)}},
      {"Left", [&] { press(f, 29); }, {"caret " + std::to_string(row4 + 10)}},
      {"Left on the page's first digit moves nothing", [&] { press(f, 29); }, {}},
      {"a typed digit: its cell, the byte's character, the caret on",
       [&] { press(f, '6'); },
       {"update " + std::to_string(row4 + 10) + " \"4\" \"6\"", "update " + std::to_string(row4 + 59) + " \"A\" \"a\"",
        "caret " + std::to_string(row4 + 11)}},
      {"a typed lower-case letter shows as typed", [&] { press(f, 'f'); },
       {"update " + std::to_string(row4 + 11) + " \"1\" \"f\"", "update " + std::to_string(row4 + 59) + " \"a\" \"o\"",
        "caret " + std::to_string(row4 + 13)}},
      {"the same digit typed again changes no text", [&] { press(f, '4'); press(f, 29); }, {}},
      {"a digit that breaks the pair: its character and a placeholder",
       [&] {
         press(f, 31);  // to the high digit of byte 16, 82
         press(f, 29);
         press(f, 29);
         ASSERT_EQ(CURSOR_POS, 17);
         listening.take();
         press(f, '4');
       },
       {"update " + std::to_string(row5 + 10) + " \"8\" \"4\"",
        "update " + std::to_string(row5 + 59) + " \"あ\" \"B\xEF\xBF\xBD\"", "caret " + std::to_string(row5 + 11)}},
      {"a page change: the name, the whole text, the caret",
       [&] {
         page1 = textOf(f)->text(0, textOf(f)->characterCount());
         click(f, "BUTTON3");
       },
       // Page 1 with the pair broken is one character longer. Page 2: the header, rows 100
       // and 110 (75 characters), row 120 (71), and 20 empty lines.
       {"name 16進ダンプ ﾌｧｲﾙ名=/tmp/a.bin  ﾍﾟｰｼﾞ= 2/2",
        "update 0 [" + std::to_string(lineStart(23) + 1) + "] [" + std::to_string(3 + 73 + 76 + 76 + 72 + 16) + "]",
        "caret " + std::to_string(row4 + 10)}},
      {"the same page drawn again: only the caret, on its first digit", [&] { press(f, 28); listening.take(); click(f, "BUTTON4"); },
       {"caret " + std::to_string(row4 + 10)}},
      {"the focus on a button tells nothing", [&] { rt::setFocus(rt::controlByName("BUTTON5")); }, {}},
      {"the focus back: the caret where it was", [&] { rt::setFocus(rt::MAIN_WINDOW); },
       {"caret " + std::to_string(row4 + 10)}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(Listening::take(), s.events);
  }
  // The page change's update is the whole text before and after it, exactly.
  EXPECT_EQ(Listening::removed, page1);
  EXPECT_EQ(Listening::inserted, textOf(f)->text(0, textOf(f)->characterCount()));
  EXPECT_TRUE(Listening::inserted.contains("     100  2E"));
}

TEST(AccessibleText, AnAssistiveTechnologyIsToldFromWhatItReadAndCellsWrittenUnseenAreCaught) {
  Form f(rt::PROGRAM);
  open(document());
  const int row4 = lineStart(4);
  {
    Listening listening(f.area());
    ASSERT_EQ(textOf(f)->characterCount(), lineStart(23));
    press(f, 28);
    EXPECT_EQ(Listening::take(), std::vector<std::string>{"caret " + std::to_string(row4 + 11)});
  }
  // Nobody listens: nothing is noted, not even the typed digit.
  press(f, '7');
  QCoreApplication::processEvents();

  // Another one arrives and reads the text as it is now: the update of the next digit
  // starts from there.
  Listening listening(f.area());
  EXPECT_EQ(textOf(f)->text(row4 + 10, row4 + 12), "47");
  press(f, '3');
  EXPECT_EQ(Listening::take(), (std::vector<std::string>{"update " + std::to_string(row4 + 13) + " \"4\" \"3\"",
                                                           "update " + std::to_string(row4 + 60) + " \"B\" \"2\"",
                                                           "caret " + std::to_string(row4 + 14)}));

  // Cells written past the area, without its news: the next turn sends the whole text.
  rt::TextGrid& grid = f.runtime.grid();
  grid.locate(59, 4);
  grid.write("Q");
  press(f, 28);
  EXPECT_EQ(Listening::take(), (std::vector<std::string>{"update 0 [" + std::to_string(lineStart(23)) + "] [" +
                                                             std::to_string(lineStart(23)) + "]",
                                                         "caret " + std::to_string(row4 + 16)}));
  EXPECT_EQ(Listening::inserted.mid(row4 + 59, 2), "Q2");
}
