// runtime/qt/shell.cpp - opens a document with the desktop's default program, without waiting.
//
// The desktop's default program for a file is whatever xdg-open chooses. It is started
// detached, with the document's absolute path as its one argument and never through a
// shell, so no name can become a command, and the program goes on at once: in a session
// without a desktop environment xdg-open waits for the viewer it started.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "runtime/core/errors.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

int QtDesktop::shellOpen(const rt::Text& path) {
  // A name without a folder is looked up in the current directory.
  const QString abs = QDir::current().absoluteFilePath(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  const QByteArray native = QFile::encodeName(abs);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return errno == EACCES ? rt::ERR_ACCESS : rt::ERR_NOT_FOUND;
  // A viewer needs to read it: a folder or a file we may not read is refused here
  // rather than by a viewer that would fail out of sight.
  if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) != 0) return rt::ERR_ACCESS;

  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return rt::ERR_NO_ASSOCIATION;
  if (!QProcess::startDetached(opener, QStringList{abs})) return rt::ERR_NO_ASSOCIATION;
  return 0;
}

}  // namespace qtd
