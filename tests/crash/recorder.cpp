// tests/crash/recorder.cpp - open(), write(), fsync(), rename() and the rest of this process, recorded where a test asks.
//
// Defined in the test program itself, these take the place of the C library's for every
// call the linked-in runtime makes; the real call is the system call underneath. While
// recording is off they only pass the call on.
#include "tests/crash/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

namespace crash {
namespace {

// What an open descriptor stands for. The inode number ties writes, syncs and links to one file
// even while it has no name or after a rename.
struct Tracked {
  uint64_t node = 0;
  bool folder = false;
  std::string path;  // a folder's path
};

// State shared by the calls defined below. They append to ops only after the real call succeeded,
// so ops holds completed calls in the order they were made.
struct Recording {
  bool on = false;
  std::string root, refuse;
  std::vector<Op> ops;
  std::map<int, Tracked> fds;  // the descriptors of files below root
} rec;

// The byte after the prefix must be a slash or the end: with root "/tmp/r", "/tmp/r/a" counts and
// "/tmp/rx" does not.
bool below(const char* path) {
  return rec.on && path && std::strncmp(path, rec.root.c_str(), rec.root.size()) == 0 &&
         (path[rec.root.size()] == '/' || path[rec.root.size()] == '\0');
}

std::string folderOf(const std::string& p) {
  const auto slash = p.find_last_of('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

bool refused(const std::string& folder) { return !rec.refuse.empty() && folder == rec.refuse; }

// Null while recording is off and for a descriptor not opened below root since recording began.
// The pointer goes into rec.fds, so it must not be used after that entry is erased.
const Tracked* tracked(int fd) {
  if (!rec.on) return nullptr;
  auto it = rec.fds.find(fd);
  return it == rec.fds.end() ? nullptr : &it->second;
}

int recordedOpen(const char* path, int flags, mode_t mode) {
  if (!below(path)) return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
  // O_TMPFILE shares bits with O_DIRECTORY, so the whole mask is compared; testing for any common
  // bit would take the opening of a folder for an unnamed file.
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const bool creating = unnamed || (flags & O_CREAT);
  // With O_TMPFILE the path is the folder itself; otherwise the folder is the path's parent.
  if (creating && refused(unnamed ? std::string(path) : folderOf(path))) {
    errno = EACCES;
    return -1;
  }
  struct stat before {};
  // Looked up before the open, because afterwards a file just made by O_CREAT cannot be told from
  // one that was already there.
  const bool existed = !unnamed && ::lstat(path, &before) == 0;
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
  if (fd < 0) return fd;
  struct stat st {};
  ::fstat(fd, &st);
  Tracked t{static_cast<uint64_t>(st.st_ino), S_ISDIR(st.st_mode) && !unnamed, path};
  if (unnamed) {
    rec.ops.push_back({Op::TMPFILE, path, {}, t.node, 0, {}});
  } else if (creating && !existed) {
    rec.ops.push_back({Op::CREATE, path, {}, t.node, 0, {}});
  } else if ((flags & O_TRUNC) && existed && S_ISREG(before.st_mode)) {
    // Emptying an existing file on open is a change of length to 0, so it is logged like
    // ftruncate(fd, 0) and may be lost in a crash on its own.
    rec.ops.push_back({Op::TRUNCATE, {}, {}, t.node, 0, {}});
  }
  rec.fds[fd] = t;
  return fd;
}

// The mode argument is read only when the flags call for one, since va_arg on an argument that was
// not passed is undefined.
mode_t modeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// Replaces the whole state, so descriptors tracked by an earlier recording are forgotten.
void startRecording(const std::string& root, const std::string& refuse) {
  rec = Recording{true, root, refuse, {}, {}};
}

std::vector<Op> stopRecording() {
  rec.on = false;
  return std::move(rec.ops);
}

namespace {

// Eight bytes, lowest first: 0x0102 is written as 02 01 and six zero bytes.
void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}
// The length goes first, so the bytes may contain anything, zero bytes included.
void putStr(std::string& out, const std::string& s) {
  putU64(out, s.size());
  out += s;
}
uint64_t getU64(const std::string& in, size_t& pos) {
  uint64_t v = 0;
  // Without the cast to unsigned char, a byte such as 0x80 could be sign-extended and set all the
  // bits above it.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 8;
  return v;
}
std::string getStr(const std::string& in, size_t& pos) {
  const uint64_t n = getU64(in, pos);
  std::string s = in.substr(pos, n);
  pos += n;
  return s;
}

}  // namespace

// The calls follow each other with no count or separator. The fields must be written in the order
// deserialize reads them, or every later field is misread.
std::string serialize(const std::vector<Op>& ops) {
  std::string out;
  for (const Op& op : ops) {
    out += static_cast<char>(op.kind);
    putStr(out, op.a);
    putStr(out, op.b);
    putU64(out, op.node);
    putU64(out, static_cast<uint64_t>(op.at));
    putStr(out, op.bytes);
  }
  return out;
}

std::vector<Op> deserialize(const std::string& in) {
  std::vector<Op> ops;
  for (size_t pos = 0; pos < in.size();) {
    Op op;
    op.kind = static_cast<Op::Kind>(in[pos++]);
    op.a = getStr(in, pos);
    op.b = getStr(in, pos);
    op.node = getU64(in, pos);
    op.at = static_cast<int64_t>(getU64(in, pos));
    op.bytes = getStr(in, pos);
    ops.push_back(std::move(op));
  }
  return ops;
}

}  // namespace crash

using crash::Op;
using crash::rec;

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = crash::modeArg(flags, ap);
  va_end(ap);
  return crash::recordedOpen(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  const ssize_t n = ::syscall(SYS_pwrite64, fd, buf, count, at);
  // Logs the n bytes the system call took, not count: after a short write of 100 out of 4096, only
  // 100 are recorded.
  if (const auto* t = crash::tracked(fd); t && !t->folder && n > 0)
    rec.ops.push_back({Op::WRITE, {}, {}, t->node, at, std::string(static_cast<const char*>(buf), static_cast<size_t>(n))});
  return n;
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t at) { return pwrite(fd, buf, count, at); }

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  const auto* t = crash::tracked(fd);
  // Read before the write, which moves the offset: 10 bytes written at offset 100 are logged at
  // 100, not 110.
  const off_t at = t ? static_cast<off_t>(::syscall(SYS_lseek, fd, 0, SEEK_CUR)) : 0;
  const ssize_t n = ::syscall(SYS_write, fd, buf, count);
  if (t && !t->folder && n > 0)
    rec.ops.push_back({Op::WRITE, {}, {}, t->node, at, std::string(static_cast<const char*>(buf), static_cast<size_t>(n))});
  return n;
}

extern "C" int ftruncate(int fd, off_t length) {
  const int rc = static_cast<int>(::syscall(SYS_ftruncate, fd, length));
  if (const auto* t = crash::tracked(fd); t && rc == 0) rec.ops.push_back({Op::TRUNCATE, {}, {}, t->node, length, {}});
  return rc;
}

extern "C" int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

namespace {
int recordedSync(int fd, long call) {
  const int rc = static_cast<int>(::syscall(call, fd));
  // A failed sync is not logged, as the log's reader takes a sync to mean that earlier changes are
  // on disk. Folders are logged by path, to match the names in them, and files by inode.
  if (const auto* t = crash::tracked(fd); t && rc == 0) {
    if (t->folder)
      rec.ops.push_back({Op::SYNC_DIR, t->path, {}, 0, 0, {}});
    else
      rec.ops.push_back({Op::SYNC, {}, {}, t->node, 0, {}});
  }
  return rc;
}
}  // namespace

extern "C" int fsync(int fd) { return recordedSync(fd, SYS_fsync); }
extern "C" int fdatasync(int fd) { return recordedSync(fd, SYS_fdatasync); }

extern "C" int close(int fd) {
  // Forgotten before the number is released, since the kernel may reuse it for a file outside
  // root, whose writes would then be logged under the old inode.
  if (rec.on) rec.fds.erase(fd);
  return static_cast<int>(::syscall(SYS_close, fd));
}

extern "C" int renameat2(int olddir, const char* from, int newdir, const char* to, unsigned int flags) {
  const int rc = static_cast<int>(::syscall(SYS_renameat2, olddir, from, newdir, to, flags));
  if (rc == 0 && crash::below(to)) rec.ops.push_back({Op::RENAME, from, to, 0, 0, {}});
  return rc;
}

extern "C" int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

extern "C" int linkat(int olddir, const char* from, int newdir, const char* to, int flags) {
  if (crash::below(to) && crash::refused(crash::folderOf(to))) {
    errno = EACCES;
    return -1;
  }
  const int rc = static_cast<int>(::syscall(SYS_linkat, olddir, from, newdir, to, flags));
  if (rc == 0 && crash::below(to)) {
    uint64_t node = 0;
    // An unnamed file gets its name through its descriptor: "/proc/self/fd/7" gives 7, and the
    // tracked inode matches the one logged when the file was opened.
    if (std::strncmp(from, "/proc/self/fd/", 14) == 0) {
      if (const auto* t = crash::tracked(std::atoi(from + 14))) node = t->node;
    } else {
      // Both names now lead to the same inode, so the source can still be looked up after the link
      // is made.
      struct stat st {};
      ::stat(from, &st);
      node = static_cast<uint64_t>(st.st_ino);
    }
    rec.ops.push_back({Op::LINK, to, {}, node, 0, {}});
  }
  return rc;
}

extern "C" int unlink(const char* path) {
  const int rc = static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  // The name alone is logged; the file's bytes may still be reachable through another name or an
  // open descriptor.
  if (rc == 0 && crash::below(path)) rec.ops.push_back({Op::UNLINK, path, {}, 0, 0, {}});
  return rc;
}

extern "C" int mkdir(const char* path, mode_t mode) {
  const int rc = static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
  if (rc == 0 && crash::below(path)) rec.ops.push_back({Op::MKDIR, path, {}, 0, 0, {}});
  return rc;
}
