// runtime/store/fs.cpp - the file-system table's default: the C library's calls, and the one table in use.
//
// The only file of the engine that calls the C library's file functions.
#include "runtime/store/fs.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace rt::fs {

namespace {

int listFolder(int dir, std::vector<std::string>& names) {
  const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // fdopendir takes its descriptor over
  if (own < 0) return errno;
  DIR* d = ::fdopendir(own);
  if (!d) {
    const int err = errno;
    ::close(own);
    return err;
  }
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  ::closedir(d);
  return err;
}

constexpr Ops LIBC = {
    [](int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); },
    ::close,
    ::fstatat,
    ::fstat,
    ::readlink,
    ::mkdirat,
    ::renameat2,
    ::linkat,
    ::unlinkat,
    listFolder,
    ::read,
    ::pread,
    ::write,
    ::pwrite,
    ::ftruncate,
    ::fsync,
    ::fdatasync,
    ::fchmod,
    ::fchown,
    [](int fd) { return ::fcntl(fd, F_GETFL); },
    [](int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); },
    [](int fd, int cmd, struct flock* lk) { return ::fcntl(fd, cmd, lk); },
    ::flock,
};

const Ops* current = &LIBC;

}  // namespace

const Ops& libc() { return LIBC; }

const Ops& ops() { return *current; }

Replace::Replace(const Ops& table) : before_(current) { current = &table; }

Replace::~Replace() { current = before_; }

}  // namespace rt::fs
