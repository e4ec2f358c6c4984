// tests/faults/short_write.cpp - a preloaded write() and pwrite() that take at most a few bytes a call.
//
// With LD_PRELOAD, every write(2) and pwrite(2) of the process passes at most
// NOKKURA_WRITE_MAX bytes (default 1000) on to the real one, as a file-size limit or a
// signal may cut a write short: a save must go on writing until every byte is down.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

size_t most() {
  static size_t n = [] {
    const char* s = std::getenv("NOKKURA_WRITE_MAX");
    long v = s ? std::strtol(s, nullptr, 10) : 0;
    return v > 0 ? static_cast<size_t>(v) : size_t{1000};
  }();
  return n;
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static auto fn = real<ssize_t (*)(int, const void*, size_t)>("write");
  return fn(fd, buf, count < most() ? count : most());
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  static auto fn = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return fn(fd, buf, count < most() ? count : most(), at);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t at) { return pwrite(fd, buf, count, at); }
