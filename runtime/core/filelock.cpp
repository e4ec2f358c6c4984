// runtime/core/filelock.cpp - the save's lock: a write lock of the open file description, polled until a deadline.
#include "runtime/core/filelock.h"

#include <fcntl.h>

#include <cerrno>
#include <thread>

namespace rt {

LockResult lockFile(int fd, std::chrono::steady_clock::time_point deadline) {
  constexpr auto POLL = std::chrono::milliseconds(20);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, to the end however long the file grows
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return LockResult::HELD;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return LockResult::NO_LOCKS;  // EINVAL, ENOLCK, EOPNOTSUPP
    if (std::chrono::steady_clock::now() >= deadline) return LockResult::BUSY;
    std::this_thread::sleep_for(POLL);
  }
}

}  // namespace rt
