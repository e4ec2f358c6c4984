// tests/crash/crash_states.cpp - every state a crash during a save can leave, checked after the next open.
//
// A save runs in a child process with its file-system calls recorded through the
// engine's table (recorder.h), on
// both paths: replacing the file, and in place where the folder takes no new file. For
// every prefix of those calls (the crash came right after the last of them) and every
// choice of which writes not yet synced had reached the disk, the state the disk would
// hold is made in the test's folder; then what the next open does first runs (the
// interrupted saves played back, the leftovers removed), and the document must be the
// old file or the new one, never a mix, never gone.
//
// The crash model: a write of a file's bytes reaches the disk or not, 4096-byte block by
// block in the document's folder and call by call elsewhere, unless the file was synced
// after it; so does a change of its length. The names made, moved and removed reach the
// disk in the order they were made, at least up to the last one whose folder was synced
// after it. Bytes a file's length covers that no write reached read as zeros, or, in the
// cases marked stale, as what the blocks held before. Distinct states are counted once.
//
// By default every state of a case is tried where there are at most SAMPLE, else a
// seeded sample of SAMPLE of them; with --all, every state of every case (make
// crash-states). --seed=N chooses the sample.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/store/journal.h"
#include "runtime/store/store.h"
#include "tests/crash/recorder.h"
#include "tests/shared/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using crash::Op;

bool everyState = false;  // --all
unsigned seed = 1;        // --seed=N
constexpr uint64_t SAMPLE = 300;  // states drawn per case at most, without --all
constexpr size_t BLOCK = 4096;

struct Case {
  const char* what;
  bool inPlace;
  size_t oldSize, newSize;
  std::vector<size_t> changed;  // offsets whose byte differs (below both sizes)
  size_t unit = BLOCK;          // the document's writes reach the disk in pieces of this size
  bool wholeBlocks = false;     // every byte of each changed offset's block differs
  bool stale = false;           // a file's length may reach the disk before its bytes, which then show
                                // what the blocks held before (ext4 data=writeback), not zeros
};

const Case CASES[] = {
    {"replacing, 2 blocks of 3 changed", false, 3 * BLOCK, 3 * BLOCK, {10, 2 * BLOCK + 10}},
    {"replacing, 3 blocks of 3 changed", false, 3 * BLOCK, 3 * BLOCK, {10, BLOCK + 10, 2 * BLOCK + 10}},
    {"replacing, grown from 5000 to 9000 bytes", false, 5000, 9000, {10}},
    {"in place, 2 blocks of 3 changed", true, 3 * BLOCK, 3 * BLOCK, {10, 2 * BLOCK + 10}},
    {"in place, 3 blocks of 5 changed", true, 5 * BLOCK, 5 * BLOCK, {10, 2 * BLOCK + 10, 4 * BLOCK + 10}},
    {"in place, 3 neighbouring blocks changed (one write)", true, 4 * BLOCK, 4 * BLOCK,
     {BLOCK + 1, 2 * BLOCK + 1, 3 * BLOCK + 1}},
    {"in place, grown from 5000 to 9000 bytes", true, 5000, 9000, {10}},
    {"in place, shrunk from 9000 to 5000 bytes", true, 9000, 5000, {10}},
    {"in place, 6 blocks of 8 changed", true, 8 * BLOCK, 8 * BLOCK,
     {1, BLOCK + 1, 3 * BLOCK + 1, 4 * BLOCK + 1, 6 * BLOCK + 1, 7 * BLOCK + 1}},
    {"in place, grown from 3 to 6 blocks, 2 old ones changed", true, 3 * BLOCK, 6 * BLOCK, {1, 2 * BLOCK + 1}},
    {"in place, 10 blocks of 12 changed", true, 12 * BLOCK, 12 * BLOCK,
     {1, BLOCK + 1, 2 * BLOCK + 1, 4 * BLOCK + 1, 5 * BLOCK + 1, 6 * BLOCK + 1, 7 * BLOCK + 1, 9 * BLOCK + 1,
      10 * BLOCK + 1, 11 * BLOCK + 1}},
    {"in place, 2 whole blocks of 3 changed, torn in 512-byte sectors", true, 3 * BLOCK, 3 * BLOCK,
     {0, 2 * BLOCK}, 512, true},
    {"replacing, 2 whole blocks changed, torn in 512-byte sectors", false, 2 * BLOCK, 2 * BLOCK, {0, BLOCK},
     512, true},
    {"in place, grown from 5000 to 9000 bytes, stale blocks past the old end", true, 5000, 9000, {10}, BLOCK, false,
     true},
    {"in place, grown from 3 to 6 blocks, stale blocks past the old end", true, 3 * BLOCK, 6 * BLOCK, {1}, BLOCK,
     false, true},
};

