// runtime/core/emergency.cpp - the emergency copy made ready while the program runs, written with async-signal-safe calls, and read back at the start.
#include "runtime/core/emergency.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

#include "runtime/core/errors.h"

namespace rt {

namespace {

constexpr char MAGIC[] = "nokkura-emergency-copy 1\n";
constexpr char COPY_SUFFIX[] = ".copy";
constexpr char RECORD_SUFFIX[] = ".record";
constexpr size_t MAX_RECORD = 64 * 1024;  // a record is a few lines: a bigger file is none of ours
constexpr size_t MAX_BASE = 150;          // bytes of the original's name kept in the copy's name

// ---- async-signal-safe pieces: plain loops and system calls only ----

// A fixed buffer that the writing fills, on the stack of whoever writes.
struct Line {
  char text[256];
  size_t n = 0;
  void put(const char* s) {
    while (*s && n < sizeof text) text[n++] = *s++;
  }
  void put(uint64_t v) {
    char digits[24];
    int k = 0;
    do digits[k++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v);
    while (k && n < sizeof text) text[n++] = digits[--k];
  }
  void hex(uint64_t v) {
    for (int shift = 60; shift >= 0 && n < sizeof text; shift -= 4) text[n++] = "0123456789abcdef"[(v >> shift) & 15];
  }
};

bool writeWhole(int fd, const char* p, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// ---- the names ----

// The original's last name part, cut on a character's edge to MAX_BASE bytes.
std::string baseName(const Text& path) {
  std::string base = path.substr(path.find_last_of('/') == Text::npos ? 0 : path.find_last_of('/') + 1);
  if (base.size() > MAX_BASE) {
    size_t cut = MAX_BASE;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return base.empty() ? std::string("document") : base;
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string sized(const std::string& s) { return std::to_string(s.size()) + " " + s; }

}  // namespace

uint64_t fnv1a(const char* bytes, size_t size, uint64_t h) noexcept {
  for (size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 0x100000001b3ULL;
  }
  return h;
}

int openOwnStateFolder(const std::string& folder, std::string* why) {
  StateFolder f = openStateFolderAt(folder, true);
  if (!f) {
    if (why) *why = f.why;
    return -1;
  }
  return f.release();
}

EmergencyCopy::~EmergencyCopy() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool EmergencyCopy::prepare(const std::string& folder, std::string* why) {
  const int fd = openOwnStateFolder(folder, why);
  if (fd < 0) return false;
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = fd;
  // The run's start and its process: no other run names a copy alike.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char started[32];
  std::strftime(started, sizeof started, "%Y%m%d-%H%M%S", &local);
  pid_ = ::getpid();
  runName_ = std::string(started) + "-" + std::to_string(pid_);
  if (doc_.data) publish();
  armed_.store(true);
  return true;
}

void EmergencyCopy::keep(const DocumentView& doc) {
  doc_ = doc;
  publish();
}

void EmergencyCopy::refresh() noexcept {
  if (!doc_.name || (current_.load() >= 0 && *doc_.name == keptName_ && *doc_.stamp == keptStamp_)) return;
  try {
    publish();
  } catch (...) {
    // No memory for the new record: the one in place stays, naming the document as before.
  }
}

void EmergencyCopy::publish() {
  if (!doc_.name || !doc_.stamp) return;
  const int spare = current_.load() == 0 ? 1 : 0;
  Prepared& p = prepared_[spare];
  const std::string stem = runName_ + "-" + baseName(*doc_.name);
  p.copy = stem + COPY_SUFFIX;
  p.record = stem + RECORD_SUFFIX;
  const FileStamp& s = *doc_.stamp;
  p.head = std::string(MAGIC) + "path " + sized(*doc_.name) + "\nstamp " + (s.exists ? "1 " : "0 ") +
           std::to_string(s.device) + " " + std::to_string(s.inode) + " " + std::to_string(s.size) + " " +
           std::to_string(s.mtimeSec) + " " + std::to_string(s.mtimeNsec) + "\ncopy " + sized(p.copy) + "\n";
  keptName_ = *doc_.name;
  keptStamp_ = s;
  current_.store(spare);
}

EmergencyCopy::Result EmergencyCopy::write(EndCause cause, int signal) noexcept {
  // A child that a library forked and that ends with exit() is not the program.
  if (::getpid() != pid_) return Result::NOT_NEEDED;
  // One writer at a time, and a second end waits for the first to finish: two ends can
  // come at once on two threads (Qt's Wayland plugin tells of the lost connection on its
  // main thread and on its frame-event thread, and each then calls _exit), and the one
  // that found the copy taken would otherwise end the process with the copy half
  // written. The writer's own thread coming again (a signal or a fault during the
  // writing) cannot wait for itself: it writes nothing.
  const pid_t self = ::gettid();
  pid_t none = 0;
  while (!writer_.compare_exchange_strong(none, self)) {
    if (none == self) return Result::NOT_NEEDED;
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
    none = 0;
  }
  const Result result = armed_.exchange(false) ? writeArmed(cause, signal) : Result::NOT_NEEDED;
  writer_.store(0);
  return result;
}

EmergencyCopy::Result EmergencyCopy::writeArmed(EndCause cause, int signal) noexcept {
  const int slot = current_.load();
  if (slot < 0 || folderFd_ < 0 || !doc_.data || !doc_.saved) return Result::NOT_NEEDED;
  const std::string_view data = doc_.data->view();
  if (sameBytes(data, doc_.saved->view())) return Result::NOT_NEEDED;
  const Prepared& p = prepared_[slot];
  const int savedErrno = errno;

  // The copy first, whole and synced: a record is there only beside a complete copy.
  const int fd = ::openat(folderFd_, p.copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    errno = savedErrno;
    return Result::FAILED;
  }
  bool ok = ::fchmod(fd, 0600) == 0 && writeWhole(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  int rfd = -1;
  if (ok) {
    Line tail;
    tail.put("bytes ");
    tail.put(data.size());
    tail.put(" ");
    tail.hex(fnv1a(data.data(), data.size()));
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tail.put("\nwritten ");
    tail.put(static_cast<uint64_t>(now.tv_sec));
    tail.put("\ncause ");
    tail.put(static_cast<uint64_t>(cause));
    tail.put(" ");
    tail.put(static_cast<uint64_t>(signal));
    tail.put("\n");
    Line end;
    end.put("end ");
    end.hex(fnv1a(tail.text, tail.n, fnv1a(p.head.data(), p.head.size())));
    end.put("\n");
    rfd = ::openat(folderFd_, p.record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = rfd >= 0 && ::fchmod(rfd, 0600) == 0 && writeWhole(rfd, p.head.data(), p.head.size()) &&
         writeWhole(rfd, tail.text, tail.n) && writeWhole(rfd, end.text, end.n) && ::fsync(rfd) == 0;
    if (rfd >= 0) ok = ::close(rfd) == 0 && ok;
  }
  // The names in the folder on disk too. A folder that cannot be synced (EINVAL) has its
  // names where they are.
  ok = ok && (::fsync(folderFd_) == 0 || errno == EINVAL);
  if (!ok) {
    // Nothing half-written stays: not the copy without its record, not a torn record.
    if (rfd >= 0) ::unlinkat(folderFd_, p.record.c_str(), 0);
    ::unlinkat(folderFd_, p.copy.c_str(), 0);
    ::fsync(folderFd_);
  }
  errno = savedErrno;
  return ok ? Result::WRITTEN : Result::FAILED;
}

EmergencyCopy& emergencyCopy() {
  static EmergencyCopy copy;
  return copy;
}

// ---- the deadly signals ----

namespace {

constexpr std::array<int, 4> ASYNC_SIGNALS{SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr std::array<int, 5> FAULT_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void onDeadlySignal(int sig) {
  emergencyCopy().write(EndCause::SIGNAL, sig);
  // The handler was reset to the default on entry (SA_RESETHAND): the signal now has its
  // own effect, and the program's status is the signal's. A fault that returns here
  // would only fault again, with the same end.
  ::raise(sig);
}

}  // namespace

void catchDeadlySignals() {
  // Made once and kept: a handler may run on it until the very end.
  static char* altStack = [] {
    const size_t size = std::max<size_t>(SIGSTKSZ, 64 * 1024);
    char* stack = new char[size];
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = size;
    ::sigaltstack(&ss, nullptr);
    return stack;
  }();
  (void)altStack;

  struct sigaction pipeIgnored{};
  pipeIgnored.sa_handler = SIG_IGN;
  sigemptyset(&pipeIgnored.sa_mask);
  ::sigaction(SIGPIPE, &pipeIgnored, nullptr);

  struct sigaction sa{};
  sa.sa_handler = onDeadlySignal;
  // While one copy is written, the other asynchronous signals wait: they would end it half
  // way. A fault inside the handler is not held (SA_NODEFER): its default action ends the
  // program at once.
  sigemptyset(&sa.sa_mask);
  for (int s : ASYNC_SIGNALS) sigaddset(&sa.sa_mask, s);
  auto install = [&](int s, int flags) {
    struct sigaction old{};
    if (::sigaction(s, nullptr, &old) != 0) return;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;  // ignored from the start: so it stays
    sa.sa_flags = flags;
    ::sigaction(s, &sa, nullptr);
  };
  for (int s : ASYNC_SIGNALS) install(s, SA_RESETHAND | SA_RESTART);
  for (int s : FAULT_SIGNALS) install(s, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
}

// ---- what the next start finds ----

namespace {

// Reads the fields of one record, in their order; false at the first thing out of place.
struct Reader {
  std::string_view rest;
  bool word(std::string_view w) {
    if (rest.substr(0, w.size()) != w || rest.size() == w.size() || rest[w.size()] != ' ') return false;
    rest.remove_prefix(w.size() + 1);
    return true;
  }
  bool number(uint64_t& v, char after = ' ') {
    size_t i = 0;
    v = 0;
    while (i < rest.size() && i < 20 && rest[i] >= '0' && rest[i] <= '9') v = v * 10 + static_cast<uint64_t>(rest[i++] - '0');
    if (i == 0 || i >= rest.size() || rest[i] != after) return false;
    rest.remove_prefix(i + 1);
    return true;
  }
  bool hex(uint64_t& v) {
    if (rest.size() < 17 || rest[16] != '\n') return false;
    v = 0;
    for (int i = 0; i < 16; ++i) {
      const char c = rest[static_cast<size_t>(i)];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    rest.remove_prefix(17);
    return true;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    if (!number(n) || n >= rest.size() || rest[n] != '\n') return false;
    s.assign(rest.substr(0, n));
    rest.remove_prefix(n + 1);
    return true;
  }
};

// Reads the whole of a file that is the user's own, opened by name in the folder: false
// with why in words where it is not (a link, not a plain file, another's, open to others'
// writes, larger than max, unreadable).
bool readOwn(int folderFd, const std::string& name, size_t max, std::string& bytes, std::string& why, struct stat& st) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = name + " を開けません (" + errnoText(errno) + ")";
    return false;
  }
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) why = name + " を調べられません (" + errnoText(errno) + ")";
  if (ok && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0))
    ok = false, why = name + " は、このユーザーだけが書けるふつうのファイルではありません";
  if (ok && static_cast<uint64_t>(st.st_size) > max) ok = false, why = name + " が大きすぎます";
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != bytes.size()) ok = false, why = name + " を読めません";
  }
  ::close(fd);
  return ok;
}

std::string causeWords(EndCause cause, int sig) {
  switch (cause) {
    case EndCause::DESKTOP_LOST: return "デスクトップ (X サーバーまたは Wayland) との接続が切れたため";
    case EndCause::SIGNAL: {
      const char* name = ::sigabbrev_np(sig);
      return "シグナル " + (name ? "SIG" + std::string(name) : std::to_string(sig)) + " を受け取ったため";
    }
    case EndCause::FAILURE: return "内部エラーのため";
    case EndCause::SESSION_END: return "ログアウトまたはシャットダウンで終了させられたため";
    case EndCause::EXIT: break;
  }
  return "予期しない理由で終了させられたため";
}

EmergencyRecord readRecord(int folderFd, const std::string& folder, const std::string& name) {
  EmergencyRecord r;
  r.record = folder + "/" + name;
  auto damaged = [&](const std::string& why) {
    r.damaged = true;
    r.why = why;
    return r;
  };
  std::string text;
  struct stat st{};
  if (!readOwn(folderFd, name, MAX_RECORD, text, r.why, st)) return damaged(r.why);
  Reader in{text};
  uint64_t exists = 0, dev = 0, ino = 0, size = 0, sec = 0, nsec = 0, bytes = 0, sum = 0, written = 0, cause = 0,
           sig = 0, end = 0;
  std::string copy;
  const bool whole = in.rest.substr(0, sizeof MAGIC - 1) == MAGIC && (in.rest.remove_prefix(sizeof MAGIC - 1), true) &&
                     in.word("path") && in.text(r.original) && in.word("stamp") && in.number(exists) &&
                     in.number(dev) && in.number(ino) && in.number(size) && in.number(sec) &&
                     in.number(nsec, '\n') && in.word("copy") && in.text(copy) && in.word("bytes") &&
                     in.number(bytes) && in.hex(sum) && in.word("written") && in.number(written, '\n') &&
                     in.word("cause") && in.number(cause) && in.number(sig, '\n');
  const size_t checked = text.size() - in.rest.size();
  if (!whole || !in.word("end") || !in.hex(end) || !in.rest.empty() || end != fnv1a(text.data(), checked) ||
      exists > 1 || cause < 1 || cause > 5 || copy.find('/') != std::string::npos || !endsWith(copy, COPY_SUFFIX))
    return damaged("記録が途中で切れているか、壊れています");
  r.stamp = FileStamp{exists == 1, dev, ino, static_cast<int64_t>(size), static_cast<int64_t>(sec),
                      static_cast<int64_t>(nsec)};
  r.copy = folder + "/" + copy;
  r.size = static_cast<int64_t>(bytes);
  r.written = static_cast<int64_t>(written);
  r.cause = static_cast<EndCause>(cause);
  r.signal = static_cast<int>(sig);
  r.causeWords = causeWords(r.cause, r.signal);
  const std::time_t t = static_cast<std::time_t>(written);
  std::tm local{};
  ::localtime_r(&t, &local);
  char when[64];
  std::strftime(when, sizeof when, "%Y年%-m月%-d日 %-H時%M分", &local);
  r.when = when;
  std::string contents;
  if (!readOwn(folderFd, copy, bytes, contents, r.why, st)) return damaged("控えのファイル " + r.why);
  if (contents.size() != bytes || fnv1a(contents.data(), contents.size()) != sum)
    return damaged("控えのファイル " + r.copy + " の内容が記録と合いません");
  r.originalChanged = fileStamp(r.original) != r.stamp;
  return r;
}

}  // namespace

std::vector<EmergencyRecord> findEmergencyCopies(const std::string& folder) {
  std::vector<EmergencyRecord> found;
  if (folder.empty()) return found;
  // A folder that is not the user's own is not looked into: nothing in it is trusted.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return found;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return found;
  }
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(fd))) {
    while (const dirent* e = ::readdir(d))
      if (endsWith(e->d_name, RECORD_SUFFIX)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());  // the names begin with the run's start: oldest first
  for (const std::string& name : names) found.push_back(readRecord(fd, folder, name));
  ::close(fd);
  return found;
}

}  // namespace rt
