// tests/core/emergency_test.cpp - the emergency copy: written by a child process that a deadly signal ends, checked as the next start reads it, under faults, and its records damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/core/emergency.h"
#include "runtime/store/store.h"
#include "tests/shared/file_bytes.h"

namespace {

namespace fs = std::filesystem;

using test::readAll;

using test::writeAll;

// How a child process ended: the signal that ended it, or 1000 + its exit status.
int endOf(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status); }

// With SIGUSR1 ignored: the copy's write must fail (exit 9 if it did not); else SIGUSR1,
// whose handler writes the copy.
void failedOrRaise() {
  struct sigaction sa{};
  ::sigaction(SIGUSR1, nullptr, &sa);
  if (sa.sa_handler == SIG_IGN) {
    if (rt::emergencyCopy().write(rt::EndCause::SIGNAL, SIGUSR1) != rt::EmergencyCopy::Result::FAILED) ::_exit(9);
    return;
  }
  ::raise(SIGUSR1);
}

class Emergency : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("nokkura-emergency-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    folder = root / "state" / "nokkura";
    original = (root / "data.bin").string();
    writeAll(original, saved.bytes());
    stamp = rt::fileStamp(original);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }

  // In a child: the copy made ready for the document (edited unless told otherwise), the
  // deadly signals caught, then `then` (which raises a signal, or ends the child). How
  // the child ended.
  int inChild(const std::function<void()>& then, bool edited = true, const std::function<void()>& before = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (before) before();
      std::string why;
      if (!rt::emergencyCopy().prepare(folder.string(), &why)) ::_exit(3);
      data = saved;
      if (edited) data[5] = 'X';
      rt::emergencyCopy().keep({&data, &saved, &original, &stamp});
      rt::catchDeadlySignals();
      then();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return endOf(status);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> n;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  std::string edited() const {
    std::string e = saved.bytes();
    e[5] = 'X';
    return e;
  }

  fs::path root, folder;
  rt::Text original;
  rt::SharedBytes saved{std::string("0123456789abcdef\n\0\xff tail", 24)};
  rt::SharedBytes data;
  rt::FileStamp stamp;
};

// Every deadly signal of the table: the copy holds the edited bytes, the record names the
// original with its stamp, and the program ends with the signal's own status.
TEST_F(Emergency, EachDeadlySignalWritesTheCopyThenEndsAsTheSignal) {
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all(folder);
    struct rlimit noCore{0, 0};
    EXPECT_EQ(inChild([&] { ::raise(sig); }, true, [&] { ::setrlimit(RLIMIT_CORE, &noCore); }), sig);
    const auto found = rt::findEmergencyCopies(folder.string());
    ASSERT_EQ(found.size(), 1u);
    const rt::EmergencyRecord& r = found[0];
    EXPECT_FALSE(r.damaged) << r.why;
    EXPECT_EQ(r.original, original);
    EXPECT_EQ(r.stamp, stamp);
    EXPECT_FALSE(r.originalChanged);
    EXPECT_EQ(r.cause, rt::EndCause::SIGNAL);
    EXPECT_EQ(r.signal, sig);
    EXPECT_NE(r.causeWords.find(std::string("SIG") + sigabbrev_np(sig)), std::string::npos) << r.causeWords;
    EXPECT_EQ(readAll(r.copy), edited());
    EXPECT_EQ(readAll(original), saved.bytes()) << "the user's file is never written";
    struct stat st{};
    ASSERT_EQ(::stat(r.copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(r.record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A closed pipe does not end the program; a signal ignored at the start stays ignored.
TEST_F(Emergency, SigpipeIsIgnoredAndSignalsIgnoredAtTheStartStayIgnored) {
  EXPECT_EQ(inChild([] { ::raise(SIGPIPE); }), 1000);
  EXPECT_EQ(inChild([] { ::raise(SIGUSR1); }, true, [] { ::signal(SIGUSR1, SIG_IGN); }), 1000);
  EXPECT_TRUE(names().empty());
}

// Nothing unsaved, the end asked (disarmed), or a second write after the first: no copy,
// and a signal still ends the program as its own.
TEST_F(Emergency, NoCopyWithoutUnsavedEditsOrAfterTheEndWasAsked) {
  EXPECT_EQ(inChild([] { ::raise(SIGUSR1); }, false), SIGUSR1);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(inChild([] {
              rt::emergencyCopy().disarm();
              ::raise(SIGUSR2);
            }),
            SIGUSR2);
  EXPECT_TRUE(names().empty());
  // The edit typed back: the bytes are the saved ones again, though in a buffer of their own.
  EXPECT_EQ(inChild([&] {
              data[5] = saved[5];
              ::raise(SIGALRM);
            }),
            SIGALRM);
  EXPECT_TRUE(names().empty());
  // A process the program forked (a library's helper) that then fails: not the program.
  EXPECT_EQ(inChild([] {
              const pid_t helper = ::fork();
              if (helper == 0) ::raise(SIGUSR1);
              int status = 0;
              ::waitpid(helper, &status, 0);
              ::_exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1 ? 0 : 7);
            }),
            1000);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(inChild([] {
              if (rt::emergencyCopy().write(rt::EndCause::EXIT, 0) != rt::EmergencyCopy::Result::WRITTEN) ::_exit(5);
              if (rt::emergencyCopy().write(rt::EndCause::EXIT, 0) != rt::EmergencyCopy::Result::NOT_NEEDED) ::_exit(6);
            }),
            1000);
  EXPECT_EQ(names().size(), 2u) << "one copy and its record";
}

// Two ends at once on two threads, each ending the process the moment its write returns,
// as Qt's Wayland plugin does on a lost connection from its main thread and its
// frame-event thread: whichever ends it, the copy and its record are whole.
TEST_F(Emergency, AnEndOnAnotherThreadWaitsUntilTheCopyIsWritten) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(folder);
    EXPECT_EQ(inChild([] {
                std::atomic<int> ready{0};
                const auto end = [&ready] {
                  ready.fetch_add(1);
                  while (ready.load() < 2) {
                  }
                  rt::emergencyCopy().write(rt::EndCause::DESKTOP_LOST, 0);
                  ::_exit(0);
                };
                std::thread other(end);
                end();
              }),
              1000);
    const auto found = rt::findEmergencyCopies(folder.string());
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(names());
    EXPECT_FALSE(found[0].damaged) << found[0].why;
    EXPECT_EQ(readAll(found[0].copy), edited());
    EXPECT_EQ(names().size(), 2u) << "one copy and its record";
  }
}

// The record follows the document's name and stamp once refreshed (a Save As).
TEST_F(Emergency, TheRecordNamesTheDocumentAsLastRefreshed) {
  const rt::Text renamed = (root / "renamed.bin").string();
  EXPECT_EQ(inChild([&] {
              original = renamed;
              rt::emergencyCopy().refresh();
              ::raise(SIGQUIT);
            }),
            SIGQUIT);
  const auto found = rt::findEmergencyCopies(folder.string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].original, renamed);
  EXPECT_TRUE(found[0].originalChanged) << "no file by the new name";
  EXPECT_NE(found[0].copy.find("renamed.bin"), std::string::npos) << found[0].copy;
}