using test::pattern;

using test::readAll;

std::string folderOf(const std::string& p) { return p.substr(0, p.find_last_of('/')); }

// What the disk holds: folders, names and the files they name.
struct Disk {
  std::set<std::string> folders;
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, std::string> files;

  std::string key() const {
    std::string k;
    for (const auto& f : folders) k += "D" + f + '\0';
    for (const auto& [name, node] : names) {
      auto it = files.find(node);
      k += "F" + name + '\0' + (it == files.end() ? std::string() : it->second) + '\0';
    }
    return k;
  }
};

// One part of a write or a change of length that may or may not reach the disk.
struct Unit {
  size_t op;           // its call
  size_t from = 0, to = 0;  // the bytes of a WRITE it covers
};

class Explorer {
 public:
  explicit Explorer(const Case& c) : c_(c) {}

  void run() {
    setUp();
    record();
    divide();
    explore();
  }
  size_t tried() const { return tried_; }  // crash states: a crash point and a choice of what reached the disk
  size_t torn() const { return torn_.size(); }
  size_t disks() const { return seen_.size(); }  // distinct disks they leave
  size_t tornDisks() const { return tornDisks_; }
  const std::vector<std::string>& tornStates() const { return torn_; }
  ~Explorer() {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

 private:
  void setUp() {
    // In memory where there is a tmpfs: each state made is synced when it is played back.
    for (const char* where : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(where) + "/nokkura-crash.XXXXXX";
      if (::mkdtemp(name.data())) {
        base_ = name;
        break;
      }
    }
    ASSERT_FALSE(base_.empty());
    root_ = (base_ / "root").string();
    docFolder_ = root_ + "/doc";
    doc_ = docFolder_ + "/a.bin";
    keeper_ = (base_ / "keep").string();
    fs::create_directories(docFolder_);
    fs::create_directories(root_ + "/state");
    ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);

    old_ = pattern(c_.oldSize, 11);
    now_ = old_.substr(0, std::min(c_.oldSize, c_.newSize));
    if (c_.newSize > now_.size()) now_ += pattern(c_.newSize - now_.size(), 12);
    for (size_t at : c_.changed)
      for (size_t i = c_.wholeBlocks ? at / BLOCK * BLOCK : at; i < (c_.wholeBlocks ? at / BLOCK * BLOCK + BLOCK : at + 1);
           ++i)
        now_[i] = static_cast<char>(now_[i] ^ 0xff);
    std::ofstream(doc_, std::ios::binary) << old_;
    // The document's file keeps its inode across the states made: the journal names it.
    ASSERT_EQ(::link(doc_.c_str(), keeper_.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(doc_.c_str(), &st), 0);
    docNode_ = static_cast<uint64_t>(st.st_ino);
    first_.folders = {root_, docFolder_, root_ + "/state"};
    first_.names[doc_] = docNode_;
    first_.files[docNode_] = old_;
  }

  // The save, in a child process that then ends as a killed one would: its calls recorded.
  void record() {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      crash::startRecording(root_, c_.inPlace ? docFolder_ : "");
      int status = 0;
      try {
        rt::saveFile(doc_, now_);
      } catch (const rt::RuntimeError& e) {
        status = 1;
      }
      const std::string log = crash::serialize(crash::stopRecording());
      if (!crash::unmodelledCall().empty()) {
        std::fprintf(stderr, "a call the crash model does not know: %s\n", crash::unmodelledCall().c_str());
        _exit(3);
      }
      for (size_t done = 0; done < log.size();) {
        ssize_t n = ::write(pipeFds[1], log.data() + done, log.size() - done);
        if (n <= 0) _exit(2);
        done += static_cast<size_t>(n);
      }
      _exit(status);
    }
    ::close(pipeFds[1]);
    std::string log;
    char buf[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) log.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the save made a call the crash model does not know";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recorded save failed";
    ASSERT_TRUE(readAll(doc_) == now_) << "the recorded save did not write the new file";
    ops_ = crash::deserialize(log);
    ASSERT_FALSE(ops_.empty());

  }

  static bool isName(const Op& op) {
    return op.kind == Op::CREATE || op.kind == Op::LINK || op.kind == Op::RENAME || op.kind == Op::UNLINK ||
           op.kind == Op::MKDIR;
  }

