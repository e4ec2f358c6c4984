// tests/runtime/support.cpp - the small program, the form fixture, waiting, modal answers, main().
#include "tests/runtime/support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

#include "app/procedures.h"

namespace support {

std::vector<std::string> calls;
int16_t closeCancel = 0;

namespace {

// The program's own window (app/form.cpp) with a menu of its own: fewer items, so that
// one without a procedure (savef) and a command on the bar (help) sit where the tests
// click them, and no shortcuts.
constexpr std::array<rt::MenuItemDef, 5> MENU{{
    {"file", "ファイル(&F)", 0, 0, false},
    {"open", "開く(&O)", 1, 256, false},
    {"sep1", "", 1, 0, true},
    {"savef", "上書き保存(&S)", 1, 257, false},
    {"help", "へルプ(&H)", 0, 261, false},
}};
const rt::FormDef FORM{MAINFORM.name,       "Small",       MAINFORM.x,        MAINFORM.y,
                       MAINFORM.background, MAINFORM.foreground, MAINFORM.font, MAINFORM.controls,
                       MENU,                {}};

void click(const char* name) { calls.push_back(name); }
void BUTTON1_ON(rt::Window) { click("BUTTON1_ON"); }
void BUTTON3_ON(rt::Window) { click("BUTTON3_ON"); }
void OPEN_ON(rt::Window) { click("OPEN_ON"); }
void HELP_ON(rt::Window) { click("HELP_ON"); }
void MAINFORM_MOUSEDOWN(rt::Window, int16_t, int16_t, float, float) { click("MAINFORM_MOUSEDOWN"); }
void MAINFORM_QUERYCLOSE(rt::Window, int16_t& cancel, int16_t reason) {
  // "unseen": the runtime would answer every dialog of the question without showing it.
  calls.push_back("MAINFORM_QUERYCLOSE " + std::to_string(reason) +
                  (rt::Runtime::current().ending().silent() ? " unseen" : ""));
  cancel = closeCancel;
}
const std::array<rt::Procedure, 6> PROCEDURES{{
    {"BUTTON1_ON", BUTTON1_ON},
    {"BUTTON3_ON", BUTTON3_ON},
    {"OPEN_ON", OPEN_ON},
    {"HELP_ON", HELP_ON},
    {"MAINFORM_MOUSEDOWN", MAINFORM_MOUSEDOWN},
    {"MAINFORM_QUERYCLOSE", MAINFORM_QUERYCLOSE},
}};
void smallMain() {}

}  // namespace

const rt::Program SMALL_PROGRAM{"small", &FORM, PROCEDURES, smallMain, nullptr};

Form::Form(const rt::Program& program) : runtime(desktop, program) {
  calls.clear();
  closeCancel = 0;
  desktop.createForm(runtime);
  EXPECT_TRUE(QTest::qWaitForWindowActive(desktop.mainWindow())) << "waited for the main window to be active";
}

Form::~Form() {
  // Whatever a test left open goes with the form.
  while (QWidget* w = QApplication::activeModalWidget()) w->close();
  QApplication::processEvents();
}

void Form::write(int col, int row, const rt::Bytes& bytes) {
  rt::locate(col, row);
  rt::print(bytes);
}

std::vector<int> Form::takeKeys() {
  std::vector<int> out;
  for (int k; (k = runtime.keys().pop()) >= 0;) out.push_back(k);
  return out;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qSleep(5);
  }
  return true;
}

ModalScript::ModalScript(std::vector<Step> steps, int timeoutMs) : steps_(std::move(steps)), timeoutMs_(timeoutMs) {
  clock_.start();
  timer_.setSingleShot(true);
  timer_.setInterval(20);
  QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  timer_.start();
}

void ModalScript::tick() {
  if (done()) return;
  // Restarted first: a step whose action opens another dialog (a question) blocks in
  // that dialog's loop, and the next steps must still tick there to answer it.
  timer_.start();
  QWidget* modal = QApplication::activeModalWidget();
  if (clock_.elapsed() > timeoutMs_) {
    if (failure_.empty())
      failure_ = "step " + std::to_string(next_ + 1) + " of " + std::to_string(steps_.size()) + " timed out";
    if (modal) modal->close();
    else timer_.stop();
    return;
  }
  if (!modal) return;
  // Ticking inside the loop of a dialog that the running step's action opened: that
  // step has done its part.
  if (running_ > 0 && next_ == current_) ++next_;
  if (done()) return;
  const size_t step = next_;
  const size_t outer = current_;
  current_ = step;
  ++running_;
  const bool ok = steps_[step](modal);
  --running_;
  current_ = outer;
  if (ok && next_ == step) ++next_;
}

bool inked(const QImage& image, const QRect& r, QRgb ground) {
  const QRect box = r.intersected(image.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (image.pixel(x, y) != ground) return true;
  return false;
}

}  // namespace support

int main(int argc, char** argv) {
  // Real widgets without a screen; the build lists the tests this way too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps the file dialog's history in the user's settings: a folder of our own.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    QDir(home.path()).mkdir("run");
    QFile::setPermissions(QDir(home.path()).filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QDir(home.path()).filePath("run").toLocal8Bit());
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  qtd::speakJapanese();  // as the program's main() has it
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
