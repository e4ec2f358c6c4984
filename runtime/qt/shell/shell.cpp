// runtime/qt/shell/shell.cpp - opens a document with the desktop's default program, without waiting, and hears how it went.
//
// The desktop's default program for a file is whatever xdg-open chooses. It is started
// with the document's absolute path as its one argument and never through a shell, so
// no name can become a command. The program goes on at once: in a session without a
// desktop environment xdg-open waits for the viewer it started, and Nokkura never waits
// for either. xdg-open runs in a session of its own and nothing here ever ends it, so
// the viewer outlives Nokkura.
//
// Its end is heard through a pidfd, which the message loop watches like any other
// descriptor: xdg-open's failure status (no program for the type, a program that
// failed, a missing file) then comes to the runtime as a run-time error, which the key
// loop's event step reports in its turn, saying in words what went wrong and which
// file it was.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>

#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"

extern char** environ;

namespace qtd {

namespace {

// The kind of document, as a report names it: a text file as such, any other by the
// desktop's own (Japanese) name for its type.
QString kindOf(const QByteArray& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QFile::decodeName(path));
  if (type.inherits(QStringLiteral("text/plain"))) return QStringLiteral("テキスト ファイル");
  return type.comment().isEmpty() ? QStringLiteral("この種類のファイル") : type.comment();
}

// How xdg-open ended: the run-time error (0 when it opened the document) and, for the
// report, what went wrong in words.
struct OpenerEnd {
  int error;
  QString words;
};
OpenerEnd openerEnd(const siginfo_t& how, const QByteArray& path) {
  // The kind is looked up only for a report that names it: a viewer that came needs none.
  if (how.si_code != CLD_EXITED)  // killed: the viewer never came
    return {rt::ERR_NO_ASSOCIATION, QStringLiteral("%1を表示するプログラムが途中で終わりました。").arg(kindOf(path))};
  switch (how.si_status) {
    case 0: return {0, {}};
    case 2: return {rt::ERR_DOCUMENT_NOT_FOUND, QStringLiteral("表示しようとしたファイルがなくなりました。")};
    case 3: return {rt::ERR_NO_ASSOCIATION, QStringLiteral("%1を表示するプログラムが設定されていません。").arg(kindOf(path))};
    case 4: return {rt::ERR_NO_ASSOCIATION, QStringLiteral("%1を表示するプログラムがファイルを開けませんでした。").arg(kindOf(path))};
    default: return {rt::ERR_NO_ASSOCIATION, QStringLiteral("xdg-open がファイルを受け付けませんでした。")};
  }
}

// Starts the opener on path in a session of its own, with the signals as a new program
// has them and no terminal input: its process id, or -1 with errno set.
pid_t spawnOpener(const QByteArray& opener, const QByteArray& path) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);  // e.g. SIGXFSZ, which the runtime ignores
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(opener.constData()), const_cast<char*>(path.constData()), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, opener.constData(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return pid;
}

}  // namespace

// One started opener, watched until it ends; then it reports once and is done.
class OpenerWatch {
 public:
  OpenerWatch(int pidfd, QByteArray path, std::function<void(const OpenerEnd&)> ended)
      : pidfd_(pidfd), path_(std::move(path)), ended_(std::move(ended)), notifier_(pidfd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { guarded("opener", [&] { collect(); }); });
  }
  // Nokkura is ending: the opener, if it still runs, is left to run.
  ~OpenerWatch() {
    if (!done()) ::close(pidfd_);
  }
  bool done() const { return pidfd_ < 0; }

 private:
  void collect() {
    siginfo_t how{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &how, WEXITED | WNOHANG) != 0) {
      if (errno == EINTR) return;  // asked again at the next wake-up
      how.si_code = CLD_KILLED;   // no status to be had: count it a failure
    } else if (how.si_pid == 0) {
      return;  // not ended after all
    }
    notifier_.setEnabled(false);
    ::close(pidfd_);
    pidfd_ = -1;
    const OpenerEnd end = openerEnd(how, path_);
    if (end.error != 0) ended_(end);
  }

  int pidfd_;
  QByteArray path_;  // the document, as the opener was given it
  std::function<void(const OpenerEnd&)> ended_;
  QSocketNotifier notifier_;
};

int QtDesktop::TestSeam::watchedOpeners() const {
  return static_cast<int>(std::count_if(d_.openers_.begin(), d_.openers_.end(), [](const auto& w) { return !w->done(); }));
}

void QtDesktop::shellOpen(const rt::Text& path, std::source_location where) {
  // A relative name is looked up in the current directory, then in the installed data
  // folder beside the executable: a launcher starts the program in the home folder.
  const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  QByteArray native = QFile::encodeName(QDir::current().absoluteFilePath(name));
  struct stat st {};
  int missing = ::stat(native.constData(), &st) == 0 ? 0 : errno;
  if ((missing == ENOENT || missing == ENOTDIR) && QDir::isRelativePath(name) && !dataFolder_.isEmpty()) {
    const QByteArray installed = QFile::encodeName(QDir(dataFolder_).absoluteFilePath(name));
    if (::stat(installed.constData(), &st) == 0) {
      native = installed;
      missing = 0;
    }
  }
  if (missing != 0) rt::raise(rt::documentErrorFromErrno(missing), path, where);
  // A viewer needs to read it: a folder or a file we may not read is refused here
  // rather than by a viewer that would fail out of sight.
  if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) != 0)
    rt::raise(rt::ERR_ACCESS, path, where);

  // No opener, or one that cannot be started: nothing can open the document.
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) rt::raise(rt::ERR_NO_ASSOCIATION, path, where);
  const pid_t pid = spawnOpener(QFile::encodeName(opener), native);
  if (pid < 0) rt::raise(rt::ERR_NO_ASSOCIATION, path, where);
  // Without a pidfd (a kernel before 5.3) the opener's end cannot be heard: it counts
  // as started, as the viewer may well be.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  std::erase_if(openers_, [](const auto& w) { return w->done(); });
  openers_.push_back(std::make_shared<OpenerWatch>(pidfd, native, [this, where, native](const OpenerEnd& end) {
    // The report says in words what went wrong, and which file it was.
    if (rt_) rt_->postError(rt::errorAt(end.error, (end.words + u'\n' + QFile::decodeName(native)).toStdString(), where));
  }));
}

}  // namespace qtd
