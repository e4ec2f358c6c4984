// tests/core/journal_test.cpp - the rollback journal: where it goes, and what playing it back does with each state of the file.
//
// A journal is written by a child process that then ends, as a save in place that was
// killed leaves it; the file is then put in the state under test and the play-back run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/store/journal.h"
#include "runtime/store/store.h"
#include "tests/shared/gone_writer.h"

namespace {

namespace fs = std::filesystem;

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Sets an environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("nokkura-journal-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir / "doc");
    state = dir / "state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    doc = (dir / "doc" / "a.bin").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Overwrites bytes of a file in place, as a save in place does: the same file.
  static void patch(const std::string& p, size_t at, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  static void cut(const std::string& p, size_t size) { ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> journals() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state / "nokkura", ec)) out.push_back(e.path().filename().string());
    return out;
  }

  // The journal of a save in place of doc from old to now, by the blocks the save would
  // write: each range of `blocks` (offset, size) plus, when now is shorter, the old tail.
  // Written by a child process that ends at once, or by this one.
  std::string journalOf(const std::string& old, const std::string& now, std::vector<std::pair<size_t, size_t>> blocks,
                        bool byThisProcess = false) {
    const rt::JournalFile file = test::journalFileOf(doc, old, now);
    std::vector<rt::JournalRange> ranges;
    for (auto [at, size] : blocks) {
      const size_t had = at < old.size() ? std::min(size, old.size() - at) : 0;
      ranges.push_back({static_cast<int64_t>(at), old.data() + at, had, now.data() + at, size});
    }
    if (now.size() < old.size())
      ranges.push_back({static_cast<int64_t>(now.size()), old.data() + now.size(), old.size() - now.size(), nullptr, 0});
    if (byThisProcess) return rt::writeJournal(file, ranges, doc, std::source_location::current());
    EXPECT_TRUE(test::writeJournalAndEnd(file, ranges));
    const auto names = journals();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : (state / "nokkura" / names[0]).string();
  }

  fs::path dir, state;
  std::string doc;
};

constexpr size_t B = 4096;

