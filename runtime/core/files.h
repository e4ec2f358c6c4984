// runtime/core/files.h - numbered files 1 to 255, as the program opens, reads and closes them.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/store/store.h"
#include "runtime/core/types.h"

namespace rt {

// The table of open file numbers. Every failure is a run-time error raised as from the
// caller's program line; a file number is released on every path, even a failed read.
class FileTable {
 public:
  static constexpr int MAX = 255;
  FileTable() { fds_.fill(-1); }
  ~FileTable() { closeAll(); }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The lowest file number not in use (error 67 when all are).
  int freeFile(std::source_location where = std::source_location::current()) const;
  // Opens an existing plain file for binary reading, read access only, under number n.
  // A folder, a FIFO or a device is refused (error 75) instead of hanging or reading forever.
  void openForInput(int n, const Text& path,
                    std::source_location where = std::source_location::current());
  // What open file n is now: the file opened, however its name has been used since.
  FileStamp stamp(int n, std::source_location where = std::source_location::current()) const;
  // Reads exactly count bytes from the current position; fewer is error 62.
  Bytes read(int n, int64_t count, std::source_location where = std::source_location::current());
  void close(int n, std::source_location where = std::source_location::current());
  void closeAll();
  bool isOpen(int n) const { return n >= 1 && n <= MAX && fds_[n - 1] >= 0; }

  // The test seam: what only the tests ask of the table.
  class TestSeam {
   public:
    explicit TestSeam(const FileTable& t) : t_(t) {}
    // The length of open file n in bytes.
    int64_t length(int n, std::source_location where = std::source_location::current()) const {
      return t_.length(n, where);
    }

   private:
    const FileTable& t_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 private:
  int64_t length(int n, std::source_location where) const;
  int fd(int n, std::source_location where) const;
  std::array<int, MAX> fds_;
};

}  // namespace rt
