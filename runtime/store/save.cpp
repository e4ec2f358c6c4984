// runtime/store/save.cpp - the save: a new file beside the old one, checked and synced, then one rename.
//
// The order of the steps is what keeps the old file safe:
//   1. follow symbolic links to the file they name, so the link stays a link;
//   2. open that file for writing (nothing is changed yet): a file the user may not
//      write is refused here, before anything could replace it; take the save's locks on
//      it (its own and an flock), so that another Nokkura saving the same file, or a
//      program holding a lock on it, is waited for; then check that the name
//      still leads to it and that it is the file the caller expects;
//   3. write the new contents into a new file in the same folder, every byte counted,
//      with the old file's owner and permission bits, and sync it;
//   4. rename it over the old name in one step, then sync the folder; only then is the
//      lock let go.
// The new file has no name while it is written (O_TMPFILE), so a process killed during
// the write or the sync leaves nothing behind; it gets a hidden name just before the
// rename. A hidden file left by a process killed in that moment is removed by the next
// save or open of the same document. Where the folder takes no new file but the file
// itself is writable, the blocks that differ go in place instead, under the same lock:
// their old bytes and the checksums of the whole old and new file go into a rollback
// journal first (runtime/store/journal.h), and they are taken back on failure. Every file-system call goes through fs::ops()
// (runtime/store/fs.h).
#include "runtime/store/store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/store/checksum.h"
#include "runtime/store/fs.h"
#include "runtime/store/journal.h"
#include "runtime/store/lock.h"
#include "runtime/store/posix.h"
#include "runtime/store/test_seam.h"
#include "runtime/store/writer.h"

namespace rt {

namespace {

constexpr int MAX_LINK_HOPS = 40;          // as the kernel's own limit for a path
constexpr size_t MAX_TEMP_BASE = 96;       // bytes of the document's name kept in a temporary name
constexpr const char TEMP_MARK[] = ".nokkura-";
constexpr size_t BLOCK = 4096;             // the unit in which a save in place compares and writes
constexpr size_t CHUNK = 256 * BLOCK;      // read at a time while comparing
constexpr char TAIL_DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";  // a temporary name's random tail
constexpr size_t TAIL_SIZE = 8;

[[noreturn]] void fail(int err, const std::string& what, const Text& path, std::source_location where) {
  throw errnoError(err, what, path, where);
}

// The file a path finally names: symbolic links followed one by one, also when the last
// one points at a file that does not exist yet (that file is then created). Folders on
// the way need no resolving: the rename goes through them as any path does.
std::string followLinks(const Text& path, std::source_location where) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat ls {};
    if (fs::ops().fstatat(AT_FDCWD, p.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return p;
      fail(errno, "保存できません", path, where);
    }
    if (!S_ISLNK(ls.st_mode)) return p;
    if (hops == MAX_LINK_HOPS) fail(ELOOP, "保存できません", path, where);
    std::vector<char> buf(static_cast<size_t>(ls.st_size > 0 ? ls.st_size : 255) + 1);
    ssize_t n = fs::ops().readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) fail(errno, "保存できません", path, where);
    if (static_cast<size_t>(n) == buf.size()) continue;  // the link changed meanwhile: read it again
    std::string link(buf.data(), static_cast<size_t>(n));
    p = link.front() == '/' ? link : folderOf(p) + "/" + link;
  }
}

// The start of every temporary name of one document: hidden, the document's name (cut
// at a character boundary, so a long name still leaves room), our mark.
std::string tempPrefix(const std::string& base) {
  size_t n = base.size();
  if (n > MAX_TEMP_BASE) {
    n = MAX_TEMP_BASE;
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;  // not inside a UTF-8 character
  }
  return "." + base.substr(0, n) + TEMP_MARK;
}

// A fresh temporary name in the folder: prefix, our process id, a random tail. The
// process id tells a later save whether the writer is still alive.
std::string tempName(const std::string& folder, const std::string& prefix) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string tail;
  for (size_t i = 0; i < TAIL_SIZE; ++i) tail += TAIL_DIGITS[rng() % (sizeof TAIL_DIGITS - 1)];
  return folder + "/" + prefix + std::to_string(::getpid()) + "-" + tail;
}