  // The writes and length changes, in the units that may reach the disk apart.
  void divide() {
    std::set<uint64_t> docFiles = {docNode_};
    for (size_t i = 0; i < ops_.size(); ++i) {
      const Op& op = ops_[i];
      if ((op.kind == Op::TMPFILE && op.a == docFolder_) || (op.kind == Op::CREATE && folderOf(op.a) == docFolder_))
        docFiles.insert(op.node);
      if (op.kind == Op::TRUNCATE) units_.push_back({i});
      if (op.kind != Op::WRITE) continue;
      if (!docFiles.count(op.node)) {
        units_.push_back({i, 0, op.bytes.size()});
        continue;
      }
      for (size_t from = 0; from < op.bytes.size();) {
        const size_t end = (static_cast<size_t>(op.at) + from) / c_.unit * c_.unit + c_.unit - static_cast<size_t>(op.at);
        const size_t to = std::min(op.bytes.size(), end);
        units_.push_back({i, from, to});
        from = to;
      }
    }
  }

  // Whether op i is certainly on disk when the crash comes after the first k calls.
  bool synced(size_t i, size_t k) const {
    const Op& op = ops_[i];
    for (size_t j = i + 1; j < k; ++j) {
      const Op& s = ops_[j];
      if (isName(op) && s.kind == Op::SYNC_DIR &&
          (s.a == folderOf(op.a) || (op.kind == Op::RENAME && s.a == folderOf(op.b))))
        return true;
      if (!isName(op) && s.kind == Op::SYNC && s.node == op.node) return true;
    }
    return false;
  }

  // The states after the first k calls: the names that reached the disk (at least
  // fewest, at most all of them), and a choice among the units not synced.
  struct Crash {
    size_t k = 0;
    std::vector<size_t> names;     // the name calls among the first k, in order
    size_t fewest = 0;             // how many of them are on disk for certain
    std::vector<size_t> unsynced;  // units among the first k that may be lost
  };
  Crash crashAfter(size_t k) const {
    Crash c;
    c.k = k;
    for (size_t i = 0; i < k; ++i)
      if (isName(ops_[i])) {
        c.names.push_back(i);
        if (synced(i, k)) c.fewest = c.names.size();
      }
    for (size_t u = 0; u < units_.size(); ++u)
      if (units_[u].op < k && !synced(units_[u].op, k)) c.unsynced.push_back(u);
    return c;
  }

  // The disk after the crash c, with the first `names` name calls on it and the unsynced
  // units chosen by reached; every call applied in the order it was made.
  Disk disk(const Crash& c, size_t names, const std::vector<bool>& reached) const {
    Disk d = first_;
    const std::set<size_t> namesOn(c.names.begin(), c.names.begin() + static_cast<long>(names));
    std::vector<bool> lost(units_.size(), false);
    for (size_t i = 0; i < c.unsynced.size(); ++i) lost[c.unsynced[i]] = !reached[i];
    size_t u = 0;  // the units of call i follow those of the calls before it
    for (size_t i = 0; i < c.k; ++i) {
      const Op& op = ops_[i];
      const bool on = namesOn.count(i) > 0;
      switch (op.kind) {
        case Op::CREATE:
          d.files.emplace(op.node, std::string());
          if (on) d.names[op.a] = op.node;
          break;
        case Op::TMPFILE: d.files.emplace(op.node, std::string()); break;
        case Op::LINK:
          if (on) d.names[op.a] = op.node;
          break;
        case Op::RENAME:
          if (on && d.names.count(op.a)) {
            d.names[op.b] = d.names[op.a];
            d.names.erase(op.a);
          }
          break;
        case Op::UNLINK:
          if (on) d.names.erase(op.a);
          break;
        case Op::MKDIR:
          if (on) d.folders.insert(op.a);
          break;
        default: break;
      }
      for (; u < units_.size() && units_[u].op == i; ++u) {
        if (lost[u]) continue;
        std::string& f = d.files[op.node];
        const char hole = c_.stale ? '\xee' : '\0';  // what a block shows that its bytes have not reached
        if (op.kind == Op::TRUNCATE) {
          f.resize(static_cast<size_t>(op.at), hole);
          continue;
        }
        const size_t at = static_cast<size_t>(op.at) + units_[u].from, n = units_[u].to - units_[u].from;
        if (f.size() < at + n) f.resize(at + n, hole);
        f.replace(at, n, op.bytes, units_[u].from, n);
      }
    }
    return d;
  }

  // Makes the disk d in the test's folder: the document's own file keeps its inode.
  void make(const Disk& d) const {
    std::error_code ec;
    fs::remove_all(root_, ec);
    for (const std::string& f : d.folders) fs::create_directory(f);  // sorted: parents first
    std::map<uint64_t, std::string> made;
    for (const auto& [name, node] : d.names) {
      if (!d.folders.count(folderOf(name))) continue;
      const std::string& bytes = d.files.at(node);
      if (made.count(node)) {
        ASSERT_EQ(::link(made[node].c_str(), name.c_str()), 0);
        continue;
      }
      if (node == docNode_) {
        ASSERT_EQ(::link(keeper_.c_str(), name.c_str()), 0);
      }
      std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The files the save made are the user's alone, as it made them (the model keeps no
      // modes): the journal is read only so.
      if (node != docNode_) fs::permissions(name, fs::perms(0600));
      made[node] = name;
    }
  }

