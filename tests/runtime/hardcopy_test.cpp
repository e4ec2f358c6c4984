// tests/runtime/hardcopy_test.cpp - the hard copy: its placement, its progress box, and real sheets from the default printer.
#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "app/state.h"
#include "app/test_seam.h"
#include "runtime/qt/dialogs/dialogunits.h"
#include "runtime/qt/printing/hardcopy.h"
#include "runtime/qt/printing/spooler.h"
#include "tests/runtime/support.h"

using qtd::hardCopyPlacement;

// Rectangles in failure messages as x, y, width and height.
static void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// ---- the placement on the sheet ----

struct PlacementCase {
  int resolution;
  QSize picture;
  QPoint origin;
  QRect want;
};

TEST(HardCopyPlacement, NormalAndFallbackPlaces) {
  const QSize vl(720, 432);   // 80 x 24 cells of 9 x 18 (VL Gothic)
  const QSize ipa(720, 480);  // 80 x 24 cells of 9 x 20 (IPAGothic)
  const PlacementCase cases[] = {
      // D = 150 mm in dots, rounded halves to even; the height keeps the proportions;
      // the corner R / 2 dots in on both axes.
      {96, vl, {0, 0}, {48, 48, 567, 340}},        // 566.93 -> 567
      {120, vl, {0, 0}, {60, 60, 709, 425}},       // 708.66 -> 709
      {150, vl, {0, 0}, {75, 75, 886, 532}},       // 885.83 -> 886
      {300, vl, {0, 0}, {150, 150, 1772, 1063}},   // 1771.65 -> 1772
      {1200, vl, {0, 0}, {600, 600, 7087, 4252}},  // 7086.61 -> 7087
      {1200, ipa, {0, 0}, {600, 600, 7087, 4725}},  // 4724.67 -> 4725
      {127, vl, {0, 0}, {63, 63, 750, 450}},       // exactly 750; R / 2 rounds down
      // Measured from the printable area's corner, wherever it lies.
      {150, vl, {50, 70}, {125, 145, 886, 532}},
      // No resolution: 1.5 dots a pixel, in the corner.
      {0, vl, {0, 0}, {0, 0, 1080, 648}},
      {0, vl, {50, 70}, {50, 70, 1080, 648}},
      {0, ipa, {12, 34}, {12, 34, 1080, 720}},
  };
  for (const PlacementCase& c : cases)
    EXPECT_EQ(hardCopyPlacement(c.resolution, c.picture, c.origin), c.want)
        << c.resolution << " dpi, " << c.picture.width() << " x " << c.picture.height();
}

// ---- the progress box ----

TEST(HardCopyBox, CaptionLinesAndButtonInDialogUnits) {
  support::Form f;
  const QPoint client = f.area()->mapToGlobal(QPoint(0, 0));
  qtd::HardCopyBox box(f.window(), client);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box)) << "waited for the progress box to show";

  EXPECT_EQ(box.windowTitle(), "ハードコピー");
  EXPECT_EQ(box.parentWidget(), f.window()) << "owned by the main window";
  // Dialog units of the box's font: an average letter is 4 across, a line is 8 down.
  const QFontMetrics fm(box.font());
  const qtd::DialogUnits du(box.font());
  EXPECT_EQ(du.baseY, fm.height());
  EXPECT_NEAR(du.baseX * 52.0, fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 26.0);
  EXPECT_EQ(box.size(), QSize(du.x(90), du.y(64)));
  EXPECT_EQ(box.frameGeometry().topLeft(), client + QPoint(du.x(118), du.y(50)));

  const char* const texts[] = {"印刷スプーラに", "データ", "を送っています。"};
  const int tops[] = {8, 18, 28};
  for (int i = 0; i < 3; ++i) {
    auto* line = box.findChild<QLabel*>(QStringLiteral("line%1").arg(i + 1));
    ASSERT_NE(line, nullptr) << "line " << i + 1;
    EXPECT_EQ(line->text(), texts[i]);
    EXPECT_EQ(line->geometry(), QRect(0, du.y(tops[i]), du.x(90), du.y(8))) << texts[i];
    EXPECT_TRUE(line->alignment() & Qt::AlignHCenter) << texts[i];
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width()) << texts[i] << " fits";
  }
  auto* button = box.findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "ｷｬﾝｾﾙ");
  EXPECT_TRUE(button->isDefault());
  EXPECT_EQ(button->geometry(), QRect(du.x(29), du.y(44), du.x(32), du.y(14)));
}

