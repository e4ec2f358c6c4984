// tests/store/nth_call.cpp - every save path with each of its file-system calls failed in turn, and the promise checked after each.
//
// Each save runs in a child process whose file-system table (runtime/store/fs.h) fails
// its Nth call with one errno, for N = 1, 2, ... until a save makes fewer than N calls.
// After each the child ends, as the program would, and the parent checks what the
// engine promises (runtime/store/store.h):
//   - reported done: the file holds exactly the new bytes, no journal of it is left and
//     nothing stray beside it;
//   - reported failed: the file holds exactly the old bytes and no journal is left, or
//     the error says the file may hold part of the edits and a journal is left, which
//     the next start (the child has ended) plays back to exactly the old file.
// EINTR is injected only into the calls that are retried on it (reads, writes, locks):
// there the save must go through as if nothing happened. "EIO+" fails the Nth call and
// every one after it, as a device that has gone: then taking back fails as well.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/store/fs.h"
#include "runtime/store/store.h"
#include "tests/shared/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using rt::fs::libc;

// ---- the failing table ----

struct Injection {
  long calls = 0;        // calls made so far
  long failAt = 0;       // the call to fail (1: the first); 0: none
  int err = EIO;
  bool onlyRetried = false;  // EINTR: only the calls retried on it count
  bool forGood = false;      // every call from the Nth on fails too
  bool hit = false;
  std::string refuse;    // a folder that takes no new file (EACCES), as one the user may not write
} inj;

bool failNow(bool retried) {
  if (inj.onlyRetried && !retried) return false;
  ++inj.calls;
  if (inj.failAt == 0 || inj.calls < inj.failAt || (inj.calls > inj.failAt && !inj.forGood)) return false;
  inj.hit = true;
  errno = inj.err;
  return true;
}

std::string folderOf(const std::string& p) {
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool refused(const char* path, bool tmpfile) {
  return !inj.refuse.empty() && path && (tmpfile ? std::string(path) : folderOf(path)) == inj.refuse;
}

const rt::fs::Ops FAILING = {
    [](int dir, const char* path, int flags, mode_t mode) {
      const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
      if ((tmpfile || (flags & O_CREAT)) && dir == AT_FDCWD && refused(path, tmpfile)) return errno = EACCES, -1;
      return failNow(false) ? -1 : libc().openat(dir, path, flags, mode);
    },
    [](int fd) {
      const int rc = libc().close(fd);  // the descriptor goes whatever close says
      return failNow(false) ? -1 : rc;
    },
    [](int dir, const char* path, struct stat* st, int flags) {
      return failNow(false) ? -1 : libc().fstatat(dir, path, st, flags);
    },
    [](int fd, struct stat* st) { return failNow(false) ? -1 : libc().fstat(fd, st); },
    [](const char* path, char* buf, size_t size) -> ssize_t {
      return failNow(false) ? -1 : libc().readlink(path, buf, size);
    },
    [](int dir, const char* path, mode_t mode) { return failNow(false) ? -1 : libc().mkdirat(dir, path, mode); },
    [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
      if (toDir == AT_FDCWD && refused(to, false)) return errno = EACCES, -1;
      return failNow(false) ? -1 : libc().renameat2(fromDir, from, toDir, to, flags);
    },
    [](int fromDir, const char* from, int toDir, const char* to, int flags) {
      if (toDir == AT_FDCWD && refused(to, false)) return errno = EACCES, -1;
      return failNow(false) ? -1 : libc().linkat(fromDir, from, toDir, to, flags);
    },
    [](int dir, const char* path, int flags) { return failNow(false) ? -1 : libc().unlinkat(dir, path, flags); },
    [](int dir, std::vector<std::string>& names) { return failNow(false) ? errno : libc().listFolder(dir, names); },
    [](int fd, void* buf, size_t size) -> ssize_t { return failNow(true) ? -1 : libc().read(fd, buf, size); },
    [](int fd, void* buf, size_t size, off_t at) -> ssize_t {
      return failNow(true) ? -1 : libc().pread(fd, buf, size, at);
    },
    [](int fd, const void* buf, size_t size) -> ssize_t { return failNow(true) ? -1 : libc().write(fd, buf, size); },
    [](int fd, const void* buf, size_t size, off_t at) -> ssize_t {
      return failNow(true) ? -1 : libc().pwrite(fd, buf, size, at);
    },
    [](int fd, off_t length) { return failNow(false) ? -1 : libc().ftruncate(fd, length); },
    [](int fd) { return failNow(false) ? -1 : libc().fsync(fd); },
    [](int fd) { return failNow(false) ? -1 : libc().fdatasync(fd); },
    [](int fd, mode_t mode) { return failNow(false) ? -1 : libc().fchmod(fd, mode); },
    [](int fd, uid_t u, gid_t g) { return failNow(false) ? -1 : libc().fchown(fd, u, g); },
    [](int fd) { return failNow(false) ? -1 : libc().getfl(fd); },
    [](int fd, int flags) { return failNow(false) ? -1 : libc().setfl(fd, flags); },
    [](int fd, int cmd, struct flock* lk) { return failNow(true) ? -1 : libc().lock(fd, cmd, lk); },
    [](int fd, int how) { return failNow(true) ? -1 : libc().flock(fd, how); },
};

// ---- the paths ----

struct Path {
  const char* what;
  bool inPlace;
  size_t oldSize, newSize;
  bool otherJournal;  // a journal of another file's interrupted save waits in the state folder
  bool keptJournal = false;  // an earlier save in place of this file could not be taken back: its journal kept
};

const Path PATHS[] = {
    {"replacing, same length", false, 3 * 4096, 3 * 4096, false},
    {"replacing, grown", false, 5000, 9000, false},
    {"in place, same length", true, 3 * 4096, 3 * 4096, false},
    {"in place, grown", true, 5000, 9000, false},
    {"in place, shrunk", true, 9000, 5000, false},
    {"in place, another journal waiting", true, 3 * 4096, 3 * 4096, true},
    {"in place, after one not taken back", true, 3 * 4096, 3 * 4096, false, true},
};

struct Err {
  int err;
  const char* name;
  bool forGood = false;  // the device fails from then on: taking back fails too
};
const Err ERRNOS[] = {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}, {EINTR, "EINTR"}, {EIO, "EIO+", true}};