// The folder unwritable or full when the copy is written: nothing of the copy stays,
// nothing else in the folder is touched, and the signal ends the program as without it.
TEST_F(Emergency, AFailedCopyLeavesNothingAndHarmsNothing) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  writeAll(folder / "1234-5678.journal", "another save's journal");
  struct Fault {
    const char* name;
    std::function<void()> before;  // in the child, before the copy is made ready
    std::function<void()> then;    // in the child, once it is ready: the fault, then the signal
  };
  const std::string folderPath = folder.string();
  const Fault faults[] = {
      // A file-size limit (as a full disk, a short write) with SIGXFSZ ignored: the write fails.
      {"no room for the copy", {}, [] {
         ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit small{4, 4};
         ::setrlimit(RLIMIT_FSIZE, &small);
         failedOrRaise();
       }},
      // The folder made read-only by its owner: no new name can be made there. Root
      // ignores modes, so the child becomes another user first, its folder its own.
      {"the folder unwritable",
       [folderPath] {
         if (::geteuid() == 0) {
           ::chmod(fs::path(folderPath).parent_path().c_str(), 0755);
           ::chown(folderPath.c_str(), 65534, 65534);
           if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(4);
         }
       },
       [folderPath] {
         ::chmod(folderPath.c_str(), 0500);
         failedOrRaise();
       }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // The write fails and says so, then (in another child) the signal ends the program.
    EXPECT_EQ(inChild([&] {
                f.then();  // the signal is ignored for this child: only its fault stays
              },
              true,
              [&] {
                if (f.before) f.before();
                ::signal(SIGUSR1, SIG_IGN);
              }),
              1000);
    EXPECT_EQ(names(), std::vector<std::string>{"1234-5678.journal"});
    if (::geteuid() == 0) ::chown(folder.c_str(), 0, 0);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(inChild(
                  [&] {
                    f.then();
                  },
                  true, f.before),
              SIGUSR1);
    if (::geteuid() == 0) ::chown(folder.c_str(), 0, 0);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(names(), std::vector<std::string>{"1234-5678.journal"});
    EXPECT_EQ(readAll(folder / "1234-5678.journal"), "another save's journal");
    EXPECT_EQ(readAll(original), saved.bytes());
  }
}

