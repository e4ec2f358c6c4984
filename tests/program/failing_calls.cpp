// tests/program/failing_calls.cpp - pwrite() and fsync() of the test process, failing where a test asks.
//
// Defined in the test program itself, these take the place of the C library's for every
// call the linked-in runtime makes; the real call is the system call underneath.
#include "tests/program/failing_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace test {
namespace {

struct Armed {
  bool on = false;
  FileCall call = FileCall::PWRITE;
  int untilFirst = 0;  // calls of that kind still to pass before the first failure
  bool once = false;
} armed;

// True when this call of that kind is to fail.
bool failing(FileCall call) {
  if (!armed.on || armed.call != call) return false;
  if (armed.untilFirst > 0) return --armed.untilFirst, false;
  if (armed.once) armed.on = false;
  errno = EIO;
  return true;
}

}  // namespace

FailingCalls::FailingCalls(FileCall call, int nth, bool once) { armed = {true, call, nth - 1, once}; }
FailingCalls::~FailingCalls() { armed.on = false; }

}  // namespace test

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  if (test::failing(test::FileCall::PWRITE)) return -1;
  return ::syscall(SYS_pwrite64, fd, buf, count, at);
}

extern "C" int fsync(int fd) {
  if (test::failing(test::FileCall::FSYNC)) return -1;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
