// tests/core/save_test.cpp - rt::saveFile itself: the bytes, the permission bits, the owner, links, odd targets.
//
// The faults (a full disk, killed saves, read-only files as a user without privileges)
// are the fault table's rows in tests/faults; here the save succeeds, or refuses a
// target that is no file, and leaves the folder as clean as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/store/store.h"
#include "runtime/store/test_seam.h"
#include "tests/shared/held_lock.h"

namespace {

namespace fs = std::filesystem;

class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("nokkura-save-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
    // The journals of saves in place go to a state folder of the test's own, never the
    // user's; anyone may make the journal folder in it (some cases save as nobody).
    state = dir.string() + "-state";
    fs::create_directories(state);
    ::chmod(state.c_str(), 01777);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
    fs::remove_all(state, ec);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::string put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ::chmod(p.c_str(), mode);
    return p;
  }

  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static mode_t mode(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  // Every name in a folder, hidden ones too.
  static std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }

  // The error a save raises, or 0.
  static int saveError(const std::string& p, const std::string& data) {
    try {
      rt::saveFile(p, data);
    } catch (const rt::RuntimeError& e) {
      return e.number;
    }
    return 0;
  }

  fs::path dir;
  fs::path state;  // XDG_STATE_HOME while the test runs
};

std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "\x1a\r" + "x\n" + "\r\n\n\r";
}

std::string bigPattern(size_t n) {
  std::string s(n, '\0');
  std::mt19937 rng(7);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Runs as another user within this process, for as long as it lives (root only).
class AsUser {
 public:
  AsUser(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
    EXPECT_EQ(::setgroups(groups.size(), groups.data()), 0);
    EXPECT_EQ(::setegid(gid), 0);
    EXPECT_EQ(::seteuid(uid), 0);
  }
  ~AsUser() {
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
    EXPECT_EQ(::setgroups(0, nullptr), 0);
  }
};

// What a save leaves: exactly the new bytes, whatever stood there before, and no other
// file in the folder.
TEST_F(SaveFile, WritesExactlyTheBytesOverWhateverWasThere) {
  struct Case {
    const char* what;
    bool existed;
    std::string old, data;
  };
  const Case cases[] = {
      {"every byte value over a copy", true, allByteValues(), allByteValues()},
      {"every byte value, new file", false, "", allByteValues()},
      {"empty over a file", true, "something", ""},
      {"empty, new file", false, "", ""},
      {"shorter over longer", true, std::string(10000, 'L'), "short"},
      {"longer over shorter", true, "s", std::string(10000, 'L')},
      {"several megabytes", true, "x", bigPattern(3 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string p = c.existed ? put("doc.bin", c.old) : path("doc.bin");
    rt::saveFile(p, c.data);
    EXPECT_EQ(read(p), c.data);
    EXPECT_EQ(fs::file_size(p), c.data.size());
    EXPECT_EQ(names(dir), std::set<std::string>{"doc.bin"});
  }
}

TEST_F(SaveFile, KeepsThePermissionBitsAndNeverWidensThem) {
  struct Case {
    mode_t before, after;
  };
  // The set-user and set-group bits are not carried over to the new contents.
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0755, 0755}, {0604, 0604},
                        {0666, 0666}, {04755, 0755}, {02750, 0750}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before));
    std::string p = put("m.bin", "old", c.before);
    ::chmod(p.c_str(), c.before);  // the umask does not reach chmod
    rt::saveFile(p, "new");
    EXPECT_EQ(mode(p), c.after);
    EXPECT_EQ(read(p), "new");
  }
}

TEST_F(SaveFile, NewFileGetsWhatTheUmaskAllows) {
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}};
  for (auto [mask, expected] : cases) {
    SCOPED_TRACE(std::to_string(mask));
    mode_t previous = ::umask(mask);
    std::string p = path("new" + std::to_string(mask));
    rt::saveFile(p, "x");
    ::umask(previous);
    EXPECT_EQ(mode(p), expected);
  }
}

