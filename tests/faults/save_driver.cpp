// tests/faults/save_driver.cpp - saves the bytes of one file over another with rt::saveFile, for the fault table.
//
// save_driver PATH CONTENTS: writes the bytes of the file CONTENTS to PATH the way the
// program saves a document. Prints "saved" and exits 0, or prints "error N: detail" and
// exits 1, with a second line "committed" when the error came after the file was saved.
// Nothing is written to any descriptor before the save, so a fault injected at the first
// write meets the save itself.
// save_driver --recover: what the next open does first, playing back the journals of
// interrupted saves in place: prints "taken back PATH" or "left alone PATH: why" for
// each, and exits 0.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/store/journal.h"
#include "runtime/store/store.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--recover") {
    for (const rt::Recovery& r : rt::recoverInterruptedSaves()) {
      if (r.kind == rt::Recovery::TAKEN_BACK)
        std::printf("taken back %s\n", r.path.c_str());
      else
        std::printf("left alone %s: %s\n", r.path.c_str(), r.why.c_str());
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: save_driver PATH CONTENTS\n");
    return 2;
  }
  // As the runtime does: a file-size limit is an error of the write, not the end.
  signal(SIGXFSZ, SIG_IGN);
  std::string data;
  int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[2]);
    return 2;
  }
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      std::perror(argv[2]);
      return 2;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  try {
    rt::saveFile(argv[1], data);
  } catch (const rt::RuntimeError& e) {
    std::printf("error %d: %s\n%s", e.number, e.detail.c_str(), e.committed ? "committed\n" : "");
    return 1;
  }
  std::printf("saved\n");
  return 0;
}
