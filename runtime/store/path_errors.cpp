// runtime/store/path_errors.cpp - a failed call on a path as a run-time error: a name in a folder that is not there is 76.
#include "runtime/store/store.h"

#include <cerrno>

#include "runtime/store/fs.h"

namespace rt {

int errorFromErrno(int err, const Text& path) {
  if (err == ENOENT) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (!folder.empty() && fs::ops().fstatat(AT_FDCWD, folder.c_str(), &st, 0) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
      return ERR_PATH_NOT_FOUND;
  }
  return errorFromErrno(err);
}

RuntimeError errnoError(int err, const std::string& what, const Text& path, std::source_location where) {
  return errorAt(errorFromErrno(err, path), what + ": " + path + " (" + errnoText(err) + ")", where);
}

}  // namespace rt
