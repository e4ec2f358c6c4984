// runtime/store/lock.h - the locks a save holds on the file it replaces or patches: its own, and those other programs honour.
#pragma once

#include <chrono>
#include <string>

namespace rt {

enum class LockResult {
  HELD,      // the locks are ours until the descriptor's file description is closed
  NO_LOCKS,  // the file system keeps no locks: the save goes on without one
  BUSY,      // another holds one still at the deadline
  FAILED,    // the lock call failed otherwise (errno tells why): nothing is known of others' locks
};

// Takes the write locks on the whole of the file open as fd (open for writing): a lock
// of the open file description (F_OFD_SETLK), which every Nokkura save takes and which
// conflicts with other programs' fcntl record locks, and an exclusive flock, which
// programs that use flock honour. Both go with the last close of the description. A
// lock held by another is tried again until deadline; the program's one thread waits
// meanwhile. On BUSY, heldBy (where given) says in words which lock it waited for. Only
// a file system that says it keeps no locks (EINVAL, ENOLCK, EOPNOTSUPP, ENOSYS) is
// saved without them; any other failure is FAILED, with errno.
LockResult lockFile(int fd, std::chrono::steady_clock::time_point deadline, std::string* heldBy = nullptr);

}  // namespace rt
