// runtime/store/stamp.cpp - the stamp of a file: from stat(), or from a path now.
#include "runtime/store/store.h"

#include "runtime/store/fs.h"

#include <cerrno>

namespace rt {

FileStamp stampOf(const struct stat& st) {
  return FileStamp{true,
                   static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec),
                   static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

FileStamp fileStamp(const Text& path) {
  struct stat st {};
  if (fs::ops().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0) return stampOf(st);
  if ((errno == ENOENT || errno == ELOOP) && fs::ops().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return stampOf(st);
  return {};
}

}  // namespace rt
