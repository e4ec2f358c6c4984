// runtime/store/fs.h - the one table of file-system operations that the save engine and the numbered files go through.
//
// Every call of the engine (runtime/store) and of the numbered files (runtime/core/files.cpp)
// that reaches the file system goes through fs::ops(), whose default is the C library's.
// A test puts a table of its own in its place (fs::Replace) to record every call or fail
// any one of them; a check of the build (tests/store/direct_calls.sh) fails when any other
// file of the engine calls the C library's file functions itself. Each operation returns
// as the C library's does: -1 (or nullptr) with errno on failure.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace rt::fs {

struct Ops {
  // names: a path is relative to the folder open as dir, or to the working folder for AT_FDCWD
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);  // stat, lstat (AT_SYMLINK_NOFOLLOW)
  int (*fstat)(int fd, struct stat* st);
  ssize_t (*readlink)(const char* path, char* buf, size_t size);
  int (*mkdirat)(int dir, const char* path, mode_t mode);
  int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);  // 0, RENAME_NOREPLACE
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  int (*unlinkat)(int dir, const char* path, int flags);
  // the names in the folder open as dir (not "." and ".."): 0, or errno
  int (*listFolder)(int dir, std::vector<std::string>& names);
  // contents
  ssize_t (*read)(int fd, void* buf, size_t size);
  ssize_t (*pread)(int fd, void* buf, size_t size, off_t at);
  ssize_t (*write)(int fd, const void* buf, size_t size);
  ssize_t (*pwrite)(int fd, const void* buf, size_t size, off_t at);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  // attributes of an open file
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*getfl)(int fd);             // fcntl F_GETFL
  int (*setfl)(int fd, int flags);  // fcntl F_SETFL
  // locks: fcntl with F_OFD_SETLK or F_OFD_GETLK on a struct flock, and flock()
  int (*lock)(int fd, int cmd, struct flock* lk);
  int (*flock)(int fd, int how);
};

// The C library's operations.
const Ops& libc();

// The table in use: the C library's unless a test has put another in its place.
const Ops& ops();

// While it lives, `table` is the one in use (a test's recorder or fault injector).
class Replace {
 public:
  explicit Replace(const Ops& table);
  ~Replace();
  Replace(const Replace&) = delete;
  Replace& operator=(const Replace&) = delete;

 private:
  const Ops* before_;
};

}  // namespace rt::fs