TEST_F(SaveFile, FollowsSymbolicLinksAndKeepsThem) {
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "links");
  struct Case {
    const char* what;
    std::string link;    // the name saved to
    std::string target;  // the file that must receive the bytes
  };
  put("real/t1", "old1");
  fs::create_symlink(dir / "real" / "t1", dir / "links" / "absolute");
  put("real/t2", "old2", 0600);
  fs::create_symlink("../real/t2", dir / "links" / "relative");
  put("real/t3", "old3");
  fs::create_symlink("t3", dir / "real" / "hop");
  fs::create_symlink("../real/hop", dir / "links" / "chain");
  fs::create_symlink("../real/t4", dir / "links" / "dangling");  // t4 does not exist yet
  const Case cases[] = {{"absolute link", path("links/absolute"), path("real/t1")},
                        {"relative link", path("links/relative"), path("real/t2")},
                        {"chain of two links", path("links/chain"), path("real/t3")},
                        {"link to a file not there yet", path("links/dangling"), path("real/t4")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path before = fs::read_symlink(c.link);
    rt::saveFile(c.link, std::string("new ") + c.what);
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link), before);
    EXPECT_EQ(read(c.target), std::string("new ") + c.what);
  }
  EXPECT_EQ(mode(path("real/t2")), 0600u);
  // The new contents were made beside the target, and nothing was left anywhere.
  EXPECT_EQ(names(dir / "links"), (std::set<std::string>{"absolute", "relative", "chain", "dangling"}));
  EXPECT_EQ(names(dir / "real"), (std::set<std::string>{"t1", "t2", "t3", "t4", "hop"}));
}

TEST_F(SaveFile, RefusesWhatIsNoPlainFileAndChangesNothing) {
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);  // must not block the save
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {{"folder", rt::ERR_ACCESS}, {"fifo", rt::ERR_ACCESS}, {"loop1", rt::ERR_PATH_NOT_FOUND},
                        {"missing/x.bin", rt::ERR_PATH_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saveError(path(c.name), "data"), c.error);
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
  EXPECT_EQ(names(dir), (std::set<std::string>{"folder", "fifo", "loop1", "loop2"}));
}

TEST_F(SaveFile, LongestNameAndJapaneseNamesStillLeaveRoomForTheNewFile) {
  std::string longest;
  while (longest.size() + 3 <= 255) longest += "長";  // 255 bytes of three-byte characters
  for (const std::string& name : {longest, std::string(255, 'n'), std::string("データ.bin")}) {
    SCOPED_TRACE(name);
    std::string p = put(name, "old");
    rt::saveFile(p, "new");
    EXPECT_EQ(read(p), "new");
    fs::remove(p);
  }
  EXPECT_TRUE(names(dir).empty());
}

// A save killed after naming its new file leaves it; the next save of the same document
// removes such files whose writer is gone, and nothing else.
TEST_F(SaveFile, RemovesWhatKilledSavesOfTheDocumentLeft) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string d = std::to_string(dead), alive = std::to_string(getppid());
  put("doc.bin", "old");
  put(".doc.bin.nokkura-" + d + "-abcdefgh", "left by a killed save");
  put(".doc.bin.nokkura-" + alive + "-abcdefgh", "another save still running");
  put(".other.bin.nokkura-" + d + "-abcdefgh", "another document's");
  put(".doc.bin.nokkura-x" + d + "-abcdefgh", "not our name");
  put("doc.bin.nokkura-" + d + "-abcdefgh", "not hidden: not ours");
  // Only a tail of exactly eight characters of [0-9a-z] is one of ours.
  const std::string userFiles[] = {".doc.bin.nokkura-" + d + "-my notes", ".doc.bin.nokkura-" + d + "-abcdefg",
                                   ".doc.bin.nokkura-" + d + "-abcdefghi", ".doc.bin.nokkura-" + d + "-ABCDEFGH",
                                   ".doc.bin.nokkura-" + d + "-abcdefgh.bak", ".doc.bin.nokkura-" + d + "-"};
  for (const std::string& name : userFiles) put(name, "the user's own");
  put(".doc.bin.nokkura-" + d + "-0z9y8x7w", "left by a killed save too");
  // A process of that id runs, but it started after the file was written: the writer
  // was another process of a boot before, or one whose id has been used again since.
  put(".doc.bin.nokkura-" + alive + "-abcd1234", "left before a reboot");
  const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, path(".doc.bin.nokkura-" + alive + "-abcd1234").c_str(), long_ago, 0), 0);
  rt::saveFile(path("doc.bin"), "new");
  EXPECT_EQ(read(path("doc.bin")), "new");
  std::set<std::string> kept = {"doc.bin", ".doc.bin.nokkura-" + alive + "-abcdefgh",
                                ".other.bin.nokkura-" + d + "-abcdefgh", ".doc.bin.nokkura-x" + d + "-abcdefgh",
                                "doc.bin.nokkura-" + d + "-abcdefgh"};
  kept.insert(std::begin(userFiles), std::end(userFiles));
  EXPECT_EQ(names(dir), kept);
}