using test::pattern;

using test::readAll;

using test::writeAll;

// The document's folder and the state folder (the user's alone, as the save makes it),
// made and used; the document's path.
fs::path makeFolders(const fs::path& docFolder, const fs::path& state) {
  fs::create_directories(docFolder);
  fs::create_directories(state / "nokkura");
  fs::permissions(state / "nokkura", fs::perms(0700));
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  return docFolder / "a.bin";
}

// A table that fails every write of a file in the refused folder from its second on, as
// a device that went part-way through a save in place: that save cannot be taken back.
int damagingWrites = 0;
rt::fs::Ops damaging() {
  rt::fs::Ops table = FAILING;  // with no call to fail, it only refuses the folder
  table.pwrite = [](int fd, const void* buf, size_t size, off_t at) -> ssize_t {
    std::error_code ec;
    const fs::path target = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), ec);
    if (!ec && target.parent_path() == fs::path(inj.refuse) && ++damagingWrites > 1) return errno = EIO, -1;
    return libc().pwrite(fd, buf, size, at);
  };
  return table;
}

// A save in place of `bytes` over doc that cannot be taken back, in this process: its
// first changed range is written, and its journal is kept for the next start. Its error.
std::string saveNotTakenBack(const fs::path& doc, const std::string& bytes) {
  inj = Injection{};
  inj.refuse = doc.parent_path().string();
  damagingWrites = 0;
  const rt::fs::Ops table = damaging();
  rt::fs::Replace failing(table);
  try {
    rt::saveFile(doc.string(), bytes);
  } catch (const rt::RuntimeError& e) {
    return e.detail;
  }
  return "";
}

// The earlier save of a keptJournal path: bytes 20 and 2 * 4096 + 20 of old changed,
// and the file it leaves: old with its first block.
std::string earlierSave(const std::string& old) {
  std::string s = old;
  for (size_t at : {size_t{20}, size_t{2 * 4096 + 20}}) s[at] = static_cast<char>(s[at] ^ 0x55);
  return s;
}
std::string leftByEarlierSave(const std::string& old) { return earlierSave(old).substr(0, 4096) + old.substr(4096); }

// What the child reported.
enum Reported { SAVED = 0, FAILED_OLD = 1, FAILED_DAMAGE = 2, COMMITTED = 3, CRASHED = 9 };

