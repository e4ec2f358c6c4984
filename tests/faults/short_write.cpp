// tests/faults/short_write.cpp - a preloaded write() that takes at most a few bytes a call.
//
// With LD_PRELOAD, every write(2) of the process passes at most NOKKURA_WRITE_MAX bytes
// (default 1000) on to the real one, as a file-size limit or a signal may cut a write
// short: a save must go on writing until every byte is down.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  static size_t most = [] {
    const char* s = std::getenv("NOKKURA_WRITE_MAX");
    long n = s ? std::strtol(s, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t{1000};
  }();
  return real(fd, buf, count < most ? count : most);
}
