// runtime/store/posix.h - careful POSIX calls that the save and its journal share: whole writes, folder syncs, names.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace rt {

// Writes size bytes at offset at; false with errno on any shortfall. A write may take
// fewer bytes than asked (a file-size limit, a signal): go on from there; the next write
// then reports why it stopped.
bool writeAt(int fd, const char* bytes, size_t size, off_t at);

// Writes size bytes at the descriptor's position, the same way.
bool writeAll(int fd, const char* bytes, size_t size);

// Reads up to size bytes at offset at, going on after a short read: the bytes read
// (fewer only at the file's end), or -1 with errno.
ssize_t readAt(int fd, char* bytes, size_t size, off_t at);

// Closes the descriptor it names when it goes, unless that is -1 by then (a descriptor
// handed on sets it so).
struct Closer {
  int& fd;
  ~Closer();
};

// Syncs a folder, so that the names made, renamed or removed in it are on disk: 0, or
// errno. A file system that cannot sync folders (EINVAL) counts as synced; so does a
// folder that cannot even be opened for it (one the user may not read) where
// unopenedIsSynced, as nothing more can be done there.
int syncFolder(const std::string& folder, bool unopenedIsSynced = false);

// Syncs the folder open as dir, the same way: 0, or errno.
int syncOpenFolder(int dir);

// The whole of a file (path relative to the folder open as dir, or AT_FDCWD), opened
// read-only with the extra open flags (O_NOFOLLOW, say): 0, or errno. Never waits for a
// FIFO's writer.
int readFile(int dir, const std::string& path, int flags, std::string& out);

// What is left to read of the open file: 0, or errno.
int readRest(int fd, std::string& out);

// The folder part and the last part of a path ("." and the path itself without a slash).
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);

}  // namespace rt