struct Figures {
  long runs = 0, saved = 0, failedOld = 0, damagedThenTakenBack = 0, committed = 0, finishedKept = 0;
};

class NthCall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    base = fs::temp_directory_path() / ("nokkura-nth-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(base);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  // One save of p with the Nth call failed with e, in a child; what it reported, and
  // whether the injection was reached.
  Reported saveInChild(const Path& p, const fs::path& doc, const std::string& now, long n, const Err& e, bool& hit) {
    int out[2];
    if (::pipe(out) != 0) return CRASHED;
    const pid_t child = fork();
    if (child == 0) {
      ::close(out[0]);
      if (p.keptJournal) (void)saveNotTakenBack(doc, earlierSave(readAll(doc)));
      inj = Injection{0, n, e.err, e.err == EINTR, e.forGood, false, p.inPlace ? doc.parent_path().string() : ""};
      Reported r = SAVED;
      {
        rt::fs::Replace table(FAILING);
        try {
          rt::saveFile(doc.string(), now);
        } catch (const rt::RuntimeError& err) {
          r = err.committed ? COMMITTED : err.detail.find("編集の一部") != std::string::npos ? FAILED_DAMAGE : FAILED_OLD;
        }
      }
      const char msg[2] = {static_cast<char>(r), static_cast<char>(inj.hit)};
      (void)!::write(out[1], msg, 2);
      _exit(0);
    }
    ::close(out[1]);
    char msg[2] = {CRASHED, 0};
    const bool got = ::read(out[0], msg, 2) == 2;
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    hit = msg[1] != 0;
    return got ? static_cast<Reported>(msg[0]) : CRASHED;
  }

  fs::path base;
};

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(NthCall, EveryCallOfEverySavePathFailedInTurnKeepsThePromise) {
  Figures all;
  for (const Path& p : PATHS) {
    for (const Err& e : ERRNOS) {
      SCOPED_TRACE(std::string(p.what) + ", " + e.name);
      Figures f;
      for (long n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        const fs::path run = base / "run";
        std::error_code ec;
        fs::remove_all(run, ec);
        const fs::path docFolder = run / "doc", state = run / "state", doc = makeFolders(docFolder, state);
        const std::string old = pattern(p.oldSize, 1);
        std::string now = old.substr(0, std::min(p.oldSize, p.newSize)) + pattern(p.newSize > p.oldSize ? p.newSize - p.oldSize : 0, 2);
        for (size_t at : {size_t{10}, size_t{2 * 4096 + 10}})
          if (at < std::min(p.oldSize, p.newSize)) now[at] = static_cast<char>(now[at] ^ 0xff);
        writeAll(doc, old);
        // Another file's interrupted save: its journal must stay as it was.
        const fs::path otherJournal = state / "nokkura" / "1-1.journal";
        if (p.otherJournal) {
          writeAll(otherJournal, "NOKKURA JOURNAL\n of another save");
          fs::permissions(otherJournal, fs::perms(0600));
        }
        bool hit = false;
        const Reported r = saveInChild(p, doc, now, n, e, hit);
        ASSERT_NE(r, CRASHED) << "the save crashed";
        ++f.runs;
        const std::string held = readAll(doc);
        std::vector<std::string> journals = names(state / "nokkura");
        if (p.otherJournal) {
          EXPECT_TRUE(std::count(journals.begin(), journals.end(), "1-1.journal") == 1) << "another save's journal went";
          journals.erase(std::remove(journals.begin(), journals.end(), "1-1.journal"), journals.end());
        }
        // A device that has gone may keep the save from removing its hidden new file; the
        // next open removes it (its writer has ended).
        if (e.forGood) rt::removeStaleTemps(doc.string());
        EXPECT_EQ(names(docFolder), std::vector<std::string>{"a.bin"}) << "something stray beside the file";
        if (e.err == EINTR) {
          EXPECT_EQ(r, SAVED) << "a call retried on EINTR failed the save";
        }
        // The file as the save found it.
        const std::string before = p.keptJournal ? leftByEarlierSave(old) : old;
        switch (r) {
          case SAVED:
          case COMMITTED:
            ++(r == SAVED ? f.saved : f.committed);
            EXPECT_TRUE(held == now) << "reported saved, but the file is not the new one";
            EXPECT_TRUE(journals.empty()) << "a journal left after a save reported done";
            break;
          case FAILED_OLD:
            ++f.failedOld;
            EXPECT_TRUE(held == before) << "reported as left as it was, but the file changed";
            if (e.forGood || p.keptJournal) {
              // The earlier save's journal is still there where this save failed before
              // it had to go: the next start takes the file back to before both saves.
              // Where the device went, this save's own journal may be left too, giving
              // back the file as this save found it.
              const bool earlierLeft = !journals.empty();
              if (!e.forGood) {
                EXPECT_LE(journals.size(), 1u) << "this save's journal left after it was taken back";
              }
              (void)rt::recoverInterruptedSaves();
              const std::string after = readAll(doc);
              if (!e.forGood && earlierLeft) {
                EXPECT_TRUE(after == old) << "the earlier save's journal did not take the file back";
              } else {
                EXPECT_TRUE(after == before || (p.keptJournal && after == old)) << "the next start changed the file";
              }
              journals = names(state / "nokkura");
              journals.erase(std::remove(journals.begin(), journals.end(), "1-1.journal"), journals.end());
            }
            EXPECT_TRUE(journals.empty()) << "a journal left after a save taken back";
            break;
          case FAILED_DAMAGE: {
            ++f.damagedThenTakenBack;
            EXPECT_EQ(journals.size(), 1u) << "not exactly this save's journal left to take it back";
            (void)rt::recoverInterruptedSaves();  // the next start: the child has ended, the device works again
            // Where every byte had reached the file before the device went, the save had
            // finished: the next start keeps it. Otherwise it gives back the old file
            // (with an earlier journal kept, the file before both saves).
            const std::string after = readAll(doc);
            EXPECT_TRUE(after == before || after == now) << "the next start left neither the old file nor the new one";
            if (after == now) ++f.finishedKept;
            EXPECT_TRUE(names(state / "nokkura").size() == (p.otherJournal ? 1u : 0u)) << "a journal stayed";
            break;
          }
          default: break;
        }
        if (::testing::Test::HasFailure()) return;
        if (!hit) break;  // the save made fewer than n calls: every one has been failed
      }
      std::printf("%-34s %-6s N = 1..%-3ld saved %3ld, committed %2ld, old kept %3ld, damaged %2ld (next start: %2ld new kept)\n",
                  p.what, e.name, f.runs, f.saved, f.committed, f.failedOld, f.damagedThenTakenBack, f.finishedKept);
      all.runs += f.runs;
      all.saved += f.saved;
      all.committed += f.committed;
      all.failedOld += f.failedOld;
      all.damagedThenTakenBack += f.damagedThenTakenBack;
      all.finishedKept += f.finishedKept;
    }
  }
  std::printf("all: %ld saves, %ld saved, %ld committed, %ld old kept, %ld damaged (the next start: %ld old, %ld new)\n",
              all.runs, all.saved, all.committed, all.failedOld, all.damagedThenTakenBack,
              all.damagedThenTakenBack - all.finishedKept, all.finishedKept);
}

}  // namespace

