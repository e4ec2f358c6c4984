// runtime/core/save.cpp - the save: a new file beside the old one, checked and synced, then one rename.
//
// The order of the steps is what keeps the old file safe:
//   1. follow symbolic links to the file they name, so the link stays a link;
//   2. open that file for writing (nothing is changed yet): a file the user may not
//      write is refused here, before anything could replace it;
//   3. write the new contents into a new file in the same folder, every byte counted,
//      with the old file's owner and permission bits, and sync it;
//   4. rename it over the old name in one step, then sync the folder.
// The new file has no name while it is written (O_TMPFILE), so a process killed during
// the write or the sync leaves nothing behind; it gets a hidden name just before the
// rename. A hidden file left by a process killed in that moment is removed by the next
// save or open of the same document. Where the folder takes no new file but the file itself is
// writable, the blocks that differ go in place instead, and are taken back on failure.
#include "runtime/core/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/files.h"

namespace rt {

namespace {

constexpr int MAX_LINK_HOPS = 40;          // as the kernel's own limit for a path
constexpr size_t MAX_TEMP_BASE = 96;       // bytes of the document's name kept in a temporary name
constexpr const char TEMP_MARK[] = ".nokkura-";
constexpr size_t BLOCK = 4096;             // the unit in which a save in place compares and writes
constexpr size_t CHUNK = 256 * BLOCK;      // read at a time while comparing

[[noreturn]] void fail(int err, const std::string& what, const Text& path, std::source_location where) {
  throw errnoError(err, what, path, where);
}

// Writes size bytes at offset at; false with errno on any shortfall. A write may take
// fewer bytes than asked (a file-size limit, a signal): go on from there; the next write
// then reports why it stopped.
bool writeAt(int fd, const char* bytes, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symbolic links followed one by one, also when the last
// one points at a file that does not exist yet (that file is then created). Folders on
// the way need no resolving: the rename goes through them as any path does.
std::string followLinks(const Text& path, std::source_location where) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat ls {};
    if (::lstat(p.c_str(), &ls) != 0) {
      if (errno == ENOENT) return p;
      fail(errno, "保存できません", path, where);
    }
    if (!S_ISLNK(ls.st_mode)) return p;
    if (hops == MAX_LINK_HOPS) fail(ELOOP, "保存できません", path, where);
    std::vector<char> buf(static_cast<size_t>(ls.st_size > 0 ? ls.st_size : 255) + 1);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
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
  static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tail;
  for (int i = 0; i < 8; ++i) tail += DIGITS[rng() % 36];
  return folder + "/" + prefix + std::to_string(::getpid()) + "-" + tail;
}

// Removes what saves of this document killed between naming their new file and the
// rename left behind: hidden files of our own with our mark whose writer is gone.
void removeStaleTemps(const std::string& folder, const std::string& prefix) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = name.substr(prefix.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
    long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::string full = folder + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(full.c_str());
  }
  ::closedir(d);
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
  return ::fchmod(fd, mode) == 0 || errno == EPERM || errno == EOPNOTSUPP;
}

// Closes a descriptor, if one was opened, at the end of its scope.
struct Closer {
  int& fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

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
};

// Reads the file through fd and compares it with data; false with errno if a read fails.
bool readPatch(int fd, const Bytes& data, Patch& p) {
  std::vector<char> chunk(CHUNK);
  for (size_t pos = 0;; pos += CHUNK) {
    size_t n = 0;  // bytes of the file in this chunk
    while (n < CHUNK) {
      ssize_t got = ::pread(fd, chunk.data() + n, CHUNK - n, static_cast<off_t>(pos + n));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) break;
      n += static_cast<size_t>(got);
    }
    p.oldSize += n;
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
  if (p.oldSize != newSize) ok = ::ftruncate(fd, static_cast<off_t>(p.oldSize)) == 0 && ok;
  return ::fsync(fd) == 0 && ok;
}

// The folder cannot take a new file, but the file itself may be written: only the blocks
// that differ are written over the old ones, in file order, then the length is set and
// the file synced. Should any of it fail, what was written is taken back, so the file is
// as it was; only if that fails too may it hold part of the document. written gets the
// stamp of the file as the save left it.
void saveInPlace(const Text& path, const std::string& target, const struct stat& old, const Bytes& data,
                 FileStamp& written, std::source_location where) {
  static const std::string unreadable = "元に戻せるように読み込めないため、その場では保存できません";
  // Without blocking, as when it was first opened; it must still be the same file.
  int fd = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(errno, unreadable, path, where);
  Closer closer{fd};
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino)
    raise(ERR_ACCESS, "保存中にファイルが置き換えられました: " + path, where);
  ::fcntl(fd, F_SETFL, 0);

  Patch p;
  try {
    if (!readPatch(fd, data, p)) fail(errno, unreadable, path, where);
  } catch (const std::bad_alloc&) {
    raise(ERR_OUT_OF_MEMORY, "元の内容を保持できないため、その場では保存できません: " + path, where);
  }