// A real full file system: a small tmpfs as the state folder, in a mount namespace of the
// child's own (root only).
TEST_F(Emergency, AFullFileSystemLeavesNothing) {
  fs::create_directories(folder);
  const std::string big(64 * 1024, 'b');
  const std::string folderPath = folder.string();
  const int end = inChild(
      [&] {
        data = rt::SharedBytes(big);
        rt::emergencyCopy().keep({&data, &saved, &original, &stamp});
        // The write fails and leaves nothing in the full folder; then the signal.
        if (rt::emergencyCopy().write(rt::EndCause::SIGNAL, SIGUSR2) != rt::EmergencyCopy::Result::FAILED) ::_exit(9);
        if (!fs::is_empty(folderPath)) ::_exit(10);
        ::raise(SIGUSR2);
      },
      true,
      [folderPath] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folderPath.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
          ::_exit(77);
      });
  if (end == 1077) GTEST_SKIP() << "no mount namespace here (not root)";
  EXPECT_EQ(end, SIGUSR2);
  // The child saw the write fail with the folder left empty (else its exit 9 or 10), then
  // ended as the signal. The folder beneath the tmpfs is untouched.
  EXPECT_TRUE(names().empty());
}

// The state folder is used only when it is the user's own and closed to others' writes,
// and never through a symbolic link; one missing is made with its parents, for the user alone.
TEST_F(Emergency, TheStateFolderIsTheUsersOwnOrUnused) {
  std::string why;
  int fd = rt::openOwnStateFolder(folder.string(), &why);
  ASSERT_GE(fd, 0) << why;
  ::close(fd);
  struct stat st{};
  ASSERT_EQ(::stat((root / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0770);
  EXPECT_LT(rt::openOwnStateFolder(folder.string(), &why), 0);
  EXPECT_NE(why.find(folder.string()), std::string::npos) << why;
  ::chmod(folder.c_str(), 0700);

  fs::create_symlink(folder, root / "link");
  EXPECT_LT(rt::openOwnStateFolder((root / "link").string(), &why), 0);
  EXPECT_LT(rt::openOwnStateFolder("relative/folder", &why), 0);
  EXPECT_LT(rt::openOwnStateFolder("", &why), 0);
  if (::geteuid() == 0) {
    ::chown(folder.c_str(), 65534, 65534);
    EXPECT_LT(rt::openOwnStateFolder(folder.string(), &why), 0) << "another user's folder";
  }
}

// A record that is not whole, not the user's own, or whose copy is missing or changed is
// reported as damaged, never used; a copy whose original changed since is still told.
TEST_F(Emergency, DamagedRecordsAreReportedNeverUsed) {
  ASSERT_EQ(inChild([] { ::raise(SIGUSR1); }), SIGUSR1);
  auto found = rt::findEmergencyCopies(folder.string());
  ASSERT_EQ(found.size(), 1u);
  ASSERT_FALSE(found[0].damaged) << found[0].why;
  const fs::path record = std::string(found[0].record), copy = std::string(found[0].copy);
  const std::string recordBytes = readAll(record), copyBytes = readAll(copy);

  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"the record cut short", [&] { writeAll(record, recordBytes.substr(0, recordBytes.size() - 5)); }},
      {"the record cut before its end line", [&] { writeAll(record, recordBytes.substr(0, recordBytes.find("end "))); }},
      {"a byte of the record changed", [&] {
         std::string b = recordBytes;
         b[b.find("path ") + 10] ^= 1;
         writeAll(record, b);
       }},
      {"the record empty", [&] { writeAll(record, ""); }},
      {"the record writable by others", [&] { ::chmod(record.c_str(), 0622); }},
      {"the record a symbolic link", [&] {
         fs::rename(record, root / "elsewhere.record");
         fs::create_symlink(root / "elsewhere.record", record);
       }},
      {"the copy missing", [&] { fs::remove(copy); }},
      {"the copy cut short", [&] { writeAll(copy, copyBytes.substr(1)); }},
      {"a byte of the copy changed", [&] {
         std::string b = copyBytes;
         b[0] ^= 1;
         writeAll(copy, b);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    d.apply();
    found = rt::findEmergencyCopies(folder.string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].damaged);
    EXPECT_FALSE(found[0].why.empty());
    EXPECT_EQ(found[0].record, record.string());
    // Put back as written.
    fs::remove(record);
    writeAll(record, recordBytes);
    ::chmod(record.c_str(), 0600);
    writeAll(copy, copyBytes);
    ::chmod(copy.c_str(), 0600);
    found = rt::findEmergencyCopies(folder.string());
    ASSERT_FALSE(found[0].damaged) << found[0].why;
  }

  // The original changed since: told the same way, with the change noted.
  writeAll(original, "changed by another program");
  found = rt::findEmergencyCopies(folder.string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].damaged);
  EXPECT_TRUE(found[0].originalChanged);

  // A folder open to others' writes is not looked into at all.
  ::chmod(folder.c_str(), 0777);
  EXPECT_TRUE(rt::findEmergencyCopies(folder.string()).empty());
  EXPECT_TRUE(rt::findEmergencyCopies((root / "none").string()).empty());
}

}  // namespace
