// tests/program/failing_calls.h - makes chosen file-system calls of the save engine fail or act, to reach a save's failure paths.
#pragma once

#include <functional>
#include <string>

namespace test {

enum class FileCall { PWRITE, FSYNC };

// While it lives, the nth call of that kind from now on (1: the very next one) fails
// with EIO without doing anything, and, unless `once`, every such call after it too.
// Where `under` is given, only calls on files in that folder count (not, say, the
// journal's in the state folder). The calls are the engine's, through its file-system
// table (runtime/store/fs.h), which the test program replaces for its whole run.
class FailingCalls {
 public:
  FailingCalls(FileCall call, int nth, bool once, std::string under = {});
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;
};

// While it lives, the save's lock (fcntl F_OFD_SETLK) is watched: the first time a call
// finds it held by another, `whenHeld` runs once, inside that call, as another program
// would act while this one waits. With `noLocks`, every such call fails with ENOLCK
// instead, as on a file system that keeps no locks.
class LockWatch {
 public:
  explicit LockWatch(std::function<void()> whenHeld, bool noLocks = false);
  ~LockWatch();
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;
  int refused() const;  // calls that found the lock held so far
};

// While it lives, `before` runs once, inside the next renameat2() call and before it
// renames, with the name the call renames to: another program acting just as the save
// puts its new file in place.
class RenameWatch {
 public:
  explicit RenameWatch(std::function<void(const std::string& to)> before);
  ~RenameWatch();
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;
};

}  // namespace test
