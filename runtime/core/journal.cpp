// runtime/core/journal.cpp - writing, removing and playing back the journals of saves in place.
//
// A journal is one file, <pid>-<tail>.journal, written first as <pid>-<tail>.part. Its
// bytes, integers as 8 bytes little-endian, a string as its length and its bytes:
//   "NOKKURA JOURNAL\n", version 1
//   writer: process id, start in clock ticks after the boot, boot id
//   file: path, device, inode, old length, new length, modification time (s, ns)
//   the number of ranges; each: where, the old bytes, the new bytes
//   the FNV-1a checksum of everything before it
#include "runtime/core/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>

#include "runtime/core/errors.h"
#include "runtime/core/filelock.h"
#include "runtime/core/posix.h"
#include "runtime/core/writer.h"

namespace rt {

namespace {

constexpr char MAGIC[] = "NOKKURA JOURNAL\n";
constexpr size_t MAGIC_SIZE = sizeof MAGIC - 1;
constexpr uint64_t VERSION = 1;
constexpr char FINAL[] = ".journal";
constexpr char PART[] = ".part";
constexpr size_t BUFFER = 64 * 1024;

bool endsWith(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  return s.size() > n && s.compare(s.size() - n, n, end) == 0;
}

// FNV-1a, 64 bits: tells a damaged journal from a whole one.
struct Checksum {
  uint64_t h = 14695981039346656037ull;
  void add(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(p[i]);
      h *= 1099511628211ull;
    }
  }
};

void putU64(char* b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
}

// The journal's bytes as they are written: buffered, checksummed, every write counted.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  void bytes(const char* p, size_t n) {
    sum_.add(p, n);
    if (buf_.size() + n > BUFFER) flush();
    if (n >= BUFFER) {
      ok_ = ok_ && writeAll(fd_, p, n);
    } else {
      buf_.append(p, n);
    }
  }
  void u64(uint64_t v) {
    char b[8];
    putU64(b, v);
    bytes(b, 8);
  }
  void str(const char* p, size_t n) {
    u64(n);
    bytes(p, n);
  }
  void str(const std::string& s) { str(s.data(), s.size()); }
  // The checksum last; false with errno when a write fell short.
  bool finish() {
    char b[8];
    putU64(b, sum_.h);
    buf_.append(b, 8);
    flush();
    return ok_;
  }

 private:
  void flush() {
    ok_ = ok_ && writeAll(fd_, buf_.data(), buf_.size());
    buf_.clear();
  }
  int fd_;
  Checksum sum_;
  std::string buf_;
  bool ok_ = true;
};

// A journal as read back.
struct Parsed {
  Writer writer;
  JournalFile file;
  struct Range {
    int64_t at = 0;
    std::string old, now;
  };
  std::vector<Range> ranges;
};

class In {
 public:
  explicit In(const std::string& s) : s_(s) {}
  uint64_t u64() {
    if (s_.size() - pos_ < 8) return ok_ = false, 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s_[pos_ + i])) << (8 * i);
    pos_ += 8;
    return v;
  }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  std::string str() {
    const uint64_t n = u64();
    if (!ok_ || n > s_.size() - pos_) return ok_ = false, std::string();
    std::string v = s_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }

 private:
  const std::string& s_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Reads a journal's bytes back; false where they are no whole journal of this version.
bool parse(const std::string& bytes, Parsed& j) {
  if (bytes.size() < MAGIC_SIZE + 16 || bytes.compare(0, MAGIC_SIZE, MAGIC) != 0) return false;
  Checksum sum;
  sum.add(bytes.data(), bytes.size() - 8);
  const std::string body = bytes.substr(MAGIC_SIZE, bytes.size() - 8 - MAGIC_SIZE);
  const std::string tail = bytes.substr(bytes.size() - 8);
  if (In(tail).u64() != sum.h) return false;
  In in(body);
  if (in.u64() != VERSION) return false;
  j.writer.pid = in.i64();
  j.writer.started = in.u64();
  j.writer.boot = in.str();
  j.file.path = in.str();
  j.file.device = in.u64();
  j.file.inode = in.u64();
  j.file.oldSize = in.i64();
  j.file.newSize = in.i64();
  j.file.mtimeSec = in.i64();
  j.file.mtimeNsec = in.i64();
  const uint64_t count = in.u64();
  for (uint64_t i = 0; in.ok() && i < count; ++i) {
    Parsed::Range r;
    r.at = in.i64();
    r.old = in.str();
    r.now = in.str();
    if (r.at < 0) return false;
    j.ranges.push_back(std::move(r));
  }
  return in.ok() && in.pos() == body.size() && j.file.oldSize >= 0 && j.file.newSize >= 0 && !j.file.path.empty();
}