TEST(HardCopyBox, EveryCommandCancelsAndTheBoxStaysUntilFinished) {
  support::Form f;
  const std::pair<const char*, std::function<void(qtd::HardCopyBox&)>> commands[] = {
      {"the button", [](qtd::HardCopyBox& b) { QTest::mouseClick(b.findChild<QPushButton*>(), Qt::LeftButton); }},
      {"Enter", [](qtd::HardCopyBox& b) { QTest::keyClick(b.focusWidget() ? b.focusWidget() : &b, Qt::Key_Return); }},
      {"Esc", [](qtd::HardCopyBox& b) { QTest::keyClick(b.focusWidget() ? b.focusWidget() : &b, Qt::Key_Escape); }},
      {"the close box", [](qtd::HardCopyBox& b) { b.close(); }},
  };
  for (const auto& [name, command] : commands) {
    qtd::HardCopyBox box(f.window(), f.area()->mapToGlobal(QPoint(0, 0)));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box)) << name;
    EXPECT_FALSE(box.cancelled()) << name;
    command(box);
    EXPECT_TRUE(box.cancelled()) << name;
    EXPECT_TRUE(box.isVisible()) << name << ": the box stays until the hard copy closes it";
    box.finish();
    EXPECT_FALSE(box.isVisible()) << name;
  }
}

// ---- the real program, driven from a timer like a user ----

// Runs the program from start-up to its end in this process. Every 20 ms the current
// step is asked whether what it waits for is there; if so, it acts and the next step
// takes over. A step that waits in vain for 60 s fails the test and ends the program.
// Every message box that shows is noted and answered with its default button.
class Session {
 public:
  struct Step {
    std::string waitsFor;
    std::function<bool()> ready;
    std::function<void()> act;
  };

  Session() { RESETSTATE(); }

  int run(std::vector<Step> steps, std::vector<Step> more) {
    steps_ = std::move(steps);
    steps_.insert(steps_.end(), more.begin(), more.end());
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    timer.start();
    const int code = runtime.run();
    timer.stop();
    EXPECT_EQ(next_, steps_.size()) << failure_;
    return code;
  }

  QMainWindow* window() const { return desktop.mainWindow(); }
  QString title() const { return window() ? window()->windowTitle() : QString(); }
  bool onPage(int page, int count) const { return title().endsWith(QStringLiteral(" %1/%2").arg(page).arg(count)); }
  void trigger(const char* item) const {
    auto* a = window()->findChild<QAction*>(item);
    ASSERT_NE(a, nullptr) << item;
    a->trigger();
  }
  void click(const char* button) const {
    auto* b = window()->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QWidget* box() const { return window() ? window()->findChild<QWidget*>(QStringLiteral("hardCopyBox")) : nullptr; }
  bool boxShown() const { return box() && box()->isVisible(); }

  // The start on a file of three pages, then the next-page button: the open dialog
  // answered as a user does, with the path typed into the name field; the main window
  // activated again after it, as a window manager does (the offscreen platform does not).
  std::vector<Step> toPageTwo(const std::string& path) {
    return {
        {"the open dialog", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [path] {
           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
           auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
           ASSERT_NE(name, nullptr);
           name->setText(QString::fromStdString(path));
           QTest::keyClick(name, Qt::Key_Return);
         }},
        {"page 1 of 3", [this] { return onPage(1, 3) && !QApplication::activeModalWidget(); },
         [this] { window()->activateWindow(); }},
        {"the main window to be active", [this] { return window()->isActiveWindow(); }, [this] { click("BUTTON3"); }},
    };
  }
  // The end: the window's close request (the document is unchanged, so nothing is asked).
  Step close() {
    return {"the window to take a close request", [this] { return window()->isEnabled() && !boxShown(); },
            [this] { window()->close(); }};
  }

  std::vector<std::string> messages;     // every message box's text, in order
  std::vector<bool> windowFreeAtMessage;  // for each: the main window enabled and no progress box
  qtd::QtDesktop desktop;
  rt::Runtime runtime{desktop, rt::PROGRAM};

 private:
  void tick() {
    if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      messages.push_back(m->text().toStdString());
      windowFreeAtMessage.push_back(window()->isEnabled() && !boxShown());
      if (QAbstractButton* b = m->defaultButton() ? m->defaultButton() : m->escapeButton())
        b->click();
      else
        m->close();
      return;
    }
    if (next_ >= steps_.size() || busy_) return;
    if (clock_.elapsed() > 60000) {
      failure_ = "gave up after 60 s waiting for " + steps_[next_].waitsFor;
      next_ = steps_.size() + 1;
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      runtime.ending().requestEnd(99);
      return;
    }
    busy_ = true;  // a step's action may take in messages itself: no step inside a step
    if (steps_[next_].ready()) {
      steps_[next_].act();
      ++next_;
      clock_.restart();
    }
    busy_ = false;
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  bool busy_ = false;
  QElapsedTimer clock_;
  std::string failure_;
};

// Calls f for every event of one type that any object of the application receives.
class EventWatch : public QObject {
 public:
  EventWatch(QEvent::Type type, std::function<void(QObject*)> f) : type_(type), f_(std::move(f)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~EventWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == type_) f_(o);
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void(QObject*)> f_;
};

// The editor state that printing must leave alone.
struct EditorState {
  rt::Bytes data, saved;
  float page;
  int16_t x, y;
  int32_t pos;
  bool operator==(const EditorState&) const = default;
  static EditorState now() { return {FILE_DATA, SAVED_DATA, CURRENT_PAGE, CURSOR_X, CURSOR_Y, CURSOR_POS}; }
};

std::string writeFile(const QTemporaryDir& dir, const char* name, int size) {
  const std::string path = QDir(dir.path()).filePath(name).toStdString();
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

QString runTool(const QString& program, const QStringList& args, int* status = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
  }
  if (status) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// ---- the printer that the tests print on ----

// The default printer's name as this thread's CUPS settings find it; empty for none.
QString defaultPrinterName() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  const QString name = dest ? QString::fromUtf8(dest->name) : QString();
  if (dest) cupsFreeDests(1, dest);
  return name;
}

// The test set-up's PDF printer: the default printer is a cups-pdf queue that writes
// into $NOKKURA_PDF_OUT. Without it nothing is printed, so that a developer's real
// printer never gets a sheet from the tests.
QString pdfPrinterMissing() {
  const QByteArray out = qgetenv("NOKKURA_PDF_OUT");
  if (out.isEmpty() || !QDir(QString::fromLocal8Bit(out)).exists())
    return "NOKKURA_PDF_OUT names no folder: no PDF printer set up (scripts/run-tests sets one up when run as root)";
  if (defaultPrinterName().isEmpty()) return "no default printer (a CUPS server with a cups-pdf queue needs root)";
  return {};
}

// One print at a time across all test processes, which share the queue and its folder.
class PdfSpool {
 public:
  PdfSpool() : dir_(QString::fromLocal8Bit(qgetenv("NOKKURA_PDF_OUT"))) {
    lock_ = ::open(dir_.filePath(".nokkura-print.lock").toLocal8Bit().constData(), O_CREAT | O_RDWR, 0666);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    waitIdle();
    before_ = pdfs();
  }
  ~PdfSpool() {
    if (lock_ >= 0) ::close(lock_);
  }

