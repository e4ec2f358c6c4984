// runtime/store/journal.cpp - the state folder, and writing, removing and playing back the journals of saves in place.
//
// A journal is one file, <pid>-<tail>.journal, written first as <pid>-<tail>.part, in
// the state folder, mode 0600. Its bytes, integers as 8 bytes little-endian, a string
// as its length and its bytes:
//   "NOKKURA JOURNAL\n", version 2
//   writer: process id, start in clock ticks after the boot, boot id
//   file: path, device, inode, old length, new length, modification time (s, ns)
//   the checksums (Checksum128) of the whole old file and of the whole new file
//   the number of ranges; each: where, the old bytes, the new bytes
//   the FNV-1a checksum of everything before it
// Only a journal of the user's own (owner, mode 0600, no link) in a folder of the user's
// own (owner, no write for group or others) is ever read. Every call goes through the
// file-system table (runtime/store/fs.h); names in the state folder are opened relative
// to the folder itself, so the folder checked is the folder used.
#include "runtime/store/journal.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <set>

#include "runtime/core/errors.h"
#include "runtime/store/checksum.h"
#include "runtime/store/fs.h"
#include "runtime/store/lock.h"
#include "runtime/store/posix.h"
#include "runtime/store/store.h"
#include "runtime/store/test_seam.h"
#include "runtime/store/writer.h"

