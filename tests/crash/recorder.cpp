// tests/crash/recorder.cpp - the save engine's file-system calls, recorded through its table (runtime/store/fs.h) where a test asks.
//
// While recording, the engine's table is one whose every operation passes the call on to
// the C library's and records what it changed on disk. Every operation of the table is
// named here, as one the crash model knows (it changes names or bytes, or syncs them),
// one that changes nothing a crash could leave torn (looks, reads, locks, modes), or
// one the model does not know: that last kind, or a known one used in a way the model
// does not cover (a flag it has no rule for), is noted, and the test fails on it.
#include "tests/crash/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "runtime/store/fs.h"

namespace crash {
namespace {

// What an open descriptor stands for. The inode number ties writes, syncs and links to one file
// even while it has no name or after a rename.
struct Tracked {
  uint64_t node = 0;
  bool folder = false;
  std::string path;  // a folder's path
};

struct Recording {
  bool on = false;
  std::string root, refuse;
  std::vector<Op> ops;
  std::map<int, Tracked> fds;  // the descriptors of files below root
  std::string unmodelled;      // the first call the crash model does not know, in words
} rec;

const rt::fs::Ops& real() { return rt::fs::libc(); }

void unmodelled(const std::string& what) {
  if (rec.on && rec.unmodelled.empty()) rec.unmodelled = what;
}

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

// The absolute name of path as relative to the folder open as dir.
std::string nameOf(int dir, const char* path) {
  if (!path) return {};
  if (path[0] == '/' || dir == AT_FDCWD) return path;
  auto it = rec.fds.find(dir);
  if (it != rec.fds.end() && it->second.folder) return it->second.path + "/" + path;
  char buf[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(dir)).c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) + "/" + path : std::string(path);
}

// The open flags the model has rules for: access, creation, no-follow and the rest that
// change nothing on disk. O_TRUNC is a change of length; O_APPEND or O_DIRECT would need
// rules of their own.
constexpr int KNOWN_OPEN_FLAGS = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_TMPFILE | O_NOFOLLOW | O_NONBLOCK |
                                 O_NOCTTY | O_CLOEXEC | O_DIRECTORY;

int recordedOpen(int dir, const char* rawPath, int flags, mode_t mode) {
  const std::string path = nameOf(dir, rawPath);
  if (!below(path.c_str())) return real().openat(dir, rawPath, flags, mode);
  if (flags & ~KNOWN_OPEN_FLAGS) unmodelled("openat with flags " + std::to_string(flags) + " of " + path);
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const bool creating = unnamed || (flags & O_CREAT);
  if (creating && refused(unnamed ? path : folderOf(path))) {
    errno = EACCES;
    return -1;
  }
  struct stat before {};
  const bool existed = !unnamed && ::lstat(path.c_str(), &before) == 0;
  const int fd = real().openat(dir, rawPath, flags, mode);
  if (fd < 0) return fd;
  struct stat st {};
  ::fstat(fd, &st);
  Tracked t{static_cast<uint64_t>(st.st_ino), S_ISDIR(st.st_mode) && !unnamed, path};
  if (unnamed) {
    rec.ops.push_back({Op::TMPFILE, path, {}, t.node, 0, {}});
  } else if (creating && !existed) {
    rec.ops.push_back({Op::CREATE, path, {}, t.node, 0, {}});
  } else if ((flags & O_TRUNC) && existed && S_ISREG(before.st_mode)) {
    rec.ops.push_back({Op::TRUNCATE, {}, {}, t.node, 0, {}});
  }
  rec.fds[fd] = t;
  return fd;
}

int recordedSync(int fd, int (*call)(int)) {
  const int rc = call(fd);
  if (const auto* t = tracked(fd); t && rc == 0) {
    if (t->folder)
      rec.ops.push_back({Op::SYNC_DIR, t->path, {}, 0, 0, {}});
    else
      rec.ops.push_back({Op::SYNC, {}, {}, t->node, 0, {}});
  }
  return rc;
}

// Every operation of the table: a new one must be named here, or the build fails.
static_assert(sizeof(rt::fs::Ops) == 23 * sizeof(void*), "a new file-system operation: give the crash model a rule for it");

const rt::fs::Ops RECORDING = {
    // known: names made
    recordedOpen,
    [](int fd) {
      if (rec.on) rec.fds.erase(fd);
      return real().close(fd);
    },
    // changes nothing on disk
    [](int dir, const char* path, struct stat* st, int flags) { return real().fstatat(dir, path, st, flags); },
    [](int fd, struct stat* st) { return real().fstat(fd, st); },
    [](const char* path, char* buf, size_t size) { return real().readlink(path, buf, size); },
    // known: names
    [](int dir, const char* path, mode_t mode) {
      const int rc = real().mkdirat(dir, path, mode);
      const std::string name = nameOf(dir, path);
      if (rc == 0 && below(name.c_str())) rec.ops.push_back({Op::MKDIR, name, {}, 0, 0, {}});
      return rc;
    },
    [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
      const std::string a = nameOf(fromDir, from), b = nameOf(toDir, to);
      if (flags != 0 && flags != RENAME_NOREPLACE && below(b.c_str()))
        unmodelled("renameat2 with flags " + std::to_string(flags));
      const int rc = real().renameat2(fromDir, from, toDir, to, flags);
      if (rc == 0 && below(b.c_str())) rec.ops.push_back({Op::RENAME, a, b, 0, 0, {}});
      return rc;
    },
    [](int fromDir, const char* from, int toDir, const char* to, int flags) {
      const std::string name = nameOf(toDir, to);
      if (below(name.c_str()) && refused(folderOf(name))) {
        errno = EACCES;
        return -1;
      }
      const int rc = real().linkat(fromDir, from, toDir, to, flags);
      if (rc == 0 && below(name.c_str())) {
        uint64_t node = 0;
        if (std::strncmp(from, "/proc/self/fd/", 14) == 0) {
          if (const auto* t = tracked(std::atoi(from + 14))) node = t->node;
        } else {
          struct stat st {};
          ::stat(nameOf(fromDir, from).c_str(), &st);
          node = static_cast<uint64_t>(st.st_ino);
        }
        rec.ops.push_back({Op::LINK, name, {}, node, 0, {}});
      }
      return rc;
    },
    [](int dir, const char* path, int flags) {
      const std::string name = nameOf(dir, path);
      if (flags != 0 && below(name.c_str())) unmodelled("unlinkat with flags " + std::to_string(flags) + " of " + name);
      const int rc = real().unlinkat(dir, path, flags);
      if (rc == 0 && below(name.c_str())) rec.ops.push_back({Op::UNLINK, name, {}, 0, 0, {}});
      return rc;
    },
    [](int dir, std::vector<std::string>& names) { return real().listFolder(dir, names); },
    [](int fd, void* buf, size_t size) { return real().read(fd, buf, size); },
    [](int fd, void* buf, size_t size, off_t at) { return real().pread(fd, buf, size, at); },
    // known: bytes
    [](int fd, const void* buf, size_t size) -> ssize_t {
      const auto* t = tracked(fd);
      const off_t at = t ? ::lseek(fd, 0, SEEK_CUR) : 0;
      const ssize_t n = real().write(fd, buf, size);
      if (t && !t->folder && n > 0)
        rec.ops.push_back({Op::WRITE, {}, {}, t->node, at, std::string(static_cast<const char*>(buf), static_cast<size_t>(n))});
      return n;
    },
    [](int fd, const void* buf, size_t size, off_t at) -> ssize_t {
      const ssize_t n = real().pwrite(fd, buf, size, at);
      if (const auto* t = tracked(fd); t && !t->folder && n > 0)
        rec.ops.push_back({Op::WRITE, {}, {}, t->node, at, std::string(static_cast<const char*>(buf), static_cast<size_t>(n))});
      return n;
    },
    [](int fd, off_t length) {
      const int rc = real().ftruncate(fd, length);
      if (const auto* t = tracked(fd); t && rc == 0) rec.ops.push_back({Op::TRUNCATE, {}, {}, t->node, length, {}});
      return rc;
    },
    // known: syncs (fdatasync syncs a file's bytes and length, all the model knows of it)
    [](int fd) { return recordedSync(fd, real().fsync); },
    [](int fd) { return recordedSync(fd, real().fdatasync); },
    // changes nothing a crash could tear: modes and owners are not part of the model
    [](int fd, mode_t mode) { return real().fchmod(fd, mode); },
    [](int fd, uid_t u, gid_t g) { return real().fchown(fd, u, g); },
    [](int fd) { return real().getfl(fd); },
    [](int fd, int flags) {
      if (tracked(fd) && (flags & (O_APPEND | O_DIRECT))) unmodelled("setfl with flags " + std::to_string(flags));
      return real().setfl(fd, flags);
    },
    [](int fd, int cmd, struct flock* lk) {
      if (tracked(fd) && cmd != F_OFD_SETLK && cmd != F_OFD_GETLK) unmodelled("lock command " + std::to_string(cmd));
      return real().lock(fd, cmd, lk);
    },
    [](int fd, int how) { return real().flock(fd, how); },
};

std::unique_ptr<rt::fs::Replace> installed;

}  // namespace

void startRecording(const std::string& root, const std::string& refuse) {
  rec = Recording{true, root, refuse, {}, {}, {}};
  installed = std::make_unique<rt::fs::Replace>(RECORDING);
}

std::vector<Op> stopRecording() {
  rec.on = false;
  installed.reset();
  return std::move(rec.ops);
}

const std::string& unmodelledCall() { return rec.unmodelled; }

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