// Every state a save in place killed part-way can leave: the file is the old one again,
// or, where the save had finished (the file is exactly the new one), the new one, kept
// without a word. Blocks 0 and 2 of three change; the file grows or shrinks in some
// cases.
TEST_F(Journal, AnInterruptedSaveIsTakenBackFromEveryStateItCanLeave) {
  const std::string old = pattern(3 * B, 1);
  std::string now = old;
  for (size_t at : {size_t{10}, 2 * B + 7}) now[at] = static_cast<char>(now[at] ^ 0xff);
  const std::string grown = old.substr(0, 5000) + pattern(4000, 2);  // 5000 -> 9000 bytes
  struct Case {
    const char* what;
    std::string before, after;
    std::vector<std::pair<size_t, size_t>> blocks;
    std::function<void(const std::string&)> left;  // what the save had done when it ended
    bool finished = false;                         // the file is the new one: kept
  } const cases[] = {
      {"nothing written yet", old, now, {{0, B}, {2 * B, B}}, [](const std::string&) {}},
      {"the first block new, the second old", old, now, {{0, B}, {2 * B, B}},
       [&](const std::string& p) { patch(p, 0, now.substr(0, B)); }},
      {"the second block new, the first old", old, now, {{0, B}, {2 * B, B}},
       [&](const std::string& p) { patch(p, 2 * B, now.substr(2 * B, B)); }},
      {"both blocks new, not yet synced", old, now, {{0, B}, {2 * B, B}},
       [&](const std::string& p) { write(p, now); }, true},
      {"half of one block new", old, now, {{0, B}, {2 * B, B}},
       [&](const std::string& p) { patch(p, 0, now.substr(0, 512)); }},
      {"grown: the last block reached the disk, the one before not (a hole)",
       old.substr(0, 5000), grown, {{B, 9000 - B}},
       [&](const std::string& p) { patch(p, 2 * B, grown.substr(2 * B)); }},
      {"grown completely", old.substr(0, 5000), grown, {{B, 9000 - B}}, [&](const std::string& p) { write(p, grown); },
       true},
      // The new length reached the disk before the new bytes: past the old end the file
      // shows what the blocks held before (stale bytes), which the take-back cuts off.
      {"grown: the length on disk, the bytes past the old end stale", old.substr(0, 5000), grown, {{B, 9000 - B}},
       [&](const std::string& p) { patch(p, 5000, pattern(4000, 99)); }},
      {"shrunk, the tail cut and the first block new", old, old.substr(0, 5000), {{0, B}},
       [&](const std::string& p) {
         cut(p, 5000);
         patch(p, 0, std::string(B, 'n'));
       }},
      {"shrunk: cut to the new length", old, old.substr(0, 5000), {}, [](const std::string& p) { cut(p, 5000); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state);
    write(doc, c.before);
    const struct stat before = [&] {
      struct stat st {};
      ::stat(doc.c_str(), &st);
      return st;
    }();
    const std::string journal = journalOf(c.before, c.after, c.blocks);
    c.left(doc);
    const std::vector<rt::Recovery> done = rt::recoverInterruptedSaves();
    if (c.finished) {
      EXPECT_TRUE(done.empty());
      EXPECT_TRUE(read(doc) == c.after);
      EXPECT_TRUE(journals().empty());
      continue;
    }
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, rt::Recovery::TAKEN_BACK) << done[0].why;
    EXPECT_EQ(done[0].path, doc);
    EXPECT_EQ(done[0].why, "");
    EXPECT_TRUE(read(doc) == c.before) << "size " << read(doc).size();
    struct stat after {};
    ASSERT_EQ(::stat(doc.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
    EXPECT_TRUE(journals().empty());
    EXPECT_TRUE(rt::recoverInterruptedSaves().empty());
  }
}

// A journal whose file has changed in another way since is left alone, file and journal
// untouched, and told of once a run: the journal's old bytes would not make it the old
// file again (a finished save changed outside its ranges since, another file that got
// the same inode, a forged range past the end). So is one whose file cannot be found or
// is another file, and one that is damaged.
TEST_F(Journal, AFileChangedOtherwiseSinceIsLeftAloneAndToldOfOnce) {
  const std::string old = pattern(3 * B, 3);
  std::string now = old;
  now[10] = static_cast<char>(now[10] ^ 0xff);
  struct Case {
    const char* what;
    std::function<void(const std::string& doc, const std::string& journal)> change;
    const char* why;  // in the report
    bool pathKnown;
  } const cases[] = {
      {"the save finished, then a byte outside its ranges changed",
       [&](const std::string& p, const std::string&) {
         write(p, now);
         patch(p, 2 * B + 5, std::string(1, static_cast<char>(old[2 * B + 5] ^ 1)));
       },
       "ほかの内容に変更されています", true},
      {"the same inode holds another file of the same length",
       [&](const std::string& p, const std::string&) { patch(p, 0, pattern(3 * B, 30)); }, "ほかの内容に変更されています",
       true},
      {"cut short by another program since",
       [&](const std::string& p, const std::string&) { cut(p, 2 * B); }, "ほかの内容に変更されています", true},
      {"another file under the name",
       [&](const std::string& p, const std::string&) {
         write(p + ".new", old);
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       "別のファイルに置き換えられています", true},
      {"no file under the name", [](const std::string& p, const std::string&) { fs::remove(p); },
       "ファイルが見つかりません", true},
      {"the journal damaged",
       [](const std::string&, const std::string& j) {
         std::fstream f(j, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(40);
         f.put('!');
       },
       "記録が壊れています", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state);
    write(doc, old);
    const std::string journal = journalOf(old, now, {{0, B}});
    c.change(doc, journal);
    const std::string held = fs::exists(doc) ? read(doc) : "";
    const std::vector<rt::Recovery> found = rt::recoverInterruptedSaves();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, rt::Recovery::LEFT_ALONE);
    EXPECT_NE(found[0].why.find(c.why), std::string::npos) << found[0].why;
    EXPECT_EQ(found[0].path, c.pathKnown ? doc : "");
    EXPECT_EQ(found[0].journal, journal);
    EXPECT_EQ(fs::exists(doc) ? read(doc) : "", held);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(rt::recoverInterruptedSaves().empty()) << "told of twice in one run";
    EXPECT_TRUE(fs::exists(journal));
  }
}

// A journal whose ranges reach past the old file's end (bytes that were never the
// file's) does not give the old file's checksum: nothing is appended, it is left alone.
TEST_F(Journal, RangesPastTheOldEndAreNeverWritten) {
  const std::string old = pattern(2 * B, 8);
  write(doc, old);
  rt::JournalFile file = test::journalFileOf(doc, old, old + "new");
  const std::string planted = "planted bytes";
  file.oldSize = static_cast<int64_t>(old.size() + planted.size());
  const std::vector<rt::JournalRange> ranges = {
      {static_cast<int64_t>(old.size()), planted.data(), planted.size(), nullptr, 0}};
  ASSERT_TRUE(test::writeJournalAndEnd(file, ranges));
  const std::vector<rt::Recovery> found = rt::recoverInterruptedSaves();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, rt::Recovery::LEFT_ALONE);
  EXPECT_TRUE(read(doc) == old);
}

// Two saves in place of one file that could not be taken back each left a journal; the
// second's old file is what the first left. Whichever the play-back meets first, it
// takes the second back first, then the first: the file is the old one again.
TEST_F(Journal, TwoJournalsOfOneFileAreTakenBackLatestFirst) {
  const std::string old = pattern(3 * B, 11);
  std::string first = old, second;
  for (size_t at : {size_t{1}, B + 1}) first[at] = static_cast<char>(first[at] ^ 0xff);
  write(doc, old);
  const std::string j1 = journalOf(old, first, {{0, 2 * B}});
  fs::rename(j1, dir / "first.journal");  // aside while the second is written
  patch(doc, 0, first.substr(0, B));                   // the first save's first block only
  const std::string mix = read(doc);
  second = mix;
  for (size_t at : {B + 2, 2 * B + 2}) second[at] = static_cast<char>(second[at] ^ 0xff);
  const std::string j2 = journalOf(mix, second, {{B, 2 * B}});
  fs::rename(j2, state / "nokkura" / "2-2.journal");
  fs::rename(dir / "first.journal", state / "nokkura" / "1-1.journal");  // met first
  patch(doc, 2 * B, second.substr(2 * B, B));  // the second save's last block only
  const std::vector<rt::Recovery> done = rt::recoverInterruptedSaves();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].kind, rt::Recovery::TAKEN_BACK);
  EXPECT_EQ(done[1].kind, rt::Recovery::TAKEN_BACK);
  EXPECT_TRUE(read(doc) == old);
  EXPECT_TRUE(journals().empty());
}