namespace {

// A save in place that could not be taken back leaves its journal, to take the file back
// at the next start. A later save of the same file that goes through makes that journal
// wrong (the next start would undo it): it is removed with the later save.
TEST_F(NthCall, ALaterSaveThatGoesThroughRemovesTheJournalOfOneThatCouldNotBeTakenBack) {
  const fs::path docFolder = base / "doc", state = base / "state", doc = makeFolders(docFolder, state);
  const std::string old = pattern(3 * 4096, 3);
  std::string first = old, second = old;
  first[10] = static_cast<char>(first[10] ^ 1);
  first[2 * 4096 + 10] = static_cast<char>(first[2 * 4096 + 10] ^ 1);
  second[4096 + 10] = static_cast<char>(second[4096 + 10] ^ 1);
  writeAll(doc, old);
  EXPECT_NE(saveNotTakenBack(doc, first).find("編集の一部"), std::string::npos);
  ASSERT_EQ(names(state / "nokkura").size(), 1u) << "no journal kept for the next start";
  inj = Injection{};
  inj.refuse = docFolder.string();
  {
    rt::fs::Replace inPlace(FAILING);  // fails nothing: the folder still takes no new file
    rt::saveFile(doc.string(), second);
  }
  EXPECT_TRUE(readAll(doc) == second);
  EXPECT_TRUE(names(state / "nokkura").empty()) << "the journal of the earlier save stayed: the next start would undo this one";
}

}  // namespace
