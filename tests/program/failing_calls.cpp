// tests/program/failing_calls.cpp - the save engine's pwrite, fsync, lock and renameat2, failing or acting where a test asks.
//
// The test program puts a file-system table of its own in the engine's place
// (runtime/store/fs.h) for its whole run: every operation is the C library's, but for
// these four, which fail or act while a test arms them.
#include "tests/program/failing_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "runtime/store/fs.h"

namespace test {
namespace {

struct Armed {
  bool on = false;
  FileCall call = FileCall::PWRITE;
  int untilFirst = 0;  // calls of that kind still to pass before the first failure
  bool once = false;
  std::string under;   // only files in this folder, if given
} armed;

// Whether fd is a file in the folder `under` (its path as the kernel names it).
bool inFolder(int fd, const std::string& under) {
  char path[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), path, sizeof path);
  return n > 0 && std::string(path, static_cast<size_t>(n)).compare(0, under.size() + 1, under + "/") == 0;
}

// True when this call of that kind is to fail.
bool failing(FileCall call, int fd) {
  if (!armed.on || armed.call != call) return false;
  if (!armed.under.empty() && !inFolder(fd, armed.under)) return false;
  if (armed.untilFirst > 0) return --armed.untilFirst, false;
  if (armed.once) armed.on = false;
  errno = EIO;
  return true;
}

struct Watched {
  bool on = false;
  bool noLocks = false;
  std::function<void()> whenHeld;
  int refused = 0;
} watched;

// The lock call as the test would have it: ENOLCK without locks, else the real call,
// with the test's action the first time it finds the lock held.
int lockCall(int fd, int cmd, struct flock* arg) {
  if (watched.noLocks) {
    errno = ENOLCK;
    return -1;
  }
  const int rc = rt::fs::libc().lock(fd, cmd, arg);
  if (rc < 0 && (errno == EAGAIN || errno == EACCES) && watched.refused++ == 0 && watched.whenHeld) {
    const int saved = errno;
    watched.whenHeld();
    errno = saved;
  }
  return rc;
}

std::function<void(const std::string&)> beforeRename;

}  // namespace

RenameWatch::RenameWatch(std::function<void(const std::string&)> before) { beforeRename = std::move(before); }
RenameWatch::~RenameWatch() { beforeRename = {}; }

LockWatch::LockWatch(std::function<void()> whenHeld, bool noLocks) {
  watched = {true, noLocks, std::move(whenHeld), 0};
}
LockWatch::~LockWatch() { watched = {}; }
int LockWatch::refused() const { return watched.refused; }

FailingCalls::FailingCalls(FileCall call, int nth, bool once, std::string under) {
  armed = {true, call, nth - 1, once, std::move(under)};
}
FailingCalls::~FailingCalls() { armed.on = false; }

}  // namespace test

namespace test {
namespace {

rt::fs::Ops watchedTable() {
  rt::fs::Ops t = rt::fs::libc();
  t.pwrite = [](int fd, const void* buf, size_t count, off_t at) -> ssize_t {
    if (failing(FileCall::PWRITE, fd)) return -1;
    return rt::fs::libc().pwrite(fd, buf, count, at);
  };
  t.fsync = [](int fd) {
    if (failing(FileCall::FSYNC, fd)) return -1;
    return rt::fs::libc().fsync(fd);
  };
  t.lock = [](int fd, int cmd, struct flock* lk) {
    if (cmd == F_OFD_SETLK && watched.on) return lockCall(fd, cmd, lk);
    return rt::fs::libc().lock(fd, cmd, lk);
  };
  // A file system without record locks (noLocks) keeps no flocks either.
  t.flock = [](int fd, int how) {
    if (watched.on && watched.noLocks) return errno = ENOLCK, -1;
    return rt::fs::libc().flock(fd, how);
  };
  t.renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (beforeRename) {
      const auto before = std::move(beforeRename);
      beforeRename = {};
      before(to);
    }
    return rt::fs::libc().renameat2(fromFolder, from, toFolder, to, flags);
  };
  return t;
}

const rt::fs::Ops WATCHED = watchedTable();
const rt::fs::Replace inUse(WATCHED);  // for the whole run of the tests

}  // namespace
}  // namespace test
