// runtime/core/save.cpp - the save: a new file beside the old one, checked and synced, then one rename.
#include "runtime/core/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/files.h"

namespace rt {

namespace {

[[noreturn]] void fail(int err, const std::string& what, const Text& path, std::source_location where) {
  raise(errorFromErrno(err), what + ": " + path + " (" + std::strerror(err) + ")", where);
}

// Writes all of data at the descriptor's position; false with errno on any shortfall.
bool writeAll(int fd, const Bytes& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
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

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder cannot take a new file, but the file itself may be written: the bytes go in
// place, over the old ones (no truncation first), then the length is set and synced.
void saveInPlace(const std::string& target, const Bytes& data, std::source_location where) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail(errno, "書き込めません", target, where);
  bool ok = writeAll(fd, data) && ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) fail(err, "保存できませんでした", target, where);
}

}  // namespace

void saveFile(const Text& path, const Bytes& data, std::source_location where) {
  // Through a symbolic link to its target, so the link stays a link.
  std::string target = path;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) target = resolved;
    if (!S_ISREG(st.st_mode)) fail(EACCES, "普通のファイルではありません", path, where);
    // A file the user may not write is not replaced, even where the folder would allow it.
    if (::access(target.c_str(), W_OK) != 0) fail(errno, "書き込みが許可されていません", path, where);
  } else if (errno != ENOENT) {
    fail(errno, "保存できません", path, where);
  }

  const std::string folder = folderOf(target);
  std::string base = target.substr(target.find_last_of('/') + 1);
  std::string tmp = folder + "/." + base + ".nokkura-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    int err = errno;
    if (exists && (err == EACCES || err == EPERM || err == EROFS)) return saveInPlace(target, data, where);
    fail(err, "保存できません", path, where);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  // The old file's permission bits (a new file: what the umask allows) and, where
  // permitted, its owner and group.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 0777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0;
  if (ok && exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
    (void)::fchown(fd, st.st_uid, st.st_gid);  // best effort: only root may give a file away
  ok = ok && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(tmp.c_str());
    fail(err, "保存できませんでした", path, where);
  }
  // The rename is on disk only once the folder is synced.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    int rc = ::fsync(dfd);
    err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL) fail(err, "フォルダを同期できませんでした", folder, where);
  }
}

}  // namespace rt
