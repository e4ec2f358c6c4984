// tests/runtime/shell_test.cpp - the desktop's shell open: a real xdg-open and a fake viewer, and its errors.
//
// The fake viewer is a desktop entry registered with xdg-mime as the default program for
// text files, under a private XDG_DATA_HOME and XDG_CONFIG_HOME. It writes the path it
// was given into a marker file, then waits until the test releases it, so the test sees
// that the open returned while the viewer was still running.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/qt/qtdesktop.h"
#include "tests/runtime/support.h"

namespace {

const std::string HELP = "ソフトウェア説明書.txt";

bool writeText(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An environment variable set for the life of the guard, then put back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

class ShellOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = QDir(tmp.path());
    ASSERT_TRUE(root.mkpath("doc"));
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(root.filePath("doc")).constData(), 0755);
    // The help text is looked up in the current directory: the program's folder.
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.filePath("doc")));
  }
  void TearDown() override { QDir::setCurrent(previous); }

  QString doc(const std::string& name) const { return root.filePath("doc/" + QString::fromStdString(name)); }

  QTemporaryDir tmp;
  QDir root;
  QString previous;
  qtd::QtDesktop desktop;
};

TEST_F(ShellOpen, OpensTheHelpTextWithTheDefaultViewerWithoutWaiting) {
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "DISPLAY is not set: xdg-open consults the default programs only on a display";
  if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("xdg-mime").isEmpty())
    GTEST_SKIP() << "xdg-utils is not installed (scripts/install-deps installs it)";

  // The fake viewer and its registration.
  const QString marker = root.filePath("opened"), release = root.filePath("release"), done = root.filePath("done");
  const QString viewer = root.filePath("viewer.sh");
  ASSERT_TRUE(writeText(viewer, ("#!/bin/sh\n"
                                 "printf '%s' \"$1\" > '" + marker + ".part' && mv '" + marker + ".part' '" + marker + "'\n"
                                 "i=0\n"
                                 "while [ ! -e '" + release + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                                 ": > '" + done + "'\n").toUtf8()));
  ::chmod(QFile::encodeName(viewer).constData(), 0755);
  ASSERT_TRUE(root.mkpath("data/applications") && root.mkpath("config"));
  ASSERT_TRUE(writeText(root.filePath("data/applications/nokkura-test-viewer.desktop"),
                        ("[Desktop Entry]\nType=Application\nName=Nokkura test viewer\nExec=" + viewer +
                         " %f\nMimeType=text/plain;\nNoDisplay=true\n").toUtf8()));
  ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
  ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
  ScopedEnv session("XDG_CURRENT_DESKTOP", "");  // the generic way, whatever desktop runs the tests
  ASSERT_EQ(QProcess::execute("xdg-mime", {"default", "nokkura-test-viewer.desktop", "text/plain"}), 0);

  // A real text (xdg-open asks for its type) under the help text's name.
  ASSERT_TRUE(writeText(doc(HELP), "Nokkura の説明\n"));
  EXPECT_EQ(desktop.shellOpen(HELP), 0);
  // Returned at once: the viewer has not been released, so it cannot have finished.
  EXPECT_FALSE(QFile::exists(done)) << "the open waited for the viewer";
  EXPECT_TRUE(support::waitFor([&] { return QFile::exists(marker); }, 30000))
      << "waited 30 s for the fake viewer to write " << marker.toStdString();
  EXPECT_EQ(QString::fromUtf8(readText(marker)), doc(HELP));
  ASSERT_TRUE(writeText(release, ""));
  EXPECT_TRUE(support::waitFor([&] { return QFile::exists(done); }, 30000))
      << "waited 30 s for the released viewer to finish";

  // A name with blanks and shell syntax reaches the viewer as one path and runs nothing.
  QFile::remove(marker);
  const std::string odd = "a b;$(touch pwned) `touch pwned2`.txt";
  ASSERT_TRUE(writeText(doc(odd), "text\n"));
  EXPECT_EQ(desktop.shellOpen(odd), 0);
  EXPECT_TRUE(support::waitFor([&] { return QFile::exists(marker); }, 30000))
      << "waited 30 s for the fake viewer to write " << marker.toStdString();
  EXPECT_EQ(QString::fromUtf8(readText(marker)), doc(odd));
  EXPECT_FALSE(QFile::exists(doc("pwned")));
  EXPECT_FALSE(QFile::exists(doc("pwned2")));
}

TEST_F(ShellOpen, MissingUnreadableOrNoFileIsRefusedWithItsNumber) {
  ASSERT_TRUE(root.mkpath("doc/" + QString::fromStdString(HELP) + ".d"));
  struct Case {
    const char* what;
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"no such file in the current directory", HELP, rt::ERR_NOT_FOUND},
      {"a folder under that name", HELP + ".d", rt::ERR_ACCESS},
      {"a folder on the way is missing", "nowhere/" + HELP, rt::ERR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(desktop.shellOpen(c.name), c.error);
  }
}

TEST_F(ShellOpen, AFileThatMayNotBeReadIsErrorSeventyFive) {
  ASSERT_TRUE(writeText(doc(HELP), "secret\n"));
  ::chmod(QFile::encodeName(doc(HELP)).constData(), 0200);
  // Root reads anything: ask as a user without privileges.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
  }
  const int result = desktop.shellOpen(HELP);
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
  }
  EXPECT_EQ(result, rt::ERR_ACCESS);
}

TEST_F(ShellOpen, NoXdgOpenOnThePathIsErrorFiftyFive) {
  ASSERT_TRUE(writeText(doc(HELP), "text\n"));
  ASSERT_TRUE(root.mkpath("emptybin"));
  ScopedEnv path("PATH", QFile::encodeName(root.filePath("emptybin")));
  EXPECT_EQ(desktop.shellOpen(HELP), rt::ERR_NO_ASSOCIATION);
}

}  // namespace