// Whether a name is one of the temporary names tempName() gives with this prefix: the
// prefix, a process id, "-", and exactly TAIL_SIZE characters of TAIL_DIGITS. Sets pid.
bool isTempName(const std::string& name, const std::string& prefix, int64_t& pid) {
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10 || rest.find_first_not_of("0123456789") != dash) return false;
  const std::string tail = rest.substr(dash + 1);
  if (tail.size() != TAIL_SIZE || tail.find_first_not_of(TAIL_DIGITS) != std::string::npos) return false;
  pid = std::strtoll(rest.c_str(), nullptr, 10);
  return pid > 0;
}

// Removes what saves of this document killed between naming their new file and the
// rename left behind: plain files under our own temporary names whose writer is gone
// (its process id free, or held by a process started after the file was written, as
// after a reboot). Only files of this user are removed, and, for root, also those of
// the document's owner: root's save gives its new file the owner of the file it
// replaces, so that is whose its leftover is.
void removeStaleTemps(const std::string& folder, const std::string& prefix, uid_t docOwner) {
  int dir = fs::ops().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return;
  Closer closer{dir};
  std::vector<std::string> names;
  if (fs::ops().listFolder(dir, names) != 0) return;
  const uid_t me = ::geteuid();
  for (const std::string& name : names) {
    int64_t pid = 0;
    if (!isTempName(name, prefix, pid) || pid == ::getpid()) continue;
    struct stat st {};
    if (fs::ops().fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != me && !(me == 0 && st.st_uid == docOwner)) continue;
    if (mayStillWrite(pid, st.st_mtim.tv_sec)) continue;
    fs::ops().unlinkat(dir, name.c_str(), 0);
  }
}

// The permission bits for the new file. The old file's bits are kept as they are when
// the new file has its owner and group; where it could not get them (only root may give
// a file away), bits that would now grant access to someone new are dropped: the group
// bits when the group differs, and the owner gets no more than the user had before.
mode_t keptMode(const struct stat& old, const struct stat& now) {
  mode_t mode = old.st_mode & 0777;
  if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(0070);
  if (now.st_uid != old.st_uid) {
    bool inGroup = ::getegid() == old.st_gid;
    if (!inGroup) {
      int n = ::getgroups(0, nullptr);
      std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
      if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups) inGroup = inGroup || g == old.st_gid;
    }
    mode_t had = inGroup ? (old.st_mode >> 3) & 07 : old.st_mode & 07;
    mode = (mode & ~static_cast<mode_t>(0700)) | (had << 6) | 0200;  // writable: that was checked
  }
  return mode;
}

// The new file's mode where there was no old file: what the umask allows.
mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Sets the new file's bits; a file system that keeps no bits of its own refusing it is
// no failure.
bool setMode(int fd, mode_t mode) {
  return fs::ops().fchmod(fd, mode) == 0 || errno == EPERM || errno == EOPNOTSUPP;
}

// Where the document differs from what the file holds, block by block, with what the
// file holds there now, so that a patch that fails can be taken back.
struct Patch {
  struct Range {
    off_t at;     // where it starts in the file, a multiple of BLOCK
    size_t size;  // bytes of the document written there
    Bytes old;    // what the file held there: shorter where the file ended
  };
  std::vector<Range> ranges;  // in file order, none touching the next
  size_t oldSize = 0;         // the file's length before
  Bytes tail;                 // what the file held past the document's end, when longer
  std::string oldSum;         // Checksum128 of the whole file as it was
};