  // True when the queue holds no job: cups-pdf has written everything it was sent.
  static bool idle() {
    int status = 0;
    const QString jobs = runTool("lpstat", {"-o"}, &status);
    return status == 0 && jobs.trimmed().isEmpty();
  }
  static void waitIdle() {
    EXPECT_TRUE(support::waitFor(idle, 60000)) << "waited 60 s for `lpstat -o` to print nothing";
  }
  // The PDF files written since the spool was taken.
  QStringList fresh() const {
    QStringList out;
    for (const QString& f : pdfs())
      if (!before_.count(f)) out << dir_.filePath(f);
    return out;
  }

 private:
  std::set<QString> pdfs() const {
    const QStringList list = dir_.entryList({"*.pdf"}, QDir::Files);
    return {list.begin(), list.end()};
  }
  QDir dir_;
  int lock_ = -1;
  std::set<QString> before_;
};

// A pixel of a grey image.
int grey(const QImage& image, int x, int y) { return image.constScanLine(y)[x]; }

// The smallest rectangle that holds every pixel of a grey image that is not white.
QRect inkBounds(const QImage& image) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (row[x] != 255) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The printed sheet against the picture of the text area that was on screen. The PDF
// keeps the grey picture exactly, so it must equal the text area's own rendering pixel
// for pixel; rendered at the printer's resolution, every screen pixel's centre must
// show its grey, the ink must start and end where the placement puts it (within the
// rounding of a dot or two), and nothing may be drawn outside the picture.
void expectSheetShows(const QString& pdf, const QImage& screen, int resolution) {
  const QImage want = screen.convertToFormat(QImage::Format_Grayscale8);
  QTemporaryDir work;

  // The picture stored in the PDF: one grey image of W x H pixels, as on screen.
  const QStringList list = runTool("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(list.size(), 3) << "one picture on the sheet:\n" << list.join('\n').toStdString();
  const QStringList fields = list[2].simplified().split(' ');
  EXPECT_EQ(fields.value(3).toInt(), want.width()) << list[2].toStdString();
  EXPECT_EQ(fields.value(4).toInt(), want.height()) << list[2].toStdString();
  EXPECT_EQ(fields.value(5), "gray") << list[2].toStdString();
  runTool("pdfimages", {"-png", pdf, work.filePath("picture")});
  const QImage stored = QImage(work.filePath("picture-000.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(stored.size(), want.size());
  int differ = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) differ += grey(stored, x, y) != grey(want, x, y);
  EXPECT_EQ(differ, 0) << "pixels of the stored picture that differ from the text area on screen";

  // The sheet at the printer's resolution, from the paper's corner to a little past the picture.
  const QRect place = hardCopyPlacement(resolution, want.size(), QPoint(0, 0));
  const int margin = resolution / 8;
  runTool("pdftoppm", {"-r", QString::number(resolution), "-gray", "-x", "0", "-y", "0", "-W",
                       QString::number(place.right() + margin), "-H", QString::number(place.bottom() + margin),
                       "-singlefile", pdf, work.filePath("sheet")});
  QImageReader::setAllocationLimit(1024);  // megabytes: a sheet at 1200 dpi is large
  const QImage sheet = QImage(work.filePath("sheet.pgm")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(sheet.size(), QSize(place.right() + margin, place.bottom() + margin)) << "pdftoppm's rendering of " << pdf.toStdString();

  int wrong = 0;
  std::string first;
  for (int y = 0; y < want.height(); ++y) {
    const int sy = place.top() + static_cast<int>((y + 0.5) * place.height() / want.height());
    for (int x = 0; x < want.width(); ++x) {
      const int sx = place.left() + static_cast<int>((x + 0.5) * place.width() / want.width());
      if (std::abs(grey(sheet, sx, sy) - grey(want, x, y)) > 8 && !wrong++)
        first = "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(wrong, 0) << "screen pixels whose centre on the sheet shows another grey; the first: " << first;

  // Where the ink lies on the sheet, and where the placement puts the ink of the screen.
  const QRect inkOnScreen = inkBounds(want), inkOnSheet = inkBounds(sheet);
  ASSERT_FALSE(inkOnScreen.isEmpty()) << "the page on screen shows something";
  const auto dotX = [&](int px) { return place.left() + px * place.width() / want.width(); };
  const auto dotY = [&](int py) { return place.top() + py * place.height() / want.height(); };
  EXPECT_NEAR(inkOnSheet.left(), dotX(inkOnScreen.left()), 2);
  EXPECT_NEAR(inkOnSheet.top(), dotY(inkOnScreen.top()), 2);
  EXPECT_NEAR(inkOnSheet.right() + 1, dotX(inkOnScreen.right() + 1), 2);
  EXPECT_NEAR(inkOnSheet.bottom() + 1, dotY(inkOnScreen.bottom() + 1), 2);
}

// The hard copy's PDF by itself, as the printer gets it: the grey picture kept exactly
// and placed on an A4 sheet at 1200 dots an inch as the placement says.
TEST(HardCopyPdf, ThePictureLiesExactlyWhereThePlacementPutsIt) {
  for (const char* tool : {"pdfimages", "pdftoppm"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed (poppler-utils)";
  support::Form f;
  f.write(0, 3, "Offset  0  1  2");
  f.write(10, 4, "41 42 43 7E 5C");
  f.write(59, 19, "ABC~\\");
  const QImage picture = f.desktop.testSeam().renderTextArea().convertToFormat(QImage::Format_Grayscale8);
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath("sheet.pdf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(qtd::hardCopyPdf(picture, 1200, qtd::Sheet{}));
  file.close();
  expectSheetShows(path, picture, 1200);
}

// Prints page 2 of a three-page file from File > Print and checks the one sheet. With
// `windowSize`, the window is made that small first.
void printPageTwo(QSize windowSize) {
  if (const QString why = pdfPrinterMissing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir dir;
  const std::string path = writeFile(dir, "three.bin", 600);
  PdfSpool spool;
  // The cups-pdf queue's finest resolution: 150 mm is 7087 dots, half an inch 600.
  const int resolution = 1200;

  Session s;
  QImage screen;
  EditorState before;
  const int code = s.run(s.toPageTwo(path), {
      {"page 2 of 3",
       [&] { return s.onPage(2, 3); },
       [&] {
         if (windowSize.isValid()) s.window()->resize(windowSize);
         screen = s.desktop.testSeam().renderTextArea();
         before = EditorState::now();
         s.trigger("print");
       }},
      {"the printed PDF and an empty queue",
       [&] { return s.window()->isEnabled() && !s.boxShown() && !spool.fresh().isEmpty() && PdfSpool::idle(); },
       [&] {
         EXPECT_EQ(EditorState::now(), before) << "printing changes nothing in the editor state";
         EXPECT_TRUE(s.onPage(2, 3));
         if (windowSize.isValid()) {
           EXPECT_EQ(s.window()->size(), windowSize);
         }
       }},
      s.close(),
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(s.messages.empty()) << s.messages.front();
  const QStringList sheets = spool.fresh();
  ASSERT_EQ(sheets.size(), 1) << "one PDF for one print: " << sheets.join(", ").toStdString();
  expectSheetShows(sheets[0], screen, resolution);
}

TEST(HardCopyPrinting, FilePrintPutsThePageOnScreenOnOneSheet) { printPageTwo(QSize()); }

TEST(HardCopyPrinting, AWindowSmallerThanTheTextAreaStillPrintsAllOfIt) { printPageTwo(QSize(300, 160)); }

// Any command in the progress box: nothing printed, no message, and the window takes
// keys again on the same page.
TEST(HardCopyPrinting, ACommandInTheProgressBoxCancelsQuietly) {
  if (const QString why = pdfPrinterMissing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const std::pair<const char*, std::function<void(QWidget*)>> commands[] = {
      {"the button", [](QWidget* b) { QTest::mouseClick(b->findChild<QPushButton*>(), Qt::LeftButton); }},
      {"Enter", [](QWidget* b) { QTest::keyClick(b->focusWidget() ? b->focusWidget() : b, Qt::Key_Return); }},
      {"Esc", [](QWidget* b) { QTest::keyClick(b->focusWidget() ? b->focusWidget() : b, Qt::Key_Escape); }},
  };
  QTemporaryDir dir;
  const std::string path = writeFile(dir, "three.bin", 600);
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    PdfSpool spool;
    Session s;
    EditorState before;
    bool boxSeen = false, windowDisabled = false;
    // The command comes as soon as the box shows, through the window messages that
    // the hard copy takes in itself.
    EventWatch watch(QEvent::Show, [&](QObject* o) {
      if (o->objectName() != "hardCopyBox") return;
      boxSeen = true;
      auto* box = static_cast<QWidget*>(o);
      QMetaObject::invokeMethod(box, [&, box] {
        windowDisabled = !s.window()->isEnabled();
        command(box);
      }, Qt::QueuedConnection);
    });
    const int code = s.run(s.toPageTwo(path), {
        {"page 2 of 3", [&] { return s.onPage(2, 3); },
         [&] {
           before = EditorState::now();
           s.trigger("print");
         }},
        {"the progress box to come and go", [&] { return boxSeen && s.window()->isEnabled() && !s.boxShown(); },
         [&] {
           EXPECT_TRUE(windowDisabled) << "the main window takes no input while the box shows";
           EXPECT_TRUE(PdfSpool::idle()) << "no job in the queue";
           EXPECT_EQ(EditorState::now(), before);
           EXPECT_TRUE(s.onPage(2, 3));
         }},
        {"the keyboard focus back on the text area", [&] { return s.desktop.textArea()->hasFocus(); },
         [&] { QTest::keyClick(s.desktop.textArea(), Qt::Key_Right); }},
        {"the cursor to move right", [&] { return CURSOR_X == before.x + 1; }, [] {}},
        s.close(),
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(s.messages.empty()) << s.messages.front();
    EXPECT_TRUE(spool.fresh().isEmpty()) << "nothing printed: " << spool.fresh().join(", ").toStdString();
  }
}

// Points this thread's CUPS requests at another server for as long as it lives.
// (CUPS_SERVER is read once per thread; cupsSetServer(nullptr) reads it again.)
class ServerOverride {
 public:
  explicit ServerOverride(const std::string& server) { cupsSetServer(server.c_str()); }
  ~ServerOverride() { cupsSetServer(nullptr); }
  ServerOverride(const ServerOverride&) = delete;
  ServerOverride& operator=(const ServerOverride&) = delete;
};

// A socket listening on 127.0.0.1 at a port of the system's choice.
int listenLocal(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// A print server that takes every connection and never answers: the system completes
// the connections on the listening socket, and nothing ever reads them.
class SilentServer {
 public:
  SilentServer() : fd_(listenLocal(&port_)) {}
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool ok() const { return fd_ >= 0; }

 private:
  int port_ = 0;
  int fd_;
};

sockaddr_un localAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// Connects to a print server as CUPS names it: a local socket's path, or host:port.
int connectTo(const qtd::PrintServer& server) {
  if (server.host.starts_with('/')) {
    const sockaddr_un addr = localAddress(server.host);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (::getaddrinfo(server.host.c_str(), std::to_string(server.port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// A go-between for the real print server that holds back the document of a job: from
// the first read on a connection that holds the start of a PDF, nothing more of that
// connection reaches the server, and the server waits. Everything else passes both
// ways. This shows the job in the middle of its transfer for as long as the test needs.
// It listens on a local socket, as the server itself does, so that the server takes
// the program's requests for local ones (over TCP it would see a port of its own).
class HoldingProxy {
 public:
  explicit HoldingProxy(qtd::PrintServer server) : server_(std::move(server)) {
    const sockaddr_un addr = localAddress(address());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ >= 0 && (::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
                         ::listen(listen_, 16) != 0)) {
      ::close(listen_);
      listen_ = -1;
    }
    if (listen_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~HoldingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  std::string address() const { return QDir(dir_.path()).filePath("proxy.sock").toStdString(); }
  bool ok() const { return listen_ >= 0; }
  bool holding() const { return holding_; }

 private:
  struct Pair {
    int client, server;
    bool held;
  };
  static bool writeAll(int fd, const char* p, ssize_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
      if (w <= 0) return false;
      p += w, n -= w;
    }
    return true;
  }
  void run() {
    std::vector<Pair> pairs;
    char buf[65536];
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (size_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        bool open = true;
        if (fds[1 + 2 * i].revents) {  // from the program
          const ssize_t n = ::read(p.client, buf, sizeof buf);
          if (n <= 0) open = false;
          else {
            if (!p.held && ::memmem(buf, static_cast<size_t>(n), "%PDF-", 5)) p.held = holding_ = true;
            if (!p.held) open = writeAll(p.server, buf, n);
          }
        }
        if (open && fds[2 + 2 * i].revents) {  // from the server
          const ssize_t n = ::read(p.server, buf, sizeof buf);
          open = n > 0 && writeAll(p.client, buf, n);
        }
        if (!open) {
          ::close(p.client), ::close(p.server);
          p.client = -1;
        }
      }
      std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
      if (fds[0].revents & POLLIN) {
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 ? connectTo(server_) : -1;
        if (server >= 0) pairs.push_back({client, server, false});
        else if (client >= 0) ::close(client);
      }
    }
    for (const Pair& p : pairs) ::close(p.client), ::close(p.server);
  }

  QTemporaryDir dir_;
  qtd::PrintServer server_;
  int listen_ = -1;
  std::atomic<bool> stop_{false}, holding_{false};
  std::thread thread_;
};

// File > Print on page 2 of a three-page file with one unsaved change, where printing
// fails: error 27 is reported once the box has gone and the window is enabled again, and
// the program goes on with the document as it was, unsaved change included. The report's
// text, for more checks.
std::string expectPrintFailsWith27() {
  QTemporaryDir dir;
  const std::string path = writeFile(dir, "three.bin", 600);
  Session s;
  EditorState before;
  const int code = s.run(s.toPageTwo(path), {
      {"page 2 of 3", [&] { return s.onPage(2, 3); }, [&] { QTest::keyClick(s.desktop.textArea(), Qt::Key_7); }},
      {"the typed digit", [&] { return FILE_DATA != SAVED_DATA; },
       [&] {
         before = EditorState::now();
         s.trigger("print");
       }},
      {"the error report", [&] { return !s.messages.empty() && s.window()->isEnabled(); },
       [&] {
         EXPECT_EQ(EditorState::now(), before) << "the document, its page and its cursor stay";
         EXPECT_TRUE(s.onPage(2, 3));
         EXPECT_TRUE(s.window()->isVisible()) << "the program goes on";
         s.runtime.ending().requestEnd(0);  // ends without the question about the unsaved change
       }},
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(s.messages.size(), 1u);
  if (s.messages.empty()) return {};
  EXPECT_NE(s.messages[0].find("エラー[27]"), std::string::npos) << s.messages[0];
  EXPECT_TRUE(s.windowFreeAtMessage[0]) << "the report comes after the window is enabled and the box closed";
  return s.messages[0];
}

// The print system loaded by the first print is missing, or is a library without its
// entry points: error 27, whose report says what is missing, before any progress box,
// and the program goes on. The next print finds the real one again.
TEST(HardCopyPrinting, WithoutThePrintSystemIsError27SayingWhatIsMissing) {
  QTemporaryDir dir;
  ServerOverride none(QDir(dir.path()).filePath("no-cupsd.sock").toStdString());
  const struct {
    const char* name;
    const char* library;
    const char* says;
  } cases[] = {
      {"no such library", "libnokkura-no-print-system.so.2",
       "印刷システム (CUPS) のライブラリ libnokkura-no-print-system.so.2 を読み込めません。\n"
       "パッケージ libcups2 をインストールしてください。\n(libnokkura-no-print-system.so.2: cannot open shared object file"},
      {"a library without the entry points", "libc.so.6",
       "印刷システム (CUPS) のライブラリ libc.so.6 に cupsServer がありません。\n"
       "新しいパッケージ libcups2 をインストールしてください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Restore {
      ~Restore() { qtd::PrintSystemTestSeam::useLibrary({}); }
    } restore;
    qtd::PrintSystemTestSeam::useLibrary(c.library);
    int boxes = 0;
    EventWatch show(QEvent::Show, [&](QObject* o) { boxes += o->objectName() == "hardCopyBox"; });
    const std::string report = expectPrintFailsWith27();
    EXPECT_NE(report.find(std::string("print.cpp [")), std::string::npos) << report;
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    EXPECT_EQ(boxes, 0) << "no progress box without a print system";
  }
  std::string why;
  EXPECT_TRUE(qtd::loadPrintSystem(&why)) << why;
}

TEST(HardCopyPrinting, NoDefaultPrinterIsError27AndTheDocumentStays) {
  QTemporaryDir dir;
  ServerOverride none(QDir(dir.path()).filePath("no-cupsd.sock").toStdString());
  ASSERT_TRUE(defaultPrinterName().isEmpty());
  expectPrintFailsWith27();
}

// Qt does not pass on the spooler's answer; a queue that turns the job away must not
// pass for a sheet printed.
TEST(HardCopyPrinting, AQueueThatRejectsJobsIsError27) {
  if (const QString why = pdfPrinterMissing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  PdfSpool spool;
  const QString queue = defaultPrinterName();
  int status = 0;
  runTool("cupsreject", {queue}, &status);
  if (status != 0) GTEST_SKIP() << "cupsreject " << queue.toStdString() << " is not allowed here";
  struct Accept {
    QString queue;
    ~Accept() { runTool("cupsaccept", {queue}); }
  } accept{queue};
  expectPrintFailsWith27();
  PdfSpool::waitIdle();
  EXPECT_TRUE(spool.fresh().isEmpty()) << "nothing printed: " << spool.fresh().join(", ").toStdString();
}

// A print server that takes the connection and never answers. The box is on screen
// while the hard copy waits and the text area repaints meanwhile; the wait ends at the
// bound with error 27, at once on a cancel, and a close request made meanwhile (by the
// window manager, or by kill's SIGTERM) is held and answered once the hard copy has ended.
TEST(HardCopyPrinting, AServerThatNeverAnswersLeavesTheWindowAlive) {
  SilentServer silent;
  ASSERT_TRUE(silent.ok());
  ServerOverride over(silent.address());
  enum Ending { BOUND, CANCEL, CLOSE, SIGNAL };
  const std::pair<const char*, Ending> cases[] = {
      {"no command: the bound", BOUND},
      {"the box's button", CANCEL},
      {"a close request, then the box's button", CLOSE},
      {"SIGTERM, then the box's button", SIGNAL},
  };
  QTemporaryDir dir;
  // The promise: a silent server is given up after 10 s, not sooner. The margin covers
  // what comes around the wait (the picture, the box, the connection, the report's
  // arrival at the script), well under a second on an idle machine.
  constexpr qint64 BOUND_MS = 10000, MARGIN_MS = 5000;
  for (const auto& [name, ending] : cases) {
    SCOPED_TRACE(name);
    const std::string path = writeFile(dir, "three.bin", 600);  // as it was: a row before may have saved it
    const bool closing = ending == CLOSE || ending == SIGNAL;
    Session s;
    QElapsedTimer clock;
    qint64 took = -1;
    int paints = 0, closes = 0;
    EventWatch paint(QEvent::Paint, [&](QObject* o) { paints += o == s.desktop.textArea() && s.boxShown(); });
    EventWatch close(QEvent::Close, [&](QObject* o) { closes += o == s.window(); });
    std::vector<Session::Step> steps = {
        // Before the close request, one unsaved change, so that the close asks its question.
        {"page 2 of 3", [&] { return s.onPage(2, 3); },
         [&] {
           if (closing) QTest::keyClick(s.desktop.textArea(), Qt::Key_7);
         }},
        {"the document changed or not", [&] { return (FILE_DATA != SAVED_DATA) == closing; },
         [&] {
           clock.start();
           s.trigger("print");
         }},
        {"the progress box", [&] { return s.boxShown(); }, [&] { s.desktop.textArea()->update(); }},
        {"a repaint of the text area while the box shows", [&] { return paints > 0; },
         [&] {
           if (ending == CANCEL) {
             clock.restart();
             QTest::mouseClick(s.box()->findChild<QPushButton*>(), Qt::LeftButton);
           }
           if (ending == CLOSE)  // as the window manager asks, taken in by the hard copy's wait
             QMetaObject::invokeMethod(s.window()->windowHandle(), [w = s.window()->windowHandle()] { w->close(); },
                                       Qt::QueuedConnection);
           if (ending == SIGNAL) std::raise(SIGTERM);  // taken in through the pipe by the same wait
         }},
    };
    if (closing)
      steps.push_back({"the close request to arrive while the box shows", [&] { return closes > 0 && s.boxShown(); },
                       [&] {
                         EXPECT_TRUE(s.window()->isVisible()) << "the close request waits for the hard copy";
                         QTest::mouseClick(s.box()->findChild<QPushButton*>(), Qt::LeftButton);
                       }});
    if (ending == BOUND)
      steps.push_back({"the error report", [&] { return !s.messages.empty(); }, [&] { took = clock.elapsed(); }});
    if (ending == CANCEL)
      steps.push_back({"the box to go", [&] { return !s.boxShown() && s.window()->isEnabled(); },
                       [&] { took = clock.elapsed(); }});
    if (!closing) steps.push_back(s.close());
    // With the close request the program ends once the hard copy has: its question comes
    // with the window enabled and the box gone, and is answered はい (the change saved).
    const int code = s.run(s.toPageTwo(path), steps);
    EXPECT_EQ(code, 0);
    if (closing) {
      ASSERT_EQ(s.messages.size(), 1u) << "the close's question, once";
      EXPECT_TRUE(s.windowFreeAtMessage[0]) << "the question comes after the hard copy has ended";
      EXPECT_EQ(FILE_DATA, SAVED_DATA) << "the change saved by the answer";
    } else if (ending == BOUND) {
      ASSERT_EQ(s.messages.size(), 1u);
      EXPECT_NE(s.messages[0].find("エラー[27]"), std::string::npos) << s.messages[0];
      EXPECT_TRUE(s.windowFreeAtMessage[0]);
      EXPECT_GE(took, BOUND_MS) << "ms from File > Print to the report: the server was given up before 10 s";
      EXPECT_LT(took, BOUND_MS + MARGIN_MS) << "ms from File > Print to the report, for a bound of 10 s";
    } else {
      EXPECT_TRUE(s.messages.empty()) << s.messages.front();
      // The click comes moments after the wait began: only the cancel ends it well before the bound.
      EXPECT_LT(took, BOUND_MS / 2) << "ms from the cancel to the box gone: the cancel ended the wait, not the bound";
    }
  }
}

// The main window moved so far right and down that the box's place beside its text area
// lies past the screen's free area: the box is moved onto it, its button within reach.
TEST(HardCopyPrinting, TheProgressBoxLiesOnTheFreeAreaWhereverTheWindowIs) {
  SilentServer silent;
  ASSERT_TRUE(silent.ok());
  ServerOverride over(silent.address());
  QTemporaryDir dir;
  const std::string path = writeFile(dir, "three.bin", 600);
  Session s;
  QRect area, seen;
  const int code = s.run(s.toPageTwo(path), {
      {"page 2 of 3", [&] { return s.onPage(2, 3); },
       [&] {
         area = s.window()->screen()->availableGeometry();
         s.window()->move(area.right() - 60, area.bottom() - 40);
       }},
      {"the window moved", [&] { return s.window()->pos().x() > area.right() - 100; }, [&] { s.trigger("print"); }},
      {"the progress box wholly on the free area",
       [&] {
         seen = s.boxShown() ? s.box()->frameGeometry() : QRect();
         return s.boxShown() && area.contains(seen);
       },
       [&] { QTest::mouseClick(s.box()->findChild<QPushButton*>(), Qt::LeftButton); }},
      {"the box to go", [&] { return !s.boxShown() && s.window()->isEnabled(); }, [] {}},
      s.close(),
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(s.messages.empty()) << s.messages.front();
  EXPECT_TRUE(area.contains(seen)) << "the box at " << seen.x() << ", " << seen.y() << " on a free area of "
                                   << area.width() << " x " << area.height();
}

// The box cancels the job in the middle of its transfer: the job that the server had
// taken is cancelled there, nothing is printed and the queue is empty again.
TEST(HardCopyPrinting, ACancelDuringTheTransferPrintsNothing) {
  if (const QString why = pdfPrinterMissing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  PdfSpool spool;
  HoldingProxy proxy(qtd::PrintServer::current());
  ASSERT_TRUE(proxy.ok());
  ServerOverride over(proxy.address());
  QTemporaryDir dir;
  const std::string path = writeFile(dir, "three.bin", 600);
  Session s;
  const int code = s.run(s.toPageTwo(path), {
      {"page 2 of 3", [&] { return s.onPage(2, 3); }, [&] { s.trigger("print"); }},
      // At once: a server that has the request but not the document gives up on it
      // after about a second ("No file in print request"), and that is a failure of
      // its own. The document is sent only for a job the server has created.
      {"the box on screen and the job's document held half-way", [&] { return proxy.holding() && s.boxShown(); },
       [&] { QTest::mouseClick(s.box()->findChild<QPushButton*>(), Qt::LeftButton); }},
      {"the box to go and the queue to empty", [&] { return !s.boxShown() && s.window()->isEnabled() && PdfSpool::idle(); },
       [] {}},
      s.close(),
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(s.messages.empty()) << s.messages.front();
  EXPECT_TRUE(spool.fresh().isEmpty()) << "nothing printed: " << spool.fresh().join(", ").toStdString();
}

// A picture that cannot be made is error 27 and leaves no job behind: the page is made
// before the job exists, for the queue's resolution and sheet.
TEST(HardCopyPrinting, APictureThatFailsIsError27AndLeavesNoJob) {
  if (const QString why = pdfPrinterMissing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  PdfSpool spool;
  // Every job the server knows, ended ones too: a job made and then cancelled would show.
  const auto allJobs = [] { return runTool("lpstat", {"-W", "all", "-o"}).trimmed(); };
  const QString jobsBefore = allJobs();
  int resolution = -1;
  qtd::Sheet sheet{};
  qtd::SpoolJob job(
      qtd::PrintServer::current(),
      [&](int r, const qtd::Sheet& s) {
        resolution = r, sheet = s;
        return QByteArray();
      },
      [] {});
  ASSERT_TRUE(support::waitFor([&] { return job.finished(); }, 60000)) << "waited 60 s for the job to end";
  EXPECT_EQ(job.result(), rt::ERR_PRINTER);
  EXPECT_EQ(resolution, 1200) << "the cups-pdf queue's finest resolution";
  EXPECT_NEAR(sheet.width, 210, 0.5) << "A4, the queue's default sheet";
  EXPECT_NEAR(sheet.height, 297, 0.5);
  EXPECT_EQ(sheet.left, 0);
  EXPECT_EQ(sheet.top, 0);
  PdfSpool::waitIdle();
  EXPECT_TRUE(spool.fresh().isEmpty()) << "nothing printed: " << spool.fresh().join(", ").toStdString();
  EXPECT_EQ(allJobs(), jobsBefore) << "no job was made";
}

}  // namespace
