// runtime/core/stamp.h - what a file on disk is at one moment: device, inode, size, modification time.
#pragma once

#include <cstdint>

#include "runtime/core/types.h"

struct stat;

namespace rt {

// Tells whether a file is still the one a program last read or wrote. Another program
// that writes it changes its size or modification time; one that replaces it (a save
// through a new file and a rename, a second Nokkura's save included) changes its inode.
struct FileStamp {
  bool exists = false;    // false: no file (then every other field is 0)
  uint64_t device = 0;    // st_dev
  uint64_t inode = 0;     // st_ino
  int64_t size = 0;       // bytes
  int64_t mtimeSec = 0;   // modification time, seconds
  int64_t mtimeNsec = 0;  // and nanoseconds
  bool operator==(const FileStamp&) const = default;
  // Both name the same file, whatever it holds now.
  bool sameFile(const FileStamp& o) const { return exists && o.exists && device == o.device && inode == o.inode; }
};

// The stamp of what stat() said about a file.
FileStamp stampOf(const struct stat& st);

// The stamp of what a path names now, through symbolic links. A name that is a symbolic
// link leading nowhere (to a name that does not exist, or round in a loop) gives the
// link's own stamp: the name is there, but it is no file the program read. A name that
// does not exist at all, or that cannot be looked at (a folder on the way gone or not
// searchable), gives a stamp that does not exist.
FileStamp fileStamp(const Text& path);

}  // namespace rt