// Reads the file through fd and compares it with data; false with errno if a read fails.
// The file's checksum is taken from the same chunks, as they are read.
bool readPatch(int fd, const Bytes& data, Patch& p) {
  std::vector<char> chunk(CHUNK);
  Checksum128 sum;
  for (size_t pos = 0;; pos += CHUNK) {
    const ssize_t read = readAt(fd, chunk.data(), CHUNK, static_cast<off_t>(pos));
    if (read < 0) return false;
    const auto n = static_cast<size_t>(read);  // bytes of the file in this chunk
    p.oldSize += n;
    sum.add(chunk.data(), n);
    p.oldSum = sum.digest();
    const size_t wanted = pos < data.size() ? std::min(CHUNK, data.size() - pos) : 0;
    if (n == 0 && wanted == 0) return true;
    if (n > wanted) p.tail.append(chunk.data() + wanted, n - wanted);
    for (size_t i = 0; i < wanted; i += BLOCK) {
      const size_t size = std::min(BLOCK, wanted - i);
      const size_t had = i < n ? std::min(size, n - i) : 0;
      if (had == size && std::memcmp(chunk.data() + i, data.data() + pos + i, size) == 0) continue;
      const off_t at = static_cast<off_t>(pos + i);
      if (!p.ranges.empty() && p.ranges.back().at + static_cast<off_t>(p.ranges.back().size) == at) {
        p.ranges.back().size += size;
        p.ranges.back().old.append(chunk.data() + i, had);
      } else {
        p.ranges.push_back({at, size, Bytes(chunk.data() + i, had)});
      }
    }
    if (n < CHUNK && pos + CHUNK >= data.size()) return true;
  }
}

// Puts back what the file held over the first `begun` ranges (the one that failed
// included), its tail once its length was to be set, and its old length; then syncs.
// Tries every step even after one fails; false when any did.
bool takeBack(int fd, const Patch& p, size_t begun, bool lengthTried, size_t newSize) {
  bool ok = true;
  for (size_t i = 0; i < begun; ++i) {
    const Patch::Range& r = p.ranges[i];
    ok = writeAt(fd, r.old.data(), r.old.size(), r.at) && ok;
  }
  if (lengthTried && !p.tail.empty())
    ok = writeAt(fd, p.tail.data(), p.tail.size(), static_cast<off_t>(newSize)) && ok;
  if (p.oldSize != newSize) ok = fs::ops().ftruncate(fd, static_cast<off_t>(p.oldSize)) == 0 && ok;
  return fs::ops().fsync(fd) == 0 && ok;
}

// The stamp of the open file now, into written; left as it was if it cannot be told.
void stampNow(int fd, FileStamp& written) {
  struct stat st {};
  if (fs::ops().fstat(fd, &st) == 0) written = stampOf(st);
}

// The folder cannot take a new file, but the file itself may be written: only the blocks
// that differ are written over the old ones, in file order, then the length is set and
// the file synced. Before the first write, the old and new bytes of every range go into
// the rollback journal, synced: a crash part-way is played back at the next open. Should
// any of it fail, what was written is taken back, so the file is as it was; only if that
// fails too may it hold part of the document (and the journal stays, to be played back
// once this program has ended). fd is the file, open for reading and writing and locked;
// old what it was when locked. written gets the stamp of the file as the save left it,
// also where a failure was taken back: the same bytes, but a new modification time.
void saveInPlace(const Text& path, const std::string& target, int fd, const struct stat& old, const Bytes& data,
                 FileStamp& written, std::source_location where) {
  static const std::string unreadable = "元に戻せるように読み込めないため、その場では保存できません";
  if ((fs::ops().getfl(fd) & O_ACCMODE) != O_RDWR) fail(EACCES, unreadable, path, where);

  Patch p;
  std::string journal;
  try {
    if (!readPatch(fd, data, p)) fail(errno, unreadable, path, where);
    if (!p.ranges.empty() || p.oldSize != data.size()) {
      std::vector<JournalRange> ranges;
      for (const Patch::Range& r : p.ranges)
        ranges.push_back({r.at, r.old.data(), r.old.size(), data.data() + r.at, r.size});
      if (!p.tail.empty()) ranges.push_back({static_cast<int64_t>(data.size()), p.tail.data(), p.tail.size(), nullptr, 0});
      const JournalFile file{target,
                             static_cast<uint64_t>(old.st_dev),
                             static_cast<uint64_t>(old.st_ino),
                             static_cast<int64_t>(p.oldSize),
                             static_cast<int64_t>(data.size()),
                             static_cast<int64_t>(old.st_mtim.tv_sec),
                             static_cast<int64_t>(old.st_mtim.tv_nsec),
                             p.oldSum,
                             Checksum128::of(data.data(), data.size())};
      journal = writeJournal(file, ranges, path, where);  // raises before anything is patched
    }
  } catch (const std::bad_alloc&) {
    // The copies of the old bytes the journal needs: error 7 in words, before anything is patched.
    raise(ERR_OUT_OF_MEMORY, "元の内容を保持できないため、その場では保存できません: " + path, where);
  }

  size_t begun = 0;
  bool ok = true;
  for (const Patch::Range& r : p.ranges) {
    ++begun;
    if (!(ok = writeAt(fd, data.data() + r.at, r.size, r.at))) break;
  }
  bool lengthTried = ok && p.oldSize != data.size();
  ok = ok && (!lengthTried || fs::ops().ftruncate(fd, static_cast<off_t>(data.size())) == 0);
  ok = ok && fs::ops().fsync(fd) == 0;
  struct stat st {};
  if (ok && fs::ops().fstat(fd, &st) == 0) {  // on disk: closing can tell nothing more
    written = stampOf(st);
    if (journal.empty()) return;
    bool removed = false;
    const int err = removeJournal(journal, removed);
    if (err == 0) return;
    if (removed) {
      // The file holds the document; only the journal's removal may not be on disk yet.
      RuntimeError e = errnoError(err, "ファイルは保存されましたが、中断に備える記録の削除を同期できませんでした",
                                  journalFolder(), where);
      e.committed = true;
      throw e;
    }
    // The journal stays: the save must not stand, or a later play-back would undo it.
    errno = err;
    ok = false;
    begun = p.ranges.size();
    lengthTried = p.oldSize != data.size();
  }
  const int err = errno;
  if (takeBack(fd, p, begun, lengthTried, data.size())) {
    bool removed = false;
    if (!journal.empty()) (void)removeJournal(journal, removed);  // if it stays, it holds what the file holds again
    stampNow(fd, written);
    fail(err, "保存できませんでした。ファイルは元のままです", path, where);
  }
  if (!journal.empty()) leaveJournal(journal, static_cast<uint64_t>(old.st_dev), static_cast<uint64_t>(old.st_ino));
  stampNow(fd, written);
  fail(err,
       "保存できず、元に戻すこともできませんでした。ファイルには編集の一部だけが書き込まれているかもしれません。"
       "名前を付けて別のファイルに保存してください",
       path, where);
}

