// runtime/store/lock.cpp - the save's locks: an open-file-description write lock and an flock, polled until a deadline.
#include "runtime/store/lock.h"

#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "runtime/store/fs.h"

namespace rt {

namespace {

constexpr auto POLL = std::chrono::milliseconds(20);

// Which record lock stands in the way of ours, in words: its kind and, for a process's
// own record lock, that process; a lock of an open file description has no process.
std::string recordLockHolder(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool known = fs::ops().lock(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  const std::string kind = known && probe.l_type == F_RDLCK ? "読み取りロック" : "書き込みロック";
  if (known && probe.l_pid > 0)
    return "プロセス " + std::to_string(probe.l_pid) + " がこのファイルに掛けている" + kind + " (fcntl のレコードロック)";
  return "ほかのプロセスがこのファイルに掛けている" + kind + " (fcntl のファイル記述ロック)";
}

// What a file system answers that keeps no locks of that kind.
bool keepsNoLocks(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

}  // namespace

LockResult lockFile(int fd, std::chrono::steady_clock::time_point deadline, std::string* heldBy) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, to the end however long the file grows
  bool record = false;
  for (;;) {
    if (fs::ops().lock(fd, F_OFD_SETLK, &whole) == 0) {
      record = true;
      break;
    }
    if (errno == EINTR) continue;
    if (keepsNoLocks(errno)) break;
    if (errno != EAGAIN && errno != EACCES) return LockResult::FAILED;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (heldBy) *heldBy = recordLockHolder(fd);
      return LockResult::BUSY;
    }
    std::this_thread::sleep_for(POLL);
  }
  for (;;) {
    if (fs::ops().flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::HELD;
    if (errno == EINTR) continue;
    if (keepsNoLocks(errno)) return record ? LockResult::HELD : LockResult::NO_LOCKS;
    if (errno != EWOULDBLOCK) return LockResult::FAILED;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (heldBy) *heldBy = "ほかのプロセスがこのファイルに掛けているロック (flock)";
      return LockResult::BUSY;
    }
    std::this_thread::sleep_for(POLL);
  }
}

}  // namespace rt