// The whole of a file: 0, or errno.
int readWhole(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[BUFFER];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return err;
}

// Makes the folder and those on the way that are missing, each for the user alone and
// synced into its parent, so that a journal in it survives a crash: 0, or errno.
int makeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = folderOf(folder);
  if (parent != folder)
    if (int err = makeFolders(parent)) return err;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return syncFolder(parent);
}

// Closes a descriptor at the end of its scope.
// Whether the file is still as the interrupted save may have left it: its length between
// the old and the new one, every recorded byte its old or its new value. Past the old
// end a byte may also be 0, where a later block reached the disk before an earlier one.
bool asLeft(int fd, const Parsed& j) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const int64_t size = st.st_size;
  if (size < std::min(j.file.oldSize, j.file.newSize) || size > std::max(j.file.oldSize, j.file.newSize)) return false;
  std::string got;
  for (const Parsed::Range& r : j.ranges) {
    if (r.at >= size) continue;
    const size_t span = std::min<size_t>(std::max(r.old.size(), r.now.size()), static_cast<size_t>(size - r.at));
    got.resize(span);
    if (readAt(fd, got.data(), span, static_cast<off_t>(r.at)) != static_cast<ssize_t>(span)) return false;
    for (size_t i = 0; i < span; ++i) {
      const char c = got[i];
      const bool ok = (i < r.old.size() && c == r.old[i]) || (i < r.now.size() && c == r.now[i]) ||
                      (i >= r.old.size() && c == 0);
      if (!ok) return false;
    }
  }
  return true;
}

Recovery leftAlone(const std::string& path, const std::string& journal, std::string why) {
  return Recovery{Recovery::LEFT_ALONE, path, journal, std::move(why)};
}

// Plays back one journal, if its writer is gone and its file as the save left it.
// Nothing where the save is still under way or another Nokkura plays it back.
std::optional<Recovery> playBack(const std::string& journal) {
  std::string bytes;
  if (int err = readWhole(journal, bytes)) {
    if (err == ENOENT) return std::nullopt;
    return leftAlone("", journal, "中断された保存の記録を読めません (" + errnoText(err) + ")");
  }
  Parsed j;
  if (!parse(bytes, j)) return leftAlone("", journal, "中断された保存の記録が壊れています");
  if (stillRunning(j.writer)) return std::nullopt;
  const std::string& path = j.file.path;

  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return leftAlone(path, journal, "ファイルが見つかりません");
    return leftAlone(path, journal, "ファイルを開けません (" + errnoText(errno) + ")");
  }
  Closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != j.file.device ||
      static_cast<uint64_t>(st.st_ino) != j.file.inode)
    return leftAlone(path, journal, "その名前のファイルは、別のファイルに置き換えられています");
  ::fcntl(fd, F_SETFL, 0);
  // Under the save's lock: another Nokkura playing the same journal back takes turns.
  if (lockFile(fd, std::chrono::steady_clock::now() + saveLockWait) == LockResult::BUSY) return std::nullopt;
  if (::access(journal.c_str(), F_OK) != 0) return std::nullopt;  // played back meanwhile
  if (!asLeft(fd, j)) return leftAlone(path, journal, "中断された保存の後で、ファイルがほかの内容に変更されています");

  bool ok = true;
  int err = 0;
  auto note = [&](bool done) {
    if (!done && ok) err = errno;
    ok = ok && done;
  };
  for (const Parsed::Range& r : j.ranges) note(writeAt(fd, r.old.data(), r.old.size(), static_cast<off_t>(r.at)));
  note(::ftruncate(fd, static_cast<off_t>(j.file.oldSize)) == 0);
  note(::fsync(fd) == 0);
  if (!ok) return leftAlone(path, journal, "元に戻そうとしましたが、書き込めませんでした (" + errnoText(err) + ")");
  bool removed = false;
  if (int e = removeJournal(journal, removed); e != 0 && !removed)
    return Recovery{Recovery::TAKEN_BACK, path, journal, "中断された保存の記録を消せませんでした (" + errnoText(e) + ")"};
  return Recovery{Recovery::TAKEN_BACK, path, journal, ""};
}