// One left alone that a later open of the run can take back (its file is found again)
// is taken back and told of: the user last heard that it was not.
TEST_F(Journal, OneLeftAloneEarlierInTheRunIsToldOfWhenTakenBack) {
  const std::string old = pattern(3 * B, 3);
  std::string now = old;
  for (size_t at : {size_t{10}, 2 * B + 10}) now[at] = static_cast<char>(now[at] ^ 0xff);
  write(doc, old);
  const std::string journal = journalOf(old, now, {{0, B}, {2 * B, B}});
  patch(doc, 0, now.substr(0, 512));  // as the interrupted save left it
  fs::rename(doc, doc + ".away");
  const std::vector<rt::Recovery> first = rt::recoverInterruptedSaves();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, rt::Recovery::LEFT_ALONE);
  fs::rename(doc + ".away", doc);
  const std::vector<rt::Recovery> later = rt::recoverInterruptedSaves();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].kind, rt::Recovery::TAKEN_BACK);
  EXPECT_EQ(read(doc), old);
  EXPECT_FALSE(fs::exists(journal));
}

// A journal whose writer still runs belongs to a save under way: nothing is done and
// nothing told. An unfinished journal whose writer is gone was cut short before anything
// was patched: it is removed without a word; one whose writer runs stays.
TEST_F(Journal, ASaveUnderWayIsLeftBeAndUnfinishedJournalsOfGoneWritersGo) {
  const std::string old = pattern(2 * B, 4);
  std::string now = old;
  now[0] = static_cast<char>(now[0] ^ 0xff);
  write(doc, old);
  patch(doc, 0, now.substr(0, B));
  const std::string ours = journalOf(old, now, {{0, B}}, true);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string goneTemp = (state / "nokkura" / (std::to_string(gone) + "-12345.part")).string();
  const std::string runningTemp = (state / "nokkura" / (std::to_string(getpid()) + "-67890.part")).string();
  write(goneTemp, "NOKKURA JOURNAL\n cut short");
  write(runningTemp, "NOKKURA JOURNAL\n being written");
  EXPECT_TRUE(rt::recoverInterruptedSaves().empty());
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_FALSE(fs::exists(goneTemp));
  EXPECT_TRUE(fs::exists(runningTemp));
  EXPECT_EQ(read(doc), now);
}

