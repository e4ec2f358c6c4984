// runtime/core/filelock.h - the lock every Nokkura save holds on the file it replaces or patches.
#pragma once

#include <chrono>

namespace rt {

// How long a save waits for another save of the same file to end before it gives up
// and says so. Tests shorten it.
inline std::chrono::milliseconds saveLockWait{5000};

enum class LockResult {
  HELD,      // the lock is ours until the descriptor's file description is closed
  NO_LOCKS,  // the file system keeps no locks: the save goes on without one
  BUSY,      // another holds it still at the deadline
};

// Takes the write lock on the whole of the file open as fd (open for writing). It is a
// lock of the open file description (F_OFD_SETLK), so another descriptor of the same
// file conflicts with it even within one process, and it goes with the last close. A
// lock held by another is tried again until deadline; the program's one thread waits
// meanwhile.
LockResult lockFile(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace rt
