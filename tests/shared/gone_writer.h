// tests/shared/gone_writer.h - a journal left by a process that has ended, as a save in place killed part-way leaves it.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <source_location>
#include <vector>

#include "runtime/store/checksum.h"
#include "runtime/store/journal.h"

namespace test {

// The file at path as a save in place from the bytes old to the bytes now records it
// before it starts; without identity where there is no file.
inline rt::JournalFile journalFileOf(const std::string& path, const std::string& old, const std::string& now) {
  rt::JournalFile f;
  f.path = path;
  f.oldSize = static_cast<int64_t>(old.size());
  f.newSize = static_cast<int64_t>(now.size());
  f.oldSum = rt::Checksum128::of(old.data(), old.size());
  f.newSum = rt::Checksum128::of(now.data(), now.size());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return f;
  f.device = static_cast<uint64_t>(st.st_dev);
  f.inode = static_cast<uint64_t>(st.st_ino);
  f.mtimeSec = st.st_mtim.tv_sec;
  f.mtimeNsec = st.st_mtim.tv_nsec;
  return f;
}

// Writes the journal of a save in place of file in a child process that then ends at
// once, so that its writer is gone. True when the journal was written.
inline bool writeJournalAndEnd(const rt::JournalFile& file, const std::vector<rt::JournalRange>& ranges) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    try {
      rt::writeJournal(file, ranges, file.path, std::source_location::current());
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace test