// Rewrites part of a journal and its checksum (FNV-1a over all but its last 8 bytes), as
// if the journal had been written so.
void rewrite(const std::string& journal, size_t at, const std::string& bytes) {
  std::ifstream in(journal, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string j = ss.str();
  j.replace(at, bytes.size(), bytes);
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i + 8 < j.size(); ++i) h = (h ^ static_cast<unsigned char>(j[i])) * 1099511628211ull;
  for (int i = 0; i < 8; ++i) j[j.size() - 8 + i] = static_cast<char>(h >> (8 * i));
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << j;
}

// A process id alone does not tell the writer: after a reboot, or once the id is used
// again, a running process of that id is another one. The journal also holds the boot
// and the writer's start; either differing, the writer is gone and the save taken back.
TEST_F(Journal, AProcessOfTheWritersIdIsNotTheWriterAfterARebootOrOnceTheIdIsUsedAgain) {
  constexpr size_t STARTED = 32, BOOT = 48;  // the writer's start, and its boot id's first byte
  const std::string old = pattern(2 * B, 7);
  std::string now = old;
  for (size_t at : {size_t{0}, B + 1}) now[at] = static_cast<char>(now[at] ^ 0xff);
  for (const bool reboot : {true, false}) {
    SCOPED_TRACE(reboot ? "another boot" : "the id of a process that started at another moment");
    fs::remove_all(state);
    write(doc, old);
    const std::string journal = journalOf(old, now, {{0, 2 * B}}, true);  // this process's id: running
    patch(doc, 0, now.substr(0, 512));
    std::ifstream in(journal, std::ios::binary);
    std::string head(BOOT + 1, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (reboot)
      rewrite(journal, BOOT, std::string(1, head[BOOT] == '0' ? '1' : '0'));
    else
      rewrite(journal, STARTED, std::string(1, static_cast<char>(head[STARTED] ^ 1)));
    const std::vector<rt::Recovery> done = rt::recoverInterruptedSaves();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, rt::Recovery::TAKEN_BACK) << done[0].why;
    EXPECT_EQ(read(doc), old);
  }
}

