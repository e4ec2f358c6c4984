// runtime/store/writer.cpp - process identities from /proc: the boot id, when a process started.
#include "runtime/store/writer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "runtime/store/posix.h"

namespace rt {

namespace {

// A small file of /proc, whole; "" when it cannot be read.
std::string procFile(const std::string& path) {
  std::string s;
  return readFile(AT_FDCWD, path, 0, s) == 0 ? s : std::string();
}

std::string bootId() {
  const std::string s = procFile("/proc/sys/kernel/random/boot_id");
  return s.substr(0, s.find('\n'));
}

// When process pid started, in clock ticks after the boot: field 22 of /proc/PID/stat,
// counted after the name in parentheses (which may hold spaces and parentheses). 0 when
// it cannot be read.
uint64_t startOf(int64_t pid) {
  const std::string s = procFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(s.substr(close + 1));
  std::string f;
  for (int field = 3; field <= 22 && fields >> f; ++field)
    if (field == 22) return std::strtoull(f.c_str(), nullptr, 10);
  return 0;
}

// When this boot began, in seconds since the epoch (the btime line of /proc/stat); 0
// when it cannot be read.
int64_t bootTime() {
  std::istringstream in(procFile("/proc/stat"));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "btime ") == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Whether a process of that id exists (one of another user's counts).
bool exists(int64_t pid) {
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

const Writer& thisWriter() {
  static Writer self;
  if (self.pid != ::getpid()) self = Writer{::getpid(), startOf(::getpid()), bootId()};  // a forked child is another
  return self;
}

bool stillRunning(const Writer& w) {
  const Writer& self = thisWriter();
  if (!w.boot.empty() && !self.boot.empty() && w.boot != self.boot) return false;
  if (!exists(w.pid)) return false;
  const uint64_t started = startOf(w.pid);
  return w.started == 0 || started == 0 || started == w.started;
}

bool mayStillWrite(int64_t pid, int64_t mtimeSec) {
  if (!exists(pid)) return false;
  const uint64_t started = startOf(pid);
  const int64_t boot = bootTime();
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (started == 0 || boot == 0 || ticks <= 0) return true;
  // The boot time is whole seconds and the start is rounded to ticks: two seconds of slack.
  const int64_t startedAt = boot + static_cast<int64_t>(started / static_cast<uint64_t>(ticks));
  return startedAt <= mtimeSec + 2;
}

}  // namespace rt
