// runtime/store/writer.h - who wrote a file left behind: this process's identity, and whether such a writer still runs.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

// A process as a file it leaves behind remembers it. A process id alone names another
// process once the id is used again, and after every boot: its start and the boot go with it.
struct Writer {
  int64_t pid = 0;       // its process id
  uint64_t started = 0;  // when it started, in clock ticks after the boot (0: not known)
  std::string boot;      // the boot it ran in (/proc/sys/kernel/random/boot_id; "" not known)
};

// This process.
const Writer& thisWriter();

// Whether that writer may still run: false once the machine has booted again, once no
// process has its id, or once the process with its id started at another moment. Where
// it cannot be told (no /proc), a process with its id counts as running.
bool stillRunning(const Writer& w);

// Whether process pid may still be writing a file last modified at mtimeSec (seconds
// since the epoch): a process of that id runs and started no later than that moment,
// give or take the clock's rounding. An id held by a process that started since, in this
// boot or after a reboot, belongs to another process. Where it cannot be told, a process
// with that id counts as the writer.
bool mayStillWrite(int64_t pid, int64_t mtimeSec);

}  // namespace rt
