// runtime/store/posix.cpp - whole writes that go on after a short one, and folder syncs.
#include "runtime/store/posix.h"

#include "runtime/store/fs.h"


#include <cerrno>

namespace rt {

namespace {

// Calls write(bytes, size, done) until size bytes are down; false with errno on any
// shortfall (no progress at all counts as a full device).
template <typename Write>
bool writeWhole(size_t size, Write write) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writeAt(int fd, const char* bytes, size_t size, off_t at) {
  return writeWhole(size, [&](size_t done) {
    return fs::ops().pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
  });
}

bool writeAll(int fd, const char* bytes, size_t size) {
  return writeWhole(size, [&](size_t done) { return fs::ops().write(fd, bytes + done, size - done); });
}

ssize_t readAt(int fd, char* bytes, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = fs::ops().pread(fd, bytes + done, size - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

Closer::~Closer() {
  if (fd >= 0) fs::ops().close(fd);
}

int syncFolder(const std::string& folder, bool unopenedIsSynced) {
  const int dfd = fs::ops().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return unopenedIsSynced ? 0 : errno;
  const int err = syncOpenFolder(dfd);
  fs::ops().close(dfd);
  return err;
}

int syncOpenFolder(int dir) {
  const int rc = fs::ops().fsync(dir);
  return rc == 0 || errno == EINVAL ? 0 : errno;
}

int readFile(int dir, const std::string& path, int flags, std::string& out) {
  int fd = fs::ops().openat(dir, path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags, 0);
  if (fd < 0) return errno;
  Closer closer{fd};
  return readRest(fd, out);
}

int readRest(int fd, std::string& out) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = fs::ops().read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace rt