bool folderRefusesNewFile(int err) { return err == EACCES || err == EPERM; }

// The new file, being written. Without a name (O_TMPFILE) where the file system allows
// it, else under its temporary name from the start.
struct NewFile {
  int fd = -1;
  std::string name;    // its temporary name, once it has one
  bool named = false;  // it has a name in the folder that must go on failure

  ~NewFile() {
    if (fd >= 0) fs::ops().close(fd);
    if (named) fs::ops().unlinkat(AT_FDCWD, name.c_str(), 0);
  }

  // 0, or the errno of the failed creation.
  int create(const std::string& folder, const std::string& prefix, bool anonymous) {
    if (anonymous) {
      fd = fs::ops().openat(AT_FDCWD, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) return 0;
      // Not every file system has unnamed files: fall back to a named one.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = tempName(folder, prefix);
      fd = fs::ops().openat(AT_FDCWD, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) {
        named = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // Gives the unnamed file its temporary name: 0, or errno.
  int giveName(const std::string& folder, const std::string& prefix) {
    if (named) return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = tempName(folder, prefix);
      if (fs::ops().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
};

enum class Outcome { DONE, IN_PLACE, RETRY_NAMED, CHANGED };

// Puts the new file at the target in one step. Where no file was there when the save
// looked (`absent`), a file that has come since is not replaced: CHANGED, nothing
// renamed. A file system that cannot tell (no RENAME_NOREPLACE) renames as ever.
int renameInto(const std::string& from, const std::string& target, bool absent) {
  if (absent) {
    if (fs::ops().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  return fs::ops().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), 0) == 0 ? 0 : errno;
}

// Steps 3 and 4 with one new file. Raises on failure; RETRY_NAMED when an unnamed file
// could not be given a name (no /proc), IN_PLACE when the folder refuses the new file,
// CHANGED when a file came to a target that had none and keepAbsent asks that it stay.
// Once the new file is renamed into place, written is its stamp.
Outcome replace(const Text& path, const std::string& target, const Bytes& data, bool exists,
                const struct stat& old, bool anonymous, bool keepAbsent, FileStamp& written,
                std::source_location where) {
  const std::string folder = folderOf(target);
  const std::string prefix = tempPrefix(baseOf(target));
  NewFile f;
  if (int err = f.create(folder, prefix, anonymous)) {
    if (exists && folderRefusesNewFile(err)) return Outcome::IN_PLACE;
    fail(err, "保存できません", path, where);
  }

  bool ok = writeAt(f.fd, data.data(), data.size(), 0);
  // Owner and group where permitted (root), then the bits that keep access as it was.
  // A file system without owners or permission bits of its own (FAT) may refuse both;
  // the new file then keeps its 0600 or the mount's fixed bits, never more than before.
  if (ok && exists) {
    struct stat now {};
    if (fs::ops().fstat(f.fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
      if (fs::ops().fchown(f.fd, old.st_uid, old.st_gid) != 0) (void)fs::ops().fchown(f.fd, static_cast<uid_t>(-1), old.st_gid);
      ok = fs::ops().fstat(f.fd, &now) == 0;
    }
    ok = ok && setMode(f.fd, keptMode(old, now));
  } else if (ok) {
    ok = setMode(f.fd, newFileMode());
  }
  ok = ok && fs::ops().fsync(f.fd) == 0;
  struct stat st {};
  ok = ok && fs::ops().fstat(f.fd, &st) == 0;  // nothing changes its stamp from here on: a rename keeps it
  if (!ok) fail(errno, "保存できませんでした", path, where);

  if (int err = f.giveName(folder, prefix)) {
    if (err == ENOENT || err == EPERM || err == EOPNOTSUPP) return Outcome::RETRY_NAMED;
    fail(err, "保存できませんでした", path, where);
  }
  int fd = f.fd;
  f.fd = -1;
  if (fs::ops().close(fd) != 0) fail(errno, "保存できませんでした", path, where);
  if (int err = renameInto(f.name, target, !exists && keepAbsent)) {
    if (err == EEXIST) return Outcome::CHANGED;
    // A folder with the sticky bit lets only the file's owner replace it.
    if (exists && folderRefusesNewFile(err)) return Outcome::IN_PLACE;
    fail(err, "保存できませんでした", path, where);
  }
  f.named = false;  // it is the document now
  written = stampOf(st);

  // The rename is on disk only once the folder is synced. A folder we may not read
  // cannot be opened for that; the rename stands all the same.
  if (int err = syncFolder(folder, true)) {
    // The file holds the document already: the error says so, and the save stands.
    RuntimeError e = errnoError(err, "ファイルは保存されましたが、フォルダを同期できませんでした", folder, where);
    e.committed = true;
    throw e;
  }
  return Outcome::DONE;
}

// The file a save replaces, open for writing and locked. Where no file is at the name
// (exists false), or where it is no plain file (st tells what it is), fd is -1.
struct Held {
  std::string target;  // the name, symbolic links followed
  bool exists = false;
  struct stat st {};   // the file as it is once locked
  int fd = -1;         // read and write where the user may read it, else write only
};

// The lock waited for is named as it is (whose, which kind), never taken for a save:
// programs lock files for reading as well.
[[noreturn]] void failBusy(const Text& path, const std::string& heldBy, std::source_location where) {
  const auto seconds = (saveLockWait.count() + 999) / 1000;
  raise(ERR_ACCESS,
        "このファイルのロックが外れるのを " + std::to_string(seconds) + " 秒待ちましたが外れなかったため、保存できませんでした (" +
            heldBy + ")。ファイルも編集もそのままです。しばらくしてから、もう一度保存してください: " + path,
        where);
}

// Step 2: opens the file the name leads to and takes the save's lock on it, waiting a
// bounded time for another save that holds it. Once held, the name must still lead to
// that file: a save that held it before may have put a new file in its place, which is
// then the one to lock. A file the user may not write is refused here (error 75).
Held hold(const Text& path, std::source_location where) {
  const auto deadline = std::chrono::steady_clock::now() + saveLockWait;
  for (;;) {
    Held h;
    h.target = followLinks(path, where);
    if (fs::ops().fstatat(AT_FDCWD, h.target.c_str(), &h.st, 0) != 0) {
      if (errno == ENOENT) return h;
      fail(errno, "保存できません", path, where);
    }
    h.exists = true;
    if (!S_ISREG(h.st.st_mode)) return h;
    // Without blocking, should it have become a FIFO meanwhile; checked again once open.
    constexpr int FLAGS = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = fs::ops().openat(AT_FDCWD, h.target.c_str(), O_RDWR | FLAGS, 0);
    if (fd < 0 && errno == EACCES) fd = fs::ops().openat(AT_FDCWD, h.target.c_str(), O_WRONLY | FLAGS, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // gone since it was looked at: look again
      fail(errno, "書き込みが許可されていません", path, where);
    }
    Closer closer{fd};
    if (fs::ops().fstat(fd, &h.st) != 0) fail(errno, "保存できません", path, where);
    if (!S_ISREG(h.st.st_mode)) return h;
    (void)fs::ops().setfl(fd, 0);
    std::string heldBy;
    const LockResult locked = lockFile(fd, deadline, &heldBy);
    if (locked == LockResult::BUSY) failBusy(path, heldBy, where);
    if (locked == LockResult::FAILED) fail(errno, "ロックを掛けられないため、保存できません。ファイルも編集もそのままです", path, where);
    struct stat now {};
    if (followLinks(path, where) == h.target && fs::ops().fstatat(AT_FDCWD, h.target.c_str(), &now, 0) == 0 && now.st_dev == h.st.st_dev &&
        now.st_ino == h.st.st_ino) {
      if (fs::ops().fstat(fd, &h.st) != 0) fail(errno, "保存できません", path, where);  // as the last holder left it
      h.fd = fd;
      fd = -1;
      return h;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      failBusy(path, "ほかのプログラムがこのファイルを置き換え続けています", where);
  }
}

}  // namespace

void removeStaleTemps(const Text& path) {
  std::string target;
  try {
    target = followLinks(path, std::source_location::current());
  } catch (const RuntimeError&) {
    return;  // no file to look beside
  }
  struct stat st {};
  const uid_t owner = fs::ops().fstatat(AT_FDCWD, target.c_str(), &st, 0) == 0 ? st.st_uid : ::geteuid();
  removeStaleTemps(folderOf(target), tempPrefix(baseOf(target)), owner);
}

bool saveFile(const Text& path, const Bytes& data, FileStamp* stamp, const FileStamp* expected,
              std::source_location where) {
  FileStamp unused;
  FileStamp& result = stamp ? *stamp : unused;
  // 1, 2. Through a symbolic link to its target, so the link stays a link; that file
  //    open for writing and locked. Opening it for writing changes nothing yet.
  Held h = hold(path, where);
  Closer closer{h.fd};  // the lock goes with it, once the rename and the folder are on disk

  // Under the lock, the file must be the one the caller expects. A name that now leads
  // nowhere, to a folder or to another kind of file is a change too; only a name that
  // does not exist at all is saved as it is.
  const bool checking = expected && expected->exists;
  if (checking) {
    const FileStamp found = h.exists ? stampOf(h.st) : fileStamp(path);
    if (found.exists && found != *expected) {
      result = found;
      return false;
    }
  }
  if (h.exists && !S_ISREG(h.st.st_mode)) raise(ERR_ACCESS, "通常のファイルではありません: " + path, where);

  // A journal that an earlier save of this file left, as it could not be taken back,
  // goes before anything is written: once this save stands, playing it back would undo
  // it. Where it cannot go, nothing is saved.
  if (h.exists)
    if (int err = dropOwnJournals(static_cast<uint64_t>(h.st.st_dev), static_cast<uint64_t>(h.st.st_ino)))
      fail(err, "以前の保存の中断に備える記録を消せないため、保存できません。ファイルは元のままです", path, where);

  removeStaleTemps(folderOf(h.target), tempPrefix(baseOf(h.target)), h.exists ? h.st.st_uid : ::geteuid());

  // 3, 4. The new file replaces the old one.
  Outcome outcome = replace(path, h.target, data, h.exists, h.st, true, checking, result, where);
  if (outcome == Outcome::RETRY_NAMED)
    outcome = replace(path, h.target, data, h.exists, h.st, false, checking, result, where);
  if (outcome == Outcome::CHANGED) {
    result = fileStamp(path);
    return false;
  }
  if (outcome == Outcome::IN_PLACE) saveInPlace(path, h.target, h.fd, h.st, data, result, where);
  return true;
}

}  // namespace rt