  size_t begun = 0;
  bool ok = true;
  for (const Patch::Range& r : p.ranges) {
    ++begun;
    if (!(ok = writeAt(fd, data.data() + r.at, r.size, r.at))) break;
  }
  const bool lengthTried = ok && p.oldSize != data.size();
  ok = ok && (!lengthTried || ::ftruncate(fd, static_cast<off_t>(data.size())) == 0);
  ok = ok && ::fsync(fd) == 0;
  struct stat st {};
  if (ok && ::fstat(fd, &st) == 0) {  // on disk: closing can tell nothing more
    written = stampOf(st);
    return;
  }
  const int err = errno;
  if (takeBack(fd, p, begun, lengthTried, data.size()))
    fail(err, "保存できませんでした。ファイルは元のままです", path, where);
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
    if (fd >= 0) ::close(fd);
    if (named) ::unlink(name.c_str());
  }

  // 0, or the errno of the failed creation.
  int create(const std::string& folder, const std::string& prefix, bool anonymous) {
    if (anonymous) {
      fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) return 0;
      // Not every file system has unnamed files: fall back to a named one.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = tempName(folder, prefix);
      fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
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
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
};

enum class Outcome { DONE, IN_PLACE, RETRY_NAMED };

// Steps 3 and 4 with one new file. Raises on failure; RETRY_NAMED when an unnamed file
// could not be given a name (no /proc), IN_PLACE when the folder refuses the new file.
// Once the new file is renamed into place, written is its stamp.
Outcome replace(const Text& path, const std::string& target, const Bytes& data, bool exists,
                const struct stat& old, bool anonymous, FileStamp& written, std::source_location where) {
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
    if (::fstat(f.fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
      if (::fchown(f.fd, old.st_uid, old.st_gid) != 0) (void)::fchown(f.fd, static_cast<uid_t>(-1), old.st_gid);
      ok = ::fstat(f.fd, &now) == 0;
    }
    ok = ok && setMode(f.fd, keptMode(old, now));
  } else if (ok) {
    ok = setMode(f.fd, newFileMode());
  }
  ok = ok && ::fsync(f.fd) == 0;
  struct stat st {};
  ok = ok && ::fstat(f.fd, &st) == 0;  // nothing changes its stamp from here on: a rename keeps it
  if (!ok) fail(errno, "保存できませんでした", path, where);

  if (int err = f.giveName(folder, prefix)) {
    if (err == ENOENT || err == EPERM || err == EOPNOTSUPP) return Outcome::RETRY_NAMED;
    fail(err, "保存できませんでした", path, where);
  }
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) fail(errno, "保存できませんでした", path, where);
  if (::rename(f.name.c_str(), target.c_str()) != 0) {
    int err = errno;
    // A folder with the sticky bit lets only the file's owner replace it.
    if (exists && folderRefusesNewFile(err)) return Outcome::IN_PLACE;
    fail(err, "保存できませんでした", path, where);
  }
  f.named = false;  // it is the document now
  written = stampOf(st);

  // The rename is on disk only once the folder is synced. A folder we may not read
  // cannot be opened for that; the rename stands all the same.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    int rc = ::fsync(dfd);
    int err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL) {
      // The file holds the document already: the error says so, and the save stands.
      RuntimeError e = errnoError(err, "ファイルは保存されましたが、フォルダを同期できませんでした", folder, where);
      e.committed = true;
      throw e;
    }
  }
  return Outcome::DONE;
}

}  // namespace

void removeStaleTemps(const Text& path) {
  std::string target;
  try {
    target = followLinks(path, std::source_location::current());
  } catch (const RuntimeError&) {
    return;  // no file to look beside
  }
  removeStaleTemps(folderOf(target), tempPrefix(baseOf(target)));
}

void saveFile(const Text& path, const Bytes& data, FileStamp* stamp, std::source_location where) {
  FileStamp unused;
  FileStamp& written = stamp ? *stamp : unused;
  // 1. Through a symbolic link to its target, so the link stays a link.
  const std::string target = followLinks(path, where);

  // 2. A file that exists must be one we may write, even where the folder would let a
  //    rename replace it. Opening it for writing changes nothing yet.
  struct stat old {};
  int wfd = -1;
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (!S_ISREG(old.st_mode)) raise(ERR_ACCESS, "通常のファイルではありません: " + path, where);
    // Without blocking, should it have become a FIFO meanwhile; checked again once open.
    wfd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (wfd < 0) fail(errno, "書き込みが許可されていません", path, where);
    if (::fstat(wfd, &old) != 0 || !S_ISREG(old.st_mode)) {
      ::close(wfd);
      raise(ERR_ACCESS, "通常のファイルではありません: " + path, where);
    }
  } else if (errno != ENOENT) {
    fail(errno, "保存できません", path, where);
  }
  Closer closer{wfd};

  removeStaleTemps(folderOf(target), tempPrefix(baseOf(target)));

  // 3, 4. The new file replaces the old one.
  Outcome outcome = replace(path, target, data, exists, old, true, written, where);
  if (outcome == Outcome::RETRY_NAMED) outcome = replace(path, target, data, exists, old, false, written, where);
  if (outcome == Outcome::IN_PLACE) saveInPlace(path, target, old, data, written, where);
}

}  // namespace rt
