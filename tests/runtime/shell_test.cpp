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
#include <memory>
#include <optional>
#include <source_location>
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
  // 0, or the number of the run-time error the open fails with.
  int open(const std::string& name) {
    try {
      desktop.shellOpen(name, std::source_location::current());
      return 0;
    } catch (const rt::RuntimeError& e) {
      return e.number;
    }
  }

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
  EXPECT_EQ(open(HELP), 0);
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
  EXPECT_EQ(open(odd), 0);
  EXPECT_TRUE(support::waitFor([&] { return QFile::exists(marker); }, 30000))
      << "waited 30 s for the fake viewer to write " << marker.toStdString();
  EXPECT_EQ(QString::fromUtf8(readText(marker)), doc(odd));
  EXPECT_FALSE(QFile::exists(doc("pwned")));
  EXPECT_FALSE(QFile::exists(doc("pwned2")));
}

// Through the one errno table: what the files call a missing file (53), a missing or
// broken path (76) or a name the file system cannot take (64) is the shell open's 63.
TEST_F(ShellOpen, MissingUnreadableOrNoFileIsRefusedWithItsNumber) {
  ASSERT_TRUE(root.mkpath("doc/" + QString::fromStdString(HELP) + ".d"));
  ASSERT_TRUE(writeText(doc("plain.txt"), "text\n"));
  ASSERT_EQ(::symlink("loop", QFile::encodeName(doc("loop")).constData()), 0);
  struct Case {
    const char* what;
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"no such file in the current directory", HELP, rt::ERR_DOCUMENT_NOT_FOUND},
      {"a folder under that name", HELP + ".d", rt::ERR_ACCESS},
      {"a folder on the way is missing", "nowhere/" + HELP, rt::ERR_DOCUMENT_NOT_FOUND},
      {"a file where a folder should be (ENOTDIR)", "plain.txt/" + HELP, rt::ERR_DOCUMENT_NOT_FOUND},
      {"links that go round (ELOOP)", "loop/" + HELP, rt::ERR_DOCUMENT_NOT_FOUND},
      {"a name longer than the file system takes (ENAMETOOLONG)", std::string(300, 'n') + ".txt",
       rt::ERR_DOCUMENT_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open(c.name), c.error);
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
  const int result = open(HELP);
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
  EXPECT_EQ(open(HELP), rt::ERR_NO_ASSOCIATION);
}

// The opener watched: a fake xdg-open first on PATH records what it was asked to open,
// then ends as the row says. Its end reaches the runtime as an event.
class WatchedOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = QDir(tmp.path());
    ASSERT_TRUE(root.mkpath("bin") && root.mkpath("start") && root.mkpath("installed"));
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.filePath("start")));
    path.emplace("PATH", QFile::encodeName(root.filePath("bin")) + ":" + qgetenv("PATH"));
    form = std::make_unique<support::Form>();
    qtd::QtDesktop::TestSeam::setDataFolder(form->desktop, root.filePath("installed"));
  }
  void TearDown() override {
    form.reset();
    QDir::setCurrent(previous);
  }

  QString file(const QString& name) const { return root.filePath(name); }
  // The fake: records its arguments (one a line) in "asked", then runs body.
  void fake(const QString& body, const QString& interpreter = "/bin/sh") {
    ASSERT_TRUE(writeText(file("bin/xdg-open"), ("#!" + interpreter + "\n"
                                                 "printf '%s\\n' \"$@\" > '" + file("asked.part") + "'\n"
                                                 "mv '" + file("asked.part") + "' '" + file("asked") + "'\n" + body + "\n").toUtf8()));
    ::chmod(QFile::encodeName(file("bin/xdg-open")).constData(), 0755);
    QFile::remove(file("asked"));
  }
  std::string asked() const { return readText(file("asked")).toStdString(); }
  // 0, or the number of the run-time error the open fails with.
  int open() {
    try {
      form->desktop.shellOpen(HELP, where);
      return 0;
    } catch (const rt::RuntimeError& e) {
      return e.number;
    }
  }
  // Waits until the desktop has heard the opener end.
  bool heard() {
    return support::waitFor([&] { return form->desktop.testSeam().watchedOpeners() == 0; }, 30000);
  }

  const std::source_location where = std::source_location::current();
  QTemporaryDir tmp;
  QDir root;
  QString previous;
  std::optional<ScopedEnv> path;
  std::unique_ptr<support::Form> form;
};