// Journals this process kept after a save that could not be taken back.
struct Kept {
  std::string journal;
  uint64_t device, inode;
};
std::vector<Kept>& kept() {
  static std::vector<Kept> list;
  return list;
}

}  // namespace

std::string journalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/nokkura";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.local/state/nokkura";
}

std::string writeJournal(const JournalFile& file, const std::vector<JournalRange>& ranges, const Text& shownPath,
                         std::source_location where) {
  const std::string folder = journalFolder();
  const std::string cannot = "中断に備える記録を " + (folder.empty() ? std::string("$XDG_STATE_HOME") : folder) +
                             " に書けないため、その場では保存できません。ファイルは元のままです";
  if (folder.empty()) raise(ERR_PATH_NOT_FOUND, cannot + ": " + shownPath + " (HOME がありません)", where);
  if (int err = makeFolders(folder)) throw errnoError(err, cannot, shownPath, where);

  static std::mt19937_64 rng{std::random_device{}()};
  std::string stem;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    stem = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 100000000);
    fd = ::open((stem + PART).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) throw errnoError(errno, cannot, shownPath, where);
  }
  if (fd < 0) throw errnoError(EEXIST, cannot, shownPath, where);
  const std::string part = stem + PART, final = stem + FINAL;

  Out out(fd);
  out.bytes(MAGIC, MAGIC_SIZE);
  out.u64(VERSION);
  const Writer& w = thisWriter();
  out.u64(static_cast<uint64_t>(w.pid));
  out.u64(w.started);
  out.str(w.boot);
  out.str(file.path);
  out.u64(file.device);
  out.u64(file.inode);
  out.u64(static_cast<uint64_t>(file.oldSize));
  out.u64(static_cast<uint64_t>(file.newSize));
  out.u64(static_cast<uint64_t>(file.mtimeSec));
  out.u64(static_cast<uint64_t>(file.mtimeNsec));
  out.u64(ranges.size());
  for (const JournalRange& r : ranges) {
    out.u64(static_cast<uint64_t>(r.at));
    out.str(r.old, r.oldSize);
    out.str(r.now, r.nowSize);
  }
  bool ok = out.finish() && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(part.c_str(), final.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(part.c_str());
    throw errnoError(err, cannot, shownPath, where);
  }
  if (int e = syncFolder(folder)) {
    ::unlink(final.c_str());
    (void)syncFolder(folder);
    throw errnoError(e, cannot, shownPath, where);
  }
  return final;
}

int removeJournal(const std::string& journal, bool& removed) {
  removed = false;
  if (::unlink(journal.c_str()) != 0) return errno;
  removed = true;
  return syncFolder(folderOf(journal));
}

void leaveJournal(const std::string& journal, uint64_t device, uint64_t inode) {
  kept().push_back({journal, device, inode});
}

void dropOwnJournals(uint64_t device, uint64_t inode) {
  auto& list = kept();
  for (auto it = list.begin(); it != list.end();) {
    if (it->device == device && it->inode == inode) {
      bool removed = false;
      (void)removeJournal(it->journal, removed);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<Recovery> recoverInterruptedSaves() {
  static std::set<std::string> reported;  // journals this run has told of
  std::vector<Recovery> found;
  const std::string folder = journalFolder();
  if (folder.empty()) return found;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return found;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());

  bool removedPart = false;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (endsWith(name, PART)) {
      // A journal not yet complete: its save had patched nothing when it ended.
      struct stat st {};
      const int64_t pid = std::strtoll(name.c_str(), nullptr, 10);
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !mayStillWrite(pid, st.st_mtim.tv_sec))
        removedPart = ::unlink(path.c_str()) == 0 || removedPart;
      continue;
    }
    if (!endsWith(name, FINAL)) continue;
    std::optional<Recovery> r = playBack(path);
    // A journal left alone is told of once a run; one taken back always, even after it
    // was told of as left alone.
    if (r && (r->kind == Recovery::TAKEN_BACK || reported.insert(path).second)) found.push_back(std::move(*r));
  }
  if (removedPart) (void)syncFolder(folder);
  return found;
}

}  // namespace rt
