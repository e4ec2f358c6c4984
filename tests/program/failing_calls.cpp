// tests/program/failing_calls.cpp - pwrite(), fsync(), fcntl() and renameat2() of the test process, failing or acting where a test asks.
//
// Defined in the test program itself, these take the place of the C library's for every
// call the linked-in runtime makes; the real call is the system call underneath.
#include "tests/program/failing_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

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
int lockCall(int fd, int cmd, void* arg) {
  if (watched.noLocks) {
    errno = ENOLCK;
    return -1;
  }
  const long rc = ::syscall(SYS_fcntl, fd, cmd, arg);
  if (rc < 0 && (errno == EAGAIN || errno == EACCES) && watched.refused++ == 0 && watched.whenHeld) {
    const int saved = errno;
    watched.whenHeld();
    errno = saved;
  }
  return static_cast<int>(rc);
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

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  if (test::failing(test::FileCall::PWRITE, fd)) return -1;
  return ::syscall(SYS_pwrite64, fd, buf, count, at);
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);  // every command's argument fits: an int, a pointer or none
  va_end(ap);
  if (cmd == F_OFD_SETLK && test::watched.on) return test::lockCall(fd, cmd, arg);
  return static_cast<int>(::syscall(SYS_fcntl, fd, cmd, arg));
}

extern "C" int fsync(int fd) {
  if (test::failing(test::FileCall::FSYNC, fd)) return -1;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  if (test::beforeRename) {
    const auto before = std::move(test::beforeRename);
    test::beforeRename = {};
    before(to);
  }
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}