  // What the next open does first, then what it finds. Each distinct disk is made and
  // opened once; the crash states that leave the same disk share its outcome.
  void check(const Disk& d, const std::string& how) {
    ++tried_;
    auto [it, fresh] = seen_.emplace(d.key(), false);
    if (fresh) {
      make(d);
      (void)rt::recoverInterruptedSaves();
      rt::removeStaleTemps(doc_);
      std::error_code ec;
      const bool there = fs::is_regular_file(doc_, ec);
      const std::string found = there ? readAll(doc_) : "";
      it->second = !there || (found != old_ && found != now_);
      if (it->second) ++tornDisks_;
    }
    if (it->second) torn_.push_back(how);
  }

  // How many crash states there are: every crash point, every choice at each.
  uint64_t total() const {
    uint64_t n = 0;
    for (size_t k = 0; k <= ops_.size(); ++k) {
      const Crash c = crashAfter(k);
      if (c.unsynced.size() >= 40) return UINT64_MAX;
      n += (c.names.size() - c.fewest + 1) * (uint64_t{1} << c.unsynced.size());
    }
    return n;
  }

  // Every state, or, without --all where there are more than SAMPLE, that many drawn.
  void explore() {
    std::mt19937_64 rng(seed);
    if (!everyState && total() > SAMPLE) {
      for (size_t draw = 0; draw < SAMPLE; ++draw) {
        const Crash c = crashAfter(rng() % (ops_.size() + 1));
        const size_t names = c.fewest + rng() % (c.names.size() - c.fewest + 1);
        std::vector<bool> reached(c.unsynced.size());
        for (size_t i = 0; i < reached.size(); ++i) reached[i] = rng() & 1;
        check(disk(c, names, reached), describe(c, names, reached));
      }
      return;
    }
    for (size_t k = 0; k <= ops_.size(); ++k) {
      const Crash c = crashAfter(k);
      ASSERT_LT(c.unsynced.size(), 24u) << "too many states after call " << k;
      for (size_t names = c.fewest; names <= c.names.size(); ++names)
        for (uint64_t choice = 0; choice < (uint64_t{1} << c.unsynced.size()); ++choice) {
          std::vector<bool> reached(c.unsynced.size());
          for (size_t i = 0; i < reached.size(); ++i) reached[i] = (choice >> i) & 1;
          check(disk(c, names, reached), describe(c, names, reached));
        }
    }
  }

  std::string describe(const Crash& c, size_t names, const std::vector<bool>& reached) const {
    static const char* const KINDS[] = {"create", "tmpfile", "write",  "truncate", "sync",
                                        "sync-dir", "link",  "rename", "unlink",   "mkdir"};
    std::string s = "after call " + std::to_string(c.k) + " of " + std::to_string(ops_.size());
    if (c.k > 0) s += std::string(" (") + KINDS[ops_[c.k - 1].kind] + ")";
    s += ", " + std::to_string(names) + " of " + std::to_string(c.names.size()) + " name changes, unsynced units";
    for (size_t i = 0; i < reached.size(); ++i) s += reached[i] ? " on" : " lost";
    return s;
  }

  const Case& c_;
  fs::path base_;
  std::string root_, docFolder_, doc_, keeper_;
  std::string old_, now_;
  uint64_t docNode_ = 0;
  Disk first_;
  std::vector<Op> ops_;
  std::vector<Unit> units_;
  std::map<std::string, bool> seen_;  // each distinct disk: torn after the next open
  size_t tried_ = 0, tornDisks_ = 0;
  std::vector<std::string> torn_;
};

}  // namespace

namespace {

// Each case: the states tried and those torn (the document neither old nor new after
// the next open). None may be torn, on either path.
TEST(CrashStates, AfterTheNextOpenTheDocumentIsTheOldFileOrTheNewOne) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    Explorer e(c);
    e.run();
    if (::testing::Test::HasFatalFailure()) return;
    std::printf("%-66s %6zu states tried, %5zu torn (%4zu distinct disks, %4zu torn)\n", c.what, e.tried(),
                e.torn(), e.disks(), e.tornDisks());
    EXPECT_EQ(e.torn(), 0u) << "first torn state: " << e.tornStates().front();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) everyState = true;
    if (std::strncmp(argv[i], "--seed=", 7) == 0) seed = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
  }
  return RUN_ALL_TESTS();
}
