// runtime/core/files.cpp - the numbered file table over POSIX descriptors: open for input, length, read, close.
#include "runtime/core/files.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/store/fs.h"
#include "runtime/store/store.h"

namespace rt {

namespace {

[[noreturn]] void fail(int err, const std::string& what, const Text& path, std::source_location where) {
  throw errnoError(err, what, path, where);
}

// What a file that is no plain file is, in words for the error report.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "フォルダです";
  if (S_ISFIFO(mode)) return "パイプです";
  if (S_ISSOCK(mode)) return "ソケットです";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "デバイスです";
  return "通常のファイルではありません";
}

// Closes a descriptor, keeping errno as the caller's failure left it.
void closeQuietly(int fd) {
  const int saved = errno;
  rt::fs::ops().close(fd);
  errno = saved;
}

}  // namespace

int FileTable::freeFile(std::source_location where) const {
  for (int n = 1; n <= MAX; ++n)
    if (fds_[n - 1] < 0) return n;
  raise(ERR_TOO_MANY_FILES, "ファイル番号 1 から 255 がすべて使用中です", where);
}

int FileTable::fd(int n, std::source_location where) const {
  if (n < 1 || n > MAX) raise(ERR_BAD_FILE_NUMBER, "ファイル番号 " + std::to_string(n) + " は 1 から 255 の外です", where);
  if (fds_[n - 1] < 0) raise(ERR_BAD_FILE_NUMBER, "ファイル番号 " + std::to_string(n) + " は開いていません", where);
  return fds_[n - 1];
}

void FileTable::openForInput(int n, const Text& path, std::source_location where) {
  if (n < 1 || n > MAX) raise(ERR_BAD_FILE_NUMBER, "ファイル番号 " + std::to_string(n) + " は 1 から 255 の外です", where);
  if (fds_[n - 1] >= 0) raise(ERR_NO_ASSOCIATION, "ファイル番号 " + std::to_string(n) + " は既に開いています", where);
  if (path.find('\0') != Text::npos) raise(ERR_BAD_FILE_NUMBER, "ファイル名に文字コード 0 があります", where);

  // Look before opening: a device is never opened (opening one can have effects of its
  // own), and a FIFO never gets the chance to wait for a writer.
  struct stat st {};
  if (fs::ops().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) fail(errno, "開けません", path, where);
  if (!S_ISREG(st.st_mode)) raise(ERR_ACCESS, std::string(kindOf(st.st_mode)) + ": " + path, where);

  // The name may have been replaced since: O_NONBLOCK keeps even a FIFO from hanging the
  // open, and the descriptor itself is checked again before it is kept.
  int fd;
  do fd = fs::ops().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno, "開けません", path, where);
  if (fs::ops().fstat(fd, &st) != 0) {
    const int err = errno;
    closeQuietly(fd);
    fail(err, "開けません", path, where);
  }
  if (!S_ISREG(st.st_mode)) {
    closeQuietly(fd);
    raise(ERR_ACCESS, std::string(kindOf(st.st_mode)) + ": " + path, where);
  }
  const int flags = fs::ops().getfl(fd);
  if (flags < 0 || fs::ops().setfl(fd, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    closeQuietly(fd);
    fail(err, "開けません", path, where);
  }
  fds_[n - 1] = fd;
}

int64_t FileTable::length(int n, std::source_location where) const { return stamp(n, where).size; }

FileStamp FileTable::stamp(int n, std::source_location where) const {
  struct stat st {};
  if (fs::ops().fstat(fd(n, where), &st) != 0) {
    const int err = errno;
    raise(errorFromErrno(err), "ファイル番号 " + std::to_string(n) + " を調べられません (" + errnoText(err) + ")", where);
  }
  return stampOf(st);
}

Bytes FileTable::read(int n, int64_t count, std::source_location where) {
  const int f = fd(n, where);
  // Any failure below releases the number before it is reported, so a failed read
  // never leaves a descriptor behind.
  auto failRead = [&](int number, const std::string& detail) {
    close(n, where);
    raise(number, "ファイル番号 " + std::to_string(n) + ": " + detail, where);
  };
  if (count < 0) failRead(ERR_PAST_END, "読む長さ " + std::to_string(count) + " は負です");
  Bytes data;
  // The bytes' room: the open's one large allocation, error 7 here with the count in
  // words and the number released (the runtime would report a bare 7).
  try {
    data.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    failRead(ERR_OUT_OF_MEMORY, std::to_string(count) + " バイトを置くメモリがありません");
  } catch (const std::length_error&) {
    failRead(ERR_OUT_OF_MEMORY, std::to_string(count) + " バイトを置くメモリがありません");
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = fs::ops().read(f, data.data() + done, data.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      failRead(errorFromErrno(err), "読み込めません (" + errnoText(err) + ")");
    } else if (got == 0) {  // the end came early: the file is shorter than its announced length
      failRead(ERR_PAST_END,
               std::to_string(count) + " バイトのうち " + std::to_string(done) + " バイトで終わりました");
    } else {
      done += static_cast<size_t>(got);
    }
  }
  return data;
}

void FileTable::close(int n, std::source_location where) {
  const int f = fd(n, where);
  fds_[n - 1] = -1;  // released whatever close says: on Linux the descriptor is gone either way
  // An input file has nothing to lose on close, so its result is not an error.
  fs::ops().close(f);
}

void FileTable::closeAll() {
  for (int& f : fds_) {
    if (f >= 0) fs::ops().close(f);
    f = -1;
  }
}

}  // namespace rt