// The journal folder: $XDG_STATE_HOME/nokkura where that is an absolute path, else
// ~/.local/state/nokkura. It is made, for the user alone, only when a journal is written.
TEST_F(Journal, GoesToTheStateFolderWhichIsMadeOnlyWhenNeeded) {
  {
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv unset("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(rt::journalFolder(), "/home/someone/.local/state/nokkura");
    ScopedEnv relative("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(rt::journalFolder(), "/home/someone/.local/state/nokkura");
    ScopedEnv absolute("XDG_STATE_HOME", "/var/x");
    EXPECT_EQ(rt::journalFolder(), "/var/x/nokkura");
  }
  write(doc, pattern(B, 5));
  EXPECT_TRUE(rt::recoverInterruptedSaves().empty());
  EXPECT_FALSE(fs::exists(state)) << "looking made a folder";
  const std::string old = read(doc);
  std::string now = old;
  now[1] = 'x';
  const std::string journal = journalOf(old, now, {{0, B}}, true);
  struct stat st {};
  for (const fs::path& made : {state, state / "nokkura"}) {  // the folder and its parent it made
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A journal is read only where the user's own account wrote it: the state folder owned
// by the user and closed to group and others, the journal a plain file of the user's,
// mode 0600, not a link. Anything else is never read or applied, the file is left as it
// is, and it is told of once a run, with the path.
TEST_F(Journal, OnlyTheUsersOwnJournalInTheUsersOwnFolderIsPlayedBack) {
  const std::string old = pattern(2 * B, 9);
  std::string now = old;
  for (size_t at : {size_t{3}, B + 3}) now[at] = static_cast<char>(now[at] ^ 0xff);
  const bool root = ::geteuid() == 0;
  constexpr uid_t NOBODY = 65534;
  struct Case {
    const char* what;
    std::function<void(const std::string& journal)> make;  // makes the journal or its folder untrusted
    bool folder;                                          // the folder is told of, not the journal
    bool needsRoot;
  } const cases[] = {
      {"a folder others may write", [&](const std::string&) { fs::permissions(state / "nokkura", fs::perms(0777)); },
       true, false},
      {"a folder its group may write", [&](const std::string&) { fs::permissions(state / "nokkura", fs::perms(0770)); },
       true, false},
      {"a folder of another user",
       [&](const std::string&) { ASSERT_EQ(::chown((state / "nokkura").c_str(), NOBODY, NOBODY), 0); }, true, true},
      {"a journal others may read and write", [&](const std::string& j) { fs::permissions(j, fs::perms(0666)); },
       false, false},
      {"a journal of mode 0644", [&](const std::string& j) { fs::permissions(j, fs::perms(0644)); }, false, false},
      {"a journal of another user", [&](const std::string& j) { ASSERT_EQ(::chown(j.c_str(), NOBODY, NOBODY), 0); },
       false, true},
      {"a journal that is a link to one",
       [&](const std::string& j) {
         fs::rename(j, dir / "elsewhere.journal");
         fs::create_symlink(dir / "elsewhere.journal", j);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;  // only root can give a file away
    state = dir / ("state-" + std::to_string(&c - cases));  // each folder is told of once a run
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    write(doc, old);
    const std::string journal = journalOf(old, now, {{0, 2 * B}});
    patch(doc, 0, now.substr(0, B));  // as a killed save left it: the journal would take it back
    const std::string left = read(doc);
    c.make(journal);
    const std::vector<rt::Recovery> found = rt::recoverInterruptedSaves();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, rt::Recovery::UNTRUSTED);
    EXPECT_EQ(found[0].journal, c.folder ? (state / "nokkura").string() : journal);
    EXPECT_NE(found[0].why.find(c.folder ? (state / "nokkura").string() : "記録"), std::string::npos) << found[0].why;
    EXPECT_TRUE(read(doc) == left) << "an untrusted journal was applied";
    EXPECT_TRUE(fs::is_symlink(journal) || fs::exists(journal)) << "an untrusted journal was removed";
    EXPECT_TRUE(rt::recoverInterruptedSaves().empty()) << "told of twice in one run";
  }
}

// A save in place writes no journal into a folder that is not the user's own: it
// refuses, and changes nothing.
TEST_F(Journal, NoJournalIsWrittenIntoAFolderOthersMayWrite) {
  fs::create_directories(state / "nokkura");
  fs::permissions(state / "nokkura", fs::perms(0777));
  write(doc, pattern(B, 10));
  const std::string old = read(doc);
  std::string now = old;
  now[0] = static_cast<char>(now[0] ^ 1);
  try {
    journalOf(old, now, {{0, B}}, true);
    ADD_FAILURE() << "a journal was written";
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.number, rt::ERR_ACCESS);
    EXPECT_NE(e.detail.find("ほかのユーザーも書き込めます"), std::string::npos) << e.detail;
  }
  EXPECT_TRUE(journals().empty());
}

// A journal that cannot be written raises an error that says so, and leaves nothing.
TEST_F(Journal, OneThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
  write(doc, pattern(B, 6));
  write((dir / "not-a-folder").string(), "a file");
  ScopedEnv bad("XDG_STATE_HOME", (dir / "not-a-folder").c_str());
  const std::string old = read(doc);
  int number = 0;
  std::string detail;
  try {
    journalOf(old, old, {{0, B}}, true);
  } catch (const rt::RuntimeError& e) {
    number = e.number;
    detail = e.detail;
  }
  EXPECT_EQ(number, rt::ERR_PATH_NOT_FOUND);
  EXPECT_NE(detail.find("中断に備える記録を"), std::string::npos) << detail;
  EXPECT_NE(detail.find("ファイルは元のままです"), std::string::npos) << detail;
  EXPECT_EQ(read((dir / "not-a-folder").string()), "a file");
}

}  // namespace
