// tests/program/failing_calls.cpp - pwrite() and fsync() of the test process, failing where a test asks.
//
// Defined in the test program itself, these take the place of the C library's for every
// call the linked-in runtime makes; the real call is the system call underneath.
#include "tests/program/failing_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

FailingCalls::FailingCalls(FileCall call, int nth, bool once, std::string under) {
  armed = {true, call, nth - 1, once, std::move(under)};
}
FailingCalls::~FailingCalls() { armed.on = false; }

}  // namespace test

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  if (test::failing(test::FileCall::PWRITE, fd)) return -1;
  return ::syscall(SYS_pwrite64, fd, buf, count, at);
}

extern "C" int fsync(int fd) {
  if (test::failing(test::FileCall::FSYNC, fd)) return -1;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