// The report keeps the error's number and says in words what went wrong, then which
// file it was (its full path: the help text may have been found in the data folder).
TEST_F(WatchedOpener, AFailureStatusBecomesARunTimeErrorForTheEventStep) {
  ASSERT_TRUE(writeText(file("start/" + QString::fromStdString(HELP)), "help\n"));
  struct Case {
    const char* what;
    const char* body;
    int error;  // 0: nothing to report
    const char* words;
  };
  const Case cases[] = {
      {"the viewer was started", "exit 0", 0, ""},
      {"xdg-open says the file is missing", "exit 2", rt::ERR_DOCUMENT_NOT_FOUND, "表示しようとしたファイルがなくなりました。"},
      {"no program is set up for text files", "exit 3", rt::ERR_NO_ASSOCIATION,
       "テキスト ファイルを表示するプログラムが設定されていません。"},
      {"the program set up failed", "exit 4", rt::ERR_NO_ASSOCIATION,
       "テキスト ファイルを表示するプログラムがファイルを開けませんでした。"},
      {"xdg-open refused its command line", "exit 1", rt::ERR_NO_ASSOCIATION,
       "xdg-open がファイルを受け付けませんでした。"},
      {"xdg-open was killed", "kill -KILL $$", rt::ERR_NO_ASSOCIATION,
       "テキスト ファイルを表示するプログラムが途中で終わりました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake(c.body);
    EXPECT_EQ(open(), 0);
    ASSERT_TRUE(heard()) << "waited 30 s for the desktop to hear the fake xdg-open end";
    EXPECT_EQ(asked(), (file("start/" + QString::fromStdString(HELP)) + "\n").toStdString());
    if (c.error == 0) {
      EXPECT_TRUE(form->runtime.events().empty());
      continue;
    }
    ASSERT_EQ(form->runtime.events().testSeam().size(), 1u);
    const rt::Event e = form->runtime.events().pop();
    EXPECT_EQ(e.kind, rt::Event::ERROR);
    EXPECT_EQ(e.error.number, c.error);
    const std::string path = file("start/" + QString::fromStdString(HELP)).toStdString();
    EXPECT_EQ(e.error.detail, std::string(c.words) + "\n" + path);
    EXPECT_EQ(e.error.module, "shell_test.cpp");  // where the open was asked for
    EXPECT_EQ(e.error.line, where.line());
    // The report's form stays: the place and number, the message, then the words.
    EXPECT_EQ(rt::reportText(e.error), "\nshell_test.cpp [" + std::to_string(where.line()) + "行]:エラー[" +
                                           std::to_string(c.error) + "]\n" + rt::errorMessage(c.error) + "\n" +
                                           c.words + "\n" + path);
  }
}

TEST_F(WatchedOpener, AnOpenerThatCannotStartIsErrorFiftyFiveAtOnce) {
  ASSERT_TRUE(writeText(file("start/" + QString::fromStdString(HELP)), "help\n"));
  fake("exit 0", file("no-such-shell"));
  EXPECT_EQ(open(), rt::ERR_NO_ASSOCIATION);
  EXPECT_EQ(form->desktop.testSeam().watchedOpeners(), 0);
  EXPECT_TRUE(form->runtime.events().empty());
}

// A launcher starts the program in the home folder: the help text is then found in the
// installed data folder; one in the current folder comes first.
TEST_F(WatchedOpener, TheHelpTextIsLookedUpInTheCurrentFolderThenInTheDataFolder) {
  const QString here = file("start/" + QString::fromStdString(HELP));
  const QString installed = file("installed/" + QString::fromStdString(HELP));
  fake("exit 0");
  EXPECT_EQ(open(), rt::ERR_DOCUMENT_NOT_FOUND) << "in neither folder";
  ASSERT_TRUE(writeText(installed, "installed\n"));
  EXPECT_EQ(open(), 0);
  ASSERT_TRUE(heard());
  EXPECT_EQ(asked(), (installed + "\n").toStdString());
  ASSERT_TRUE(writeText(here, "here\n"));
  QFile::remove(file("asked"));
  EXPECT_EQ(open(), 0);
  ASSERT_TRUE(heard());
  EXPECT_EQ(asked(), (here + "\n").toStdString());
}

// The opener is never waited for, and it outlives the desktop that started it: a viewer
// stays open after Nokkura has ended.
TEST_F(WatchedOpener, TheOpenerIsNeverWaitedForAndOutlivesTheDesktop) {
  ASSERT_TRUE(writeText(file("start/" + QString::fromStdString(HELP)), "help\n"));
  fake("i=0\n"
       "while [ ! -e '" + file("release") + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
       ": > '" + file("done") + "'\n"
       "exit 3");
  EXPECT_EQ(open(), 0);
  ASSERT_TRUE(support::waitFor([&] { return QFile::exists(file("asked")); }, 30000))
      << "waited 30 s for the fake xdg-open to start";
  EXPECT_EQ(form->desktop.testSeam().watchedOpeners(), 1);
  EXPECT_TRUE(form->runtime.events().empty());
  form.reset();  // Nokkura ends while the opener runs
  ASSERT_TRUE(writeText(file("release"), ""));
  EXPECT_TRUE(support::waitFor([&] { return QFile::exists(file("done")); }, 30000))
      << "waited 30 s for the opener, released after the desktop had gone, to finish";
}

}  // namespace