// Root saving another user's document gives the new file that user as its owner, so a
// leftover of such a save is the document owner's: root's next open removes it too, but
// not a file of a third user, which is not root's save's.
TEST_F(SaveFile, RootRemovesTheLeftoversOfItsOwnSavesOfAnotherUsersDocument) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string d = std::to_string(dead);
  constexpr uid_t OWNER = 65534, THIRD = 4242;
  const std::string doc = put("doc.bin", "old");
  ASSERT_EQ(::chown(doc.c_str(), OWNER, OWNER), 0);
  const std::string rootsSave = put(".doc.bin.nokkura-" + d + "-abcdefgh", "root's save, given to the owner");
  ASSERT_EQ(::chown(rootsSave.c_str(), OWNER, OWNER), 0);
  const std::string third = put(".doc.bin.nokkura-" + d + "-12345678", "a third user's save");
  ASSERT_EQ(::chown(third.c_str(), THIRD, THIRD), 0);
  rt::removeStaleTemps(doc);
  EXPECT_EQ(names(dir), (std::set<std::string>{"doc.bin", ".doc.bin.nokkura-" + d + "-12345678"}));
}

// Whether process pid has the file p open.
bool hasOpen(pid_t pid, const std::string& p) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) == p) return true;
  }
  return false;
}

// Two windows have the same file open and save it at the same moment. The one that comes
// second waits for the first one's lock; once it holds it, it finds the name leading to
// the first one's new file, not the one it expects: it writes nothing and says so, so
// that the program can ask. The first one's bytes stay.
TEST_F(SaveFile, ASaveThatHadToWaitForAnotherFindsItsFileAndWritesNothing) {
  const std::string p = put("doc.bin", "as both opened it");
  const rt::FileStamp opened = rt::fileStamp(p);
  test::HeldLock first(p);  // another Nokkura saving the file
  // The second save tells when it has let go of the first one's descriptor, which it
  // inherits: until then, the file open in it is the first one's, not its own.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    first.release();  // the first window's lock is not this process's to hold
    ::close(ready[0]);
    if (::write(ready[1], "r", 1) != 1) _exit(4);
    ::close(ready[1]);
    rt::FileStamp found;
    bool saved = true;
    try {
      saved = rt::saveFile(p, "the second window's edit", &found, &opened);
    } catch (...) {
      _exit(3);
    }
    _exit(saved ? 0 : found.exists && !found.sameFile(opened) ? 1 : 2);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the second save did not start";
  ::close(ready[0]);
  // Once the second save has the file open, it is at the lock (or about to try it).
  int status = 0;
  for (int i = 0; i < 10000 && !hasOpen(second, p); ++i) {
    ASSERT_EQ(waitpid(second, &status, WNOHANG), 0) << "the second save ended without waiting for the lock";
    ::usleep(1000);
  }
  ASSERT_TRUE(hasOpen(second, p));
  // The first save ends: its new file takes the name, then its lock goes.
  put("doc.bin.first", "the first window's edit");
  ASSERT_EQ(::rename(path("doc.bin.first").c_str(), p.c_str()), 0);
  first.release();
  ASSERT_EQ(waitpid(second, &status, 0), second);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: saved over the first window's file; 2: found nothing new; 3: an error; 4: no start";
  EXPECT_EQ(read(p), "the first window's edit");
  EXPECT_EQ(names(dir), std::set<std::string>{"doc.bin"});
}

// A lock held for longer than the save waits is reported in words (error 75); nothing
// is written, whether the save would have replaced the file or patched it in place.
TEST_F(SaveFile, ALockHeldLongerThanTheWaitIsReportedAndNothingIsWritten) {
  const bool root = ::geteuid() == 0;
  const auto before = rt::saveLockWait;
  rt::saveLockWait = std::chrono::milliseconds(300);
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "replacing");
    if (inPlace && !root) continue;  // a folder nobody may write beside a file nobody may: root makes it
    const std::string p = put("doc.bin", "old bytes");
    test::HeldLock other(p);
    int number = 0;
    std::string detail;
    try {
      if (inPlace) {
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        AsUser user(65534, 65534, {});
        rt::saveFile(p, "new bytes");
      } else {
        rt::saveFile(p, "new bytes");
      }
    } catch (const rt::RuntimeError& e) {
      number = e.number;
      detail = e.detail;
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(number, rt::ERR_ACCESS);
    EXPECT_NE(detail.find("秒待ちましたが外れなかったため、保存できませんでした"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("保存中"), std::string::npos) << "the lock's holder need not be saving: " << detail;
    EXPECT_EQ(read(p), "old bytes");
    EXPECT_EQ(names(dir), std::set<std::string>{"doc.bin"});
    EXPECT_FALSE(fs::exists(state / "nokkura") && !fs::is_empty(state / "nokkura")) << "a journal was written";
  }
  rt::saveLockWait = before;
}