namespace rt {

namespace {

constexpr char MAGIC[] = "NOKKURA JOURNAL\n";
constexpr size_t MAGIC_SIZE = sizeof MAGIC - 1;
constexpr uint64_t VERSION = 2;
constexpr uint64_t VERSION_WITHOUT_SUMS = 1;  // what older builds wrote: no whole-file checksums
constexpr size_t SUM_SIZE = 16;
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

enum class ParseResult { WHOLE, DAMAGED, WITHOUT_SUMS };

// Reads a journal's bytes back: WHOLE, or what they are instead.
ParseResult parse(const std::string& bytes, Parsed& j) {
  constexpr ParseResult DAMAGED = ParseResult::DAMAGED;
  if (bytes.size() < MAGIC_SIZE + 16 || bytes.compare(0, MAGIC_SIZE, MAGIC) != 0) return DAMAGED;
  Checksum sum;
  sum.add(bytes.data(), bytes.size() - 8);
  const std::string body = bytes.substr(MAGIC_SIZE, bytes.size() - 8 - MAGIC_SIZE);
  const std::string tail = bytes.substr(bytes.size() - 8);
  if (In(tail).u64() != sum.h) return DAMAGED;
  In in(body);
  const uint64_t version = in.u64();
  if (version == VERSION_WITHOUT_SUMS) return ParseResult::WITHOUT_SUMS;
  if (version != VERSION) return DAMAGED;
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
  j.file.oldSum = in.str();
  j.file.newSum = in.str();
  const uint64_t count = in.u64();
  for (uint64_t i = 0; in.ok() && i < count; ++i) {
    Parsed::Range r;
    r.at = in.i64();
    r.old = in.str();
    r.now = in.str();
    if (r.at < 0) return DAMAGED;
    j.ranges.push_back(std::move(r));
  }
  const bool whole = in.ok() && in.pos() == body.size() && j.file.oldSize >= 0 && j.file.newSize >= 0 &&
                     !j.file.path.empty() && j.file.oldSum.size() == SUM_SIZE && j.file.newSum.size() == SUM_SIZE;
  return whole ? ParseResult::WHOLE : DAMAGED;
}

// Makes the folder and those on the way that are missing, each for the user alone and
// synced into its parent, so that a journal in it survives a crash: 0, or errno.
int makeFolders(const std::string& folder) {
  struct stat st {};
  if (fs::ops().fstatat(AT_FDCWD, folder.c_str(), &st, 0) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = folderOf(folder);
  if (parent != folder)
    if (int err = makeFolders(parent)) return err;
  if (fs::ops().mkdirat(AT_FDCWD, folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return syncFolder(parent);
}

// The mode bits as the reports show them: 0644.
std::string modeText(mode_t mode) {
  char s[8];
  std::snprintf(s, sizeof s, "%04o", static_cast<unsigned>(mode & 07777));
  return s;
}

// Why an open journal is not the user's own, in words; "" when it is: a plain file,
// owned by this user, readable and writable by the user alone.
std::string untrustedJournal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "通常のファイルではありません";
  if (st.st_uid != ::geteuid())
    return "あなたのものではありません (所有者 uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & 0777) != 0600) return "あなただけのものではありません (モード " + modeText(st.st_mode) + ")";
  return "";
}

// The whole of an open file from its start: 0, or errno.
int readAll(int fd, std::string& out) {
  constexpr size_t STEP = 1 << 20;
  for (off_t at = 0;; at += static_cast<off_t>(STEP)) {
    const size_t before = out.size();
    out.resize(before + STEP);
    const ssize_t n = readAt(fd, out.data() + before, STEP, at);
    if (n < 0) return out.resize(before), errno;
    out.resize(before + static_cast<size_t>(n));
    if (static_cast<size_t>(n) < STEP) return 0;
  }
}

// The old file as the journal's old bytes and old length make it of what the file holds
// now; false where a range would reach past the old length (no save writes such a one).
bool rebuildOld(const Parsed& j, std::string& file) {
  file.resize(static_cast<size_t>(j.file.oldSize), '\0');
  for (const Parsed::Range& r : j.ranges) {
    if (r.at > j.file.oldSize || r.old.size() > static_cast<size_t>(j.file.oldSize - r.at)) return false;
    file.replace(static_cast<size_t>(r.at), r.old.size(), r.old);
  }
  return true;
}

Recovery leftAlone(const std::string& path, const std::string& journal, std::string why) {
  return Recovery{Recovery::LEFT_ALONE, path, journal, std::move(why)};
}

// Removes a journal by its name in the open state folder, and syncs the folder: 0, or
// errno with `removed` as removeJournal's.
int removeIn(int dir, const std::string& name, bool& removed) {
  removed = false;
  if (fs::ops().unlinkat(dir, name.c_str(), 0) != 0) return errno;
  removed = true;
  return syncOpenFolder(dir);
}

// Plays back one journal of the state folder (open as dir), if its writer is gone and
// its file is exactly the old file once the journal's old bytes are put back. Nothing
// where the save is still under way, had finished, or another Nokkura plays it back.
std::optional<Recovery> playBack(const StateFolder& folder, const std::string& name) {
  const std::string journal = folder.path + "/" + name;
  int jfd = fs::ops().openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (jfd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return Recovery{Recovery::UNTRUSTED, "", journal, "中断された保存の記録がシンボリックリンクです"};
    return leftAlone("", journal, "中断された保存の記録を読めません (" + errnoText(errno) + ")");
  }
  Closer jcloser{jfd};
  struct stat jst {};
  if (fs::ops().fstat(jfd, &jst) != 0)
    return leftAlone("", journal, "中断された保存の記録を読めません (" + errnoText(errno) + ")");
  if (const std::string why = untrustedJournal(jst); !why.empty())
    return Recovery{Recovery::UNTRUSTED, "", journal, "中断された保存の記録が" + why};
  std::string bytes;
  if (int err = readRest(jfd, bytes)) return leftAlone("", journal, "中断された保存の記録を読めません (" + errnoText(err) + ")");
  Parsed j;
  switch (parse(bytes, j)) {
    case ParseResult::WHOLE: break;
    case ParseResult::DAMAGED: return leftAlone("", journal, "中断された保存の記録が壊れています");
    case ParseResult::WITHOUT_SUMS:
      return leftAlone("", journal, "中断された保存の記録が古い形式で、元のファイルに戻るかどうか確かめられません");
  }
  if (stillRunning(j.writer)) return std::nullopt;
  const std::string& path = j.file.path;

  int fd = fs::ops().openat(AT_FDCWD, path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return leftAlone(path, journal, "ファイルが見つかりません");
    return leftAlone(path, journal, "ファイルを開けません (" + errnoText(errno) + ")");
  }
  Closer closer{fd};
  struct stat st {};
  if (fs::ops().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != j.file.device ||
      static_cast<uint64_t>(st.st_ino) != j.file.inode)
    return leftAlone(path, journal, "その名前のファイルは、別のファイルに置き換えられています");
  (void)fs::ops().setfl(fd, 0);
  // Under the save's lock: another Nokkura playing the same journal back takes turns.
  const LockResult locked = lockFile(fd, std::chrono::steady_clock::now() + saveLockWait);
  if (locked == LockResult::BUSY) return std::nullopt;
  if (locked == LockResult::FAILED)
    return leftAlone(path, journal, "ファイルにロックを掛けられません (" + errnoText(errno) + ")");
  struct stat still {};
  if (fs::ops().fstatat(folder.fd, name.c_str(), &still, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;  // played back meanwhile

  std::string now;
  if (int err = readAll(fd, now)) return leftAlone(path, journal, "ファイルを読めません (" + errnoText(err) + ")");
  // The save had finished: the file is exactly the new one. It stays, and so does
  // whatever another program wrote since; only the journal goes.
  if (static_cast<int64_t>(now.size()) == j.file.newSize && Checksum128::of(now.data(), now.size()) == j.file.newSum) {
    bool removed = false;
    (void)removeIn(folder.fd, name, removed);
    return std::nullopt;
  }
  // Put back, the old bytes must give exactly the old file: anything else (a file changed
  // since, another file that got the same inode, ranges that were never the file's) is
  // left as it is. Bytes past the old length need not match: they are cut off.
  if (!rebuildOld(j, now) || Checksum128::of(now.data(), now.size()) != j.file.oldSum)
    return leftAlone(path, journal, "中断された保存の後で、ファイルがほかの内容に変更されています");

  bool ok = true;
  int err = 0;
  auto note = [&](bool done) {
    if (!done && ok) err = errno;
    ok = ok && done;
  };
  for (const Parsed::Range& r : j.ranges) note(writeAt(fd, r.old.data(), r.old.size(), static_cast<off_t>(r.at)));
  note(fs::ops().ftruncate(fd, static_cast<off_t>(j.file.oldSize)) == 0);
  note(fs::ops().fsync(fd) == 0);
  if (!ok) return leftAlone(path, journal, "元に戻そうとしましたが、書き込めませんでした (" + errnoText(err) + ")");
  bool removed = false;
  if (int e = removeIn(folder.fd, name, removed); e != 0 && !removed)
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

StateFolder::StateFolder(StateFolder&& o) noexcept : fd(o.fd), path(std::move(o.path)), err(o.err), why(std::move(o.why)) {
  o.fd = -1;
}

StateFolder& StateFolder::operator=(StateFolder&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) fs::ops().close(fd);
    fd = o.fd;
    o.fd = -1;
    path = std::move(o.path);
    err = o.err;
    why = std::move(o.why);
  }
  return *this;
}

StateFolder::~StateFolder() {
  if (fd >= 0) fs::ops().close(fd);
}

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

int StateFolder::release() noexcept {
  const int taken = fd;
  fd = -1;
  return taken;
}

StateFolder openStateFolder(bool create) { return openStateFolderAt(journalFolder(), create); }

StateFolder openStateFolderAt(const std::string& path, bool create) {
  StateFolder f;
  f.path = path;
  if (f.path.empty() || f.path[0] != '/') {
    f.err = ENOENT;
    f.why = f.path.empty() ? "状態フォルダがわかりません (XDG_STATE_HOME も HOME もありません)"
                           : "状態フォルダ " + f.path + " は絶対パスではありません";
    return f;
  }
  if (create)
    if (int err = makeFolders(f.path)) {
      f.err = err;
      f.why = "状態フォルダ " + f.path + " を作れません (" + errnoText(err) + ")";
      return f;
    }
  const int fd = fs::ops().openat(AT_FDCWD, f.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    f.err = errno;
    f.why = "状態フォルダ " + f.path + " を開けません (" + errnoText(f.err) + ")";
    return f;
  }
  // The folder held open is the one checked and the one used: every name in it is
  // reached through fd, whatever happens to the path meanwhile.
  struct stat st {};
  if (fs::ops().fstat(fd, &st) != 0) {
    f.err = errno;
    f.why = "状態フォルダ " + f.path + " を調べられません (" + errnoText(f.err) + ")";
  } else if (st.st_uid != ::geteuid()) {
    f.why = "状態フォルダ " + f.path + " はあなたのものではありません (所有者 uid " + std::to_string(st.st_uid) + ")";
  } else if (st.st_mode & 022) {
    f.why = "状態フォルダ " + f.path + " はほかのユーザーも書き込めます (モード " + modeText(st.st_mode) + ")";
  } else {
    f.fd = fd;
    return f;
  }
  fs::ops().close(fd);
  return f;
}

std::string writeJournal(const JournalFile& file, const std::vector<JournalRange>& ranges, const Text& shownPath,
                         std::source_location where) {
  const StateFolder folder = openStateFolder(true);
  const std::string cannot = "中断に備える記録を " + (folder.path.empty() ? std::string("$XDG_STATE_HOME") : folder.path) +
                             " に書けないため、その場では保存できません。ファイルは元のままです";
  if (folder.path.empty()) raise(ERR_PATH_NOT_FOUND, cannot + ": " + shownPath + " (HOME がありません)", where);
  if (!folder) {
    if (folder.err) throw errnoError(folder.err, cannot, shownPath, where);
    raise(ERR_ACCESS, cannot + ": " + shownPath + " (" + folder.why + ")", where);
  }

  static std::mt19937_64 rng{std::random_device{}()};
  std::string stem;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    stem = std::to_string(::getpid()) + "-" + std::to_string(rng() % 100000000);
    fd = fs::ops().openat(folder.fd, (stem + PART).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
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
  out.str(file.oldSum);
  out.str(file.newSum);
  out.u64(ranges.size());
  for (const JournalRange& r : ranges) {
    out.u64(static_cast<uint64_t>(r.at));
    out.str(r.old, r.oldSize);
    out.str(r.now, r.nowSize);
  }
  // 0600 whatever the umask: the play-back reads no journal of any other mode.
  bool ok = fs::ops().fchmod(fd, 0600) == 0 && out.finish() && fs::ops().fsync(fd) == 0;
  int err = errno;
  if (fs::ops().close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && fs::ops().renameat2(folder.fd, part.c_str(), folder.fd, final.c_str(), 0) != 0) ok = false, err = errno;
  if (!ok) {
    fs::ops().unlinkat(folder.fd, part.c_str(), 0);
    throw errnoError(err, cannot, shownPath, where);
  }
  if (int e = syncOpenFolder(folder.fd)) {
    fs::ops().unlinkat(folder.fd, final.c_str(), 0);
    (void)syncOpenFolder(folder.fd);
    throw errnoError(e, cannot, shownPath, where);
  }
  return folder.path + "/" + final;
}

int removeJournal(const std::string& journal, bool& removed) {
  removed = false;
  const StateFolder folder = openStateFolder(false);
  if (!folder) return folder.err ? folder.err : EACCES;
  if (folder.path != folderOf(journal)) return ENOENT;  // the state folder is another one now
  return removeIn(folder.fd, baseOf(journal), removed);
}

void leaveJournal(const std::string& journal, uint64_t device, uint64_t inode) {
  kept().push_back({journal, device, inode});
}

int dropOwnJournals(uint64_t device, uint64_t inode) {
  auto& list = kept();
  int failed = 0;
  for (auto it = list.begin(); it != list.end();) {
    if (it->device == device && it->inode == inode) {
      bool removed = false;
      const int err = removeJournal(it->journal, removed);
      if (err && !failed) failed = err;
      it = removed || err == ENOENT ? list.erase(it) : std::next(it);  // one that stays is tried again
    } else {
      ++it;
    }
  }
  return failed;
}

std::vector<Recovery> recoverInterruptedSaves() {
  static std::set<std::string> reported;  // journals (and folders) this run has told of
  std::vector<Recovery> found;
  const StateFolder folder = openStateFolder(false);
  if (!folder) {
    // A folder that is there but not the user's own is told of once; one that is not
    // there (or cannot be looked at) holds nothing to play back.
    if (folder.err == 0 && reported.insert(folder.path).second)
      found.push_back({Recovery::UNTRUSTED, "", folder.path, folder.why});
    return found;
  }
  std::vector<std::string> names;
  if (fs::ops().listFolder(folder.fd, names) != 0) return found;
  std::sort(names.begin(), names.end());

  bool removedPart = false;
  std::vector<std::string> pending;  // the journals to play back
  for (const std::string& name : names) {
    if (endsWith(name, PART)) {
      // A journal not yet complete: its save had patched nothing when it ended.
      struct stat st {};
      const int64_t pid = std::strtoll(name.c_str(), nullptr, 10);
      if (fs::ops().fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid() && !mayStillWrite(pid, st.st_mtim.tv_sec))
        removedPart = fs::ops().unlinkat(folder.fd, name.c_str(), 0) == 0 || removedPart;
      continue;
    }
    if (endsWith(name, FINAL)) pending.push_back(name);
  }
  if (removedPart) (void)syncOpenFolder(folder.fd);

  // Two saves of one file may each have left a journal (the second one's old file is
  // what the first left): the later one must go first. So a journal left alone is tried
  // again once another was played back, until a pass plays back none.
  std::vector<Recovery> leftAlone;
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    std::vector<std::string> again;
    leftAlone.clear();
    for (const std::string& name : pending) {
      std::optional<Recovery> r = playBack(folder, name);
      if (!r) continue;
      if (r->kind == Recovery::TAKEN_BACK) {
        // Told of always, even after it was told of as left alone earlier in the run.
        found.push_back(std::move(*r));
        progress = true;
      } else if (r->kind == Recovery::LEFT_ALONE) {
        again.push_back(name);
        leftAlone.push_back(std::move(*r));
      } else if (reported.insert(r->journal).second) {
        found.push_back(std::move(*r));
      }
    }
    pending = std::move(again);
  }
  // A journal left alone is told of once a run.
  for (Recovery& r : leftAlone)
    if (reported.insert(r.journal).second) found.push_back(std::move(r));
  return found;
}

}  // namespace rt
