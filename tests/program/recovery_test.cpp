// tests/program/recovery_test.cpp - saves in place cut short by a crash: taken back at start-up and at every open, and told.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/program/fixture.h"
#include "tests/shared/gone_writer.h"

namespace test {
namespace {

constexpr int MENU_OPEN = 256, MENU_SAVE = 257;
constexpr size_t BLOCK = 4096;

const std::string TAKEN_BACK = "\n前回の保存は途中で中断されたため、取り消しました。\nファイルは、その保存を始める前の内容に戻っています。";

class Recovery : public ProgramTest {
 protected:
  // A save in place of path from its bytes to `now` that was killed part-way through
  // writing the first block: the journal its process left, and the file as it left it.
  void killedSaveInPlace(const std::string& path, const std::string& now) {
    const std::string old = readFile(path);
    const rt::JournalFile file = journalFileOf(path, old, now);
    std::vector<rt::JournalRange> ranges;
    for (size_t at = 0; at < now.size(); at += BLOCK)
      if (old.compare(at, BLOCK, now, at, BLOCK) != 0)
        ranges.push_back({static_cast<int64_t>(at), old.data() + at, std::min(BLOCK, old.size() - at), now.data() + at,
                          std::min(BLOCK, now.size() - at)});
    ASSERT_TRUE(writeJournalAndEnd(file, ranges));
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, now.data(), BLOCK / 2, 0), static_cast<ssize_t>(BLOCK / 2));
    ::close(fd);
  }

  // Starts on path and opens it again from the menu: the one box the two opens showed
  // (a journal left alone is told of once a run).
  rt::MessageBoxRequest startAndOpenAgain(const std::string& path) {
    desk.answerFile(path);
    desk.answerFile(path);
    desk.tick({menu(MENU_OPEN)});
    EXPECT_EQ(run(), STILL_RUNNING);
    EXPECT_EQ(desk.messageBoxes.size(), 1u);
    return desk.messageBoxes.empty() ? rt::MessageBoxRequest{} : desk.messageBoxes[0];
  }

  static std::string changedAt(std::string s, std::initializer_list<size_t> at) {
    for (size_t i : at) s[i] = static_cast<char>(s[i] ^ 0xff);
    return s;
  }
};

// At start-up, before the open dialog, the interrupted save is taken back and the user
// told so in a box that only tells; the file then opened is the old one, and saving it
// asks nothing (its stamp is the file as it is after the play-back).
TEST_F(Recovery, AtStartUpTheInterruptedSaveIsTakenBackAndTold) {
  const std::string old(3 * BLOCK, 'o');
  const std::string path = file("data.bin", old);
  killedSaveInPlace(path, changedAt(old, {1, 2 * BLOCK + 1}));
  ASSERT_NE(readFile(path), old);
  desk.answerFile(path);
  desk.keys("4");
  desk.tick({menu(MENU_SAVE)});
  ASSERT_EQ(run(), STILL_RUNNING);

  ASSERT_EQ(desk.messageBoxes.size(), 1u);
  const rt::MessageBoxRequest& m = desk.messageBoxes[0];
  EXPECT_EQ(m.owner, rt::MAIN_WINDOW);
  EXPECT_EQ(m.caption, "保存の取り消し");
  EXPECT_EQ(m.text, path + TAKEN_BACK);
  EXPECT_EQ(m.buttons, rt::MB_OK);
  EXPECT_EQ(m.icon, rt::MB_ICON_INFORMATION);
  const auto told = std::find(desk.transcript.begin(), desk.transcript.end(), "message 保存の取り消し|" + path + TAKEN_BACK);
  const auto asked = std::find(desk.transcript.begin(), desk.transcript.end(), "open-dialog ");
  EXPECT_LT(told, asked) << "told after the open dialog";
  EXPECT_TRUE(FILE_DATA == "\x4f" + old.substr(1)) << "the old file was not the one opened";
  EXPECT_TRUE(readFile(path) == FILE_DATA) << "the edit was not saved";
  EXPECT_TRUE(SAVED_DATA == FILE_DATA);
  EXPECT_TRUE(desk.errorReports.empty());
}

// Another window's save in place of a file was cut short while this program ran: opening
// that file takes it back first, and tells.
TEST_F(Recovery, AtEveryOpenTheInterruptedSaveIsTakenBackBeforeTheFileIsRead) {
  const std::string first = file("first.bin", "first");
  const std::string old(2 * BLOCK, 'b');
  const std::string second = file("second.bin", old);
  desk.answerFile(first);
  ASSERT_EQ(run(), STILL_RUNNING);
  EXPECT_TRUE(desk.messageBoxes.empty());
  killedSaveInPlace(second, changedAt(old, {5, BLOCK + 5}));
  desk.answerFile(second);
  desk.tick({menu(MENU_OPEN)});
  rt::doEvents();
  ASSERT_EQ(desk.messageBoxes.size(), 1u);
  EXPECT_EQ(desk.messageBoxes[0].text, second + TAKEN_BACK);
  EXPECT_EQ(FILE_NAME, second);
  EXPECT_TRUE(FILE_DATA == old);
  EXPECT_TRUE(readFile(second) == old);
}

// A journal whose file has been changed otherwise since is left alone, and told of with
// a warning once a run: not again at the next open.
TEST_F(Recovery, AFileChangedOtherwiseIsLeftAloneAndToldOfOnce) {
  const std::string old(2 * BLOCK, 'c');
  const std::string path = file("data.bin", old);
  killedSaveInPlace(path, changedAt(old, {7}));
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(BLOCK + 8);
    f.put('?');  // outside what the save wrote: the journal no longer gives the old file
  }
  const std::string changed = readFile(path);
  const rt::MessageBoxRequest m = startAndOpenAgain(path);
  EXPECT_EQ(m.caption, "中断された保存");
  EXPECT_EQ(m.text.compare(0, path.size() + 1, path + "\n"), 0) << m.text;
  EXPECT_NE(m.text.find("元に戻していません"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find((state / "nokkura").string()), std::string::npos) << m.text;  // where the record is
  EXPECT_EQ(m.buttons, rt::MB_OK);
  EXPECT_EQ(m.icon, rt::MB_ICON_EXCLAMATION);
  EXPECT_TRUE(FILE_DATA == changed);
  EXPECT_TRUE(readFile(path) == changed);
  EXPECT_EQ(desk.count("open-dialog"), 2);
}

// A journal that is not the user's alone (here: others may read and write it) is never
// applied: the file is opened as it is, and the box says so once, with the journal's path.
TEST_F(Recovery, AJournalThatIsNotTheUsersOwnIsNeverAppliedAndToldOfWithItsPath) {
  const std::string old(2 * BLOCK, 'd');
  const std::string path = file("data.bin", old);
  killedSaveInPlace(path, changedAt(old, {3, BLOCK + 3}));
  const std::string left = readFile(path);
  std::string journal;
  for (const auto& e : std::filesystem::directory_iterator(state / "nokkura")) journal = e.path().string();
  std::filesystem::permissions(journal, std::filesystem::perms(0666));
  const rt::MessageBoxRequest m = startAndOpenAgain(path);
  EXPECT_EQ(m.caption, "中断された保存の記録");
  EXPECT_EQ(m.text.compare(0, journal.size() + 1, journal + "\n"), 0) << m.text;
  EXPECT_NE(m.text.find("モード 0666"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("使わず"), std::string::npos) << m.text;
  EXPECT_EQ(m.icon, rt::MB_ICON_EXCLAMATION);
  EXPECT_TRUE(FILE_DATA == left);
  EXPECT_TRUE(readFile(path) == left);
  EXPECT_TRUE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace test