// Locks of other programs are honoured the same way: an flock, and a record lock of
// another process, for writing or only for reading. The error names the lock it waited
// for (and the holder, where the lock tells it), and never says the holder is saving.
TEST_F(SaveFile, OtherProgramsLocksAreWaitedForAndNamed) {
  const auto before = rt::saveLockWait;
  rt::saveLockWait = std::chrono::milliseconds(200);
  struct Case {
    const char* what;
    std::function<void(int fd)> lock;  // run in another process on the file open for reading and writing
    const char* named;                 // in the error
  } const cases[] = {
      {"flock", [](int fd) { ::flock(fd, LOCK_SH); }, "(flock)"},
      {"a record lock for reading",
       [](int fd) {
         struct flock l {};
         l.l_type = F_RDLCK;
         ::fcntl(fd, F_SETLK, &l);
       },
       "読み取りロック (fcntl のレコードロック)"},
      {"a record lock for writing",
       [](int fd) {
         struct flock l {};
         l.l_type = F_WRLCK;
         ::fcntl(fd, F_SETLK, &l);
       },
       "書き込みロック (fcntl のレコードロック)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = put("doc.bin", "old bytes");
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      const int fd = ::open(p.c_str(), O_RDWR);
      c.lock(fd);
      char b = 1;
      (void)!::write(ready[1], &b, 1);
      (void)!::read(done[0], &b, 1);  // holds the lock until told
      _exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    std::string detail;
    try {
      rt::saveFile(p, "new bytes");
    } catch (const rt::RuntimeError& e) {
      detail = e.detail;
    }
    EXPECT_NE(detail.find(c.named), std::string::npos) << detail;
    if (std::string(c.what) != "flock") {
      EXPECT_NE(detail.find("プロセス " + std::to_string(holder)), std::string::npos) << detail;
    }
    EXPECT_EQ(detail.find("保存中"), std::string::npos) << detail;
    EXPECT_EQ(read(p), "old bytes");
    (void)!::write(done[1], &b, 1);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    // Once the lock is gone, the save goes through.
    rt::saveFile(p, "new bytes");
    EXPECT_EQ(read(p), "new bytes");
  }
  rt::saveLockWait = before;
}

// The save returns the stamp of the file it wrote: what a look at the name right after
// it sees, through a link too, and whether the file was replaced or written in place.
TEST_F(SaveFile, ReturnsTheStampOfWhatItWrote) {
  fs::create_directories(dir / "real");
  put("real/t", "old");
  fs::create_symlink("real/t", dir / "link");
  struct Case {
    const char* what;
    std::string path;
  } const cases[] = {{"a new file", path("new.bin")}, {"over a file", put("old.bin", "old")},
                     {"through a link", path("link")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rt::FileStamp before = rt::fileStamp(c.path);
    rt::FileStamp written;
    rt::saveFile(c.path, "new bytes", &written);
    EXPECT_TRUE(written.exists);
    EXPECT_EQ(written, rt::fileStamp(c.path));
    EXPECT_EQ(written.size, 9);
    EXPECT_FALSE(written.sameFile(before));  // a new file took the name
  }
}

// Where the folder takes no new file, the bytes go in place: the same file, with the
// stamp it has after the write.
TEST_F(SaveFile, InPlaceReturnsTheStampOfTheFileWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder the user may not write beside a file the user may write needs root";
  std::string p = put("w.bin", "old bytes, longer");
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  const rt::FileStamp before = rt::fileStamp(p);
  rt::FileStamp written;
  {
    AsUser user(65534, 65534, {});
    rt::saveFile(p, "new", &written);
  }
  EXPECT_EQ(read(p), "new");
  EXPECT_TRUE(written.sameFile(before));
  EXPECT_EQ(written, rt::fileStamp(p));
  EXPECT_EQ(written.size, 3);
}

TEST_F(SaveFile, KeepsOwnerAndGroupOrNarrowsWhatCouldNotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  constexpr uid_t NOBODY = 65534;
  constexpr gid_t MEMBER = 4242, STRANGER = 4343;  // groups the saving user is and is not in
  ASSERT_EQ(::chown(dir.c_str(), NOBODY, NOBODY), 0);
  struct Case {
    const char* what;
    bool asRoot;
    uid_t uid;
    gid_t gid;
    mode_t before;
    uid_t uidAfter;
    gid_t gidAfter;
    mode_t after;
  };
  const Case cases[] = {
      // Root gives the new file the old owner and group.
      {"root saves another user's file", true, NOBODY, STRANGER, 0640, NOBODY, STRANGER, 0640},
      // The user writes through the group: the group stays (the user is in it), the
      // user becomes the owner with no more than the group's bits.
      {"group member saves", false, 0, MEMBER, 0664, NOBODY, MEMBER, 0664},
      {"group member saves, group may not read", false, 0, MEMBER, 0624, NOBODY, MEMBER, 0224},
      // The user writes through "others": the group cannot be kept, so its bits go.
      {"stranger saves", false, 0, STRANGER, 0646, NOBODY, NOBODY, 0606},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = put("o.bin", "old");
    ASSERT_EQ(::chown(p.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(p.c_str(), c.before), 0);
    if (c.asRoot) {
      rt::saveFile(p, "new");
    } else {
      AsUser user(NOBODY, NOBODY, {MEMBER});
      rt::saveFile(p, "new");
    }
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(read(p), "new");
    EXPECT_EQ(st.st_uid, c.uidAfter);
    EXPECT_EQ(st.st_gid, c.gidAfter);
    EXPECT_EQ(st.st_mode & 07777, c.after);
  }
}

// Where the folder takes no new file, the save patches the file in place, comparing it
// block by block and reading it a chunk at a time. Whatever the lengths and wherever the
// differences (at the edges of blocks and chunks), the same file then holds exactly the
// new bytes.
TEST_F(SaveFile, InPlaceLeavesExactlyTheNewBytesInTheSameFile) {
  constexpr uid_t NOBODY = 65534;  // root ignores the folder's permissions: save as nobody
  const bool root = ::geteuid() == 0;
  constexpr size_t MIB = 1 << 20;
  const std::string base = bigPattern(3 * MIB + 5000);
  auto changed = [](std::string s, std::initializer_list<size_t> at) {
    for (size_t i : at) s[i] = static_cast<char>(s[i] ^ 0x5a);
    return s;
  };
  struct Case {
    const char* what;
    std::string old, data;
  };
  const Case cases[] = {
      {"nothing differs", base, base},
      {"first and last byte", base, changed(base, {0, base.size() - 1})},
      {"either side of a block's end", base, changed(base, {4095, 4096})},
      {"either side of a chunk's end", base, changed(base, {MIB - 1, MIB})},
      {"cut to one byte short of a block", base, base.substr(0, 4095)},
      {"cut inside the second chunk, one byte changed", base, changed(base.substr(0, MIB + 10), {5})},
      {"cut to nothing", base, ""},
      {"grown by one byte at a block's end", base.substr(0, 4096), base.substr(0, 4097)},
      {"grown by one byte inside a block", base.substr(0, 5000), base.substr(0, 5001)},
      {"grown from nothing", "", base},
      {"grown past a chunk, one old byte changed", base.substr(0, 1000), changed(base.substr(0, 2 * MIB), {10})},
  };
  if (root) {
    ASSERT_EQ(::chown(dir.c_str(), NOBODY, NOBODY), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = put("doc.bin", c.old, 0666);
    if (root) {
      ASSERT_EQ(::chown(p.c_str(), NOBODY, NOBODY), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    int err = 0;
    if (root) {
      AsUser user(NOBODY, NOBODY, {});
      err = saveError(p, c.data);
    } else {
      err = saveError(p, c.data);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(err, 0);
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_TRUE(read(p) == c.data) << "size " << read(p).size() << ", expected " << c.data.size();
    EXPECT_EQ(names(dir), std::set<std::string>{"doc.bin"});
    // A record of the save left behind would take it back at the next start.
    const fs::path journals = fs::path(state) / "nokkura";
    EXPECT_TRUE(!fs::exists(journals) || names(journals).empty()) << "a journal outlived the save";
  }
}

}  // namespace
