// tests/program/save_test.cpp - Save and Save As: the bytes on disk, the name and title, failed saves.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "runtime/store/test_seam.h"
#include "tests/program/failing_calls.h"
#include "tests/program/fixture.h"
#include "tests/shared/held_lock.h"

namespace test {
namespace {

constexpr int MENU_OPEN = 256, MENU_SAVE = 257, MENU_SAVE_AS = 258;
constexpr int KEY_LEFT = 29;

std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

std::string titleFor(const std::string& path, int page, int pages) {
  return "Nokkura  ﾌｧｲﾙ名=" + path + "  ﾍﾟｰｼﾞ= " + std::to_string(page) + "/" + std::to_string(pages);
}

// Runs as a user without privileges for as long as it lives, where the tests run as
// root (root may write any file). Anyone else is such a user already.
class Unprivileged {
 public:
  explicit Unprivileged(const std::filesystem::path& dir) : root_(::geteuid() == 0) {
    if (!root_) return;
    EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(::setgroups(0, nullptr), 0);
    EXPECT_EQ(::setegid(65534), 0);
    EXPECT_EQ(::seteuid(65534), 0);
  }
  ~Unprivileged() {
    if (!root_) return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }

 private:
  bool root_;
};

// Save through the menu writes the document exactly: every byte value, with 0x1A and lone
// CR and LF, an edited byte, nothing at all. Same length, nothing added or converted.
TEST_F(ProgramTest, SaveWritesTheDocumentByteForByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string typed;  // hex digits typed on the first byte before saving
    std::string saved;
  };
  std::string edited = allByteValues();
  edited[0] = '\x4f';
  const Case cases[] = {
      {"every byte value", allByteValues(), "", allByteValues()},
      {"every byte value, first one edited", allByteValues(), "4f", edited},
      {"end-of-file mark and lone line ends", "\x1a\rA\nB\r\n\n\r\x1a", "", "\x1a\rA\nB\r\n\n\r\x1a"},
      {"a lone CR edited to LF", "\r", "0a", "\n"},
      {"0 bytes", "", "", ""},
      {"a whole page and one byte", std::string(257, '\xff'), "00", std::string(1, '\0') + std::string(256, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RESETSTATE();
    desk = ScriptedDesktop();
    desk.keys(c.typed);
    desk.tick({menu(MENU_SAVE)});
    startWith(c.bytes);
    const std::string path = (dir / "data.bin").string();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(readFile(path), c.saved);
    EXPECT_EQ(std::filesystem::file_size(path), c.bytes.size());
    EXPECT_EQ(SAVED_DATA, FILE_DATA);
    EXPECT_EQ(desk.count("message"), 0);
    EXPECT_EQ(desk.count("error"), 0);
    EXPECT_EQ(desk.count("wait on"), 2);  // the load and the save
    EXPECT_FALSE(desk.waitCursor);
  }
}

TEST_F(ProgramTest, SavingAnUnmodifiedDocumentRewritesItAndAsksNothing) {
  startWith("abcdef");
  const auto before = rt::fileStamp(FILE_NAME);
  desk.clearTranscript();
  SAVEF_ON(MAIN_FORM);
  EXPECT_EQ(readFile(FILE_NAME), "abcdef");
  EXPECT_FALSE(rt::fileStamp(FILE_NAME).sameFile(before));  // written anew, not left alone
  // Nothing but the wait cursor: no question, no title, no redraw.
  EXPECT_EQ(desk.transcript, (std::vector<std::string>{"wait on", "wait off"}));
}

TEST_F(ProgramTest, SaveAsToANewNameCreatesItAndTheTitleAndLaterSavesFollow) {
  desk.answerFile(file("data.bin", "hello"));  // the document, opened at start-up
  const std::string other = (dir / "copy.txt").string();
  desk.answerFile(other);
  desk.tick({menu(MENU_SAVE_AS)});
  desk.keys("7");
  desk.tick({menu(MENU_SAVE)});
  ASSERT_EQ(run(), STILL_RUNNING);
  ASSERT_EQ(desk.fileDialogs.size(), 2u);
  const rt::FileDialogRequest& d = desk.fileDialogs[1];
  EXPECT_EQ(d.kind, rt::FileDialogRequest::SAVE);
  EXPECT_EQ(d.owner, rt::MAIN_WINDOW);
  EXPECT_EQ(d.title, "名前を付けて保存");
  EXPECT_EQ(d.startName, "");  // the first Save As proposes nothing, not the open file
  EXPECT_EQ(d.filter,
            "テキスト ファイル(*.txt);BASIC ソース(*.bas,*.sub);HTML  テキスト(*.html,*.htm);すべてのファイル(*.*)");
  EXPECT_EQ(d.selected, 1);
  EXPECT_EQ(FILE_NAME, other);
  EXPECT_EQ(SAVEAS_NAME, other);
  EXPECT_EQ(OPEN_NAME, (dir / "data.bin").string());  // the next open still starts from the file opened
  EXPECT_EQ(readFile(other), "xello");                // the later Save went to the new name
  EXPECT_EQ(readFile((dir / "data.bin").string()), "hello");
  EXPECT_EQ(desk.caption, titleFor(other, 1, 1));
  EXPECT_EQ(SAVED_DATA, FILE_DATA);
}

TEST_F(ProgramTest, SaveAsOntoALongerFileReplacesItWhole) {
  desk.answerFile(file("data.bin", "abc"));  // the document, opened at start-up
  const std::string longer = file("long.bin", std::string(5000, 'L'));
  desk.answerFile(longer);
  desk.tick({menu(MENU_SAVE_AS)});
  ASSERT_EQ(run(), STILL_RUNNING);
  EXPECT_EQ(readFile(longer), "abc");
}

TEST_F(ProgramTest, ANameWithoutExtensionIsSavedWithoutOne) {
  desk.answerFile(file("data.bin", "abc"));  // the document, opened at start-up
  desk.answerFile((dir / "noext").string());
  desk.tick({menu(MENU_SAVE_AS)});
  ASSERT_EQ(run(), STILL_RUNNING);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"data.bin", "noext"}));
  EXPECT_EQ(readFile((dir / "noext").string()), "abc");
}

TEST_F(ProgramTest, SecondSaveAsStartsFromTheFirstsNameEvenAfterAnotherOpen) {
  desk.answerFile(file("data.bin", "abc"));  // the document, opened at start-up
  const std::string first = (dir / "first.bin").string(), second = (dir / "second.bin").string();
  const std::string other = file("other.bin", "other");
  desk.answerFile(first);
  desk.tick({menu(MENU_SAVE_AS)});
  desk.answerFile(other);
  desk.tick({menu(MENU_OPEN)});
  desk.answerFile(second);
  desk.tick({menu(MENU_SAVE_AS)});
  ASSERT_EQ(run(), STILL_RUNNING);
  std::vector<std::string> dialogs;
  for (const auto& d : desk.fileDialogs)
    dialogs.push_back((d.kind == rt::FileDialogRequest::OPEN ? "open " : "save ") + d.startName);
  const std::string start = (dir / "data.bin").string();
  EXPECT_EQ(dialogs, (std::vector<std::string>{"open ", "save ", "open " + start, "save " + first}));
  EXPECT_EQ(readFile(second), "other");
  EXPECT_EQ(SAVEAS_NAME, second);
}

TEST_F(ProgramTest, CancelledSaveAsChangesNothingAndHidesTheCaret) {
  desk.answerFile(file("data.bin", "abc"));  // the document, opened at start-up
  desk.keys("9");
  desk.cancelFile();
  desk.tick({menu(MENU_SAVE_AS)});
  ASSERT_EQ(run(), STILL_RUNNING);
  EXPECT_EQ(FILE_NAME, (dir / "data.bin").string());
  EXPECT_EQ(SAVEAS_NAME, "");
  EXPECT_EQ(desk.caption, titleFor(FILE_NAME, 1, 1));
  EXPECT_EQ(readFile(FILE_NAME), "abc");
  EXPECT_NE(SAVED_DATA, FILE_DATA);
  EXPECT_EQ(desk.count("wait on"), 1);  // only the load
  EXPECT_EQ(runtime->grid().col(), 0);
  EXPECT_EQ(runtime->grid().row(), 0);
  EXPECT_FALSE(runtime->grid().caretVisible());
}

// A Save As that fails keeps the old name, the Save As start and the title; the
// document stays modified; the error is reported and the program goes on.
TEST_F(ProgramTest, FailedSaveAsKeepsNameStartTitleAndEdits) {
  desk.answerFile(file("data.bin", "abc"));  // the document, opened at start-up
  const std::string first = (dir / "first.bin").string();
  const std::string nowhere = (dir / "gone" / "x.bin").string();
  desk.answerFile(first);
  desk.tick({menu(MENU_SAVE_AS)});
  desk.keys("5");
  desk.answerFile(nowhere);
  desk.tick({menu(MENU_SAVE_AS)});
  desk.keys("0");  // the program still takes keys after the report
  ASSERT_EQ(run(), STILL_RUNNING);
  ASSERT_EQ(desk.errorReports.size(), 1u);
  EXPECT_NE(desk.errorReports[0].find("nokkura.EXE|\n"), std::string::npos);
  EXPECT_NE(desk.errorReports[0].find(":エラー[76]"), std::string::npos) << desk.errorReports[0];  // no such folder
  EXPECT_EQ(FILE_NAME, first);
  EXPECT_EQ(SAVEAS_NAME, first);
  EXPECT_EQ(desk.caption, titleFor(first, 1, 1));
  EXPECT_EQ(FILE_DATA, "\x50" "bc");
  EXPECT_EQ(SAVED_DATA, "abc");
  EXPECT_EQ(readFile(first), "abc");
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
  EXPECT_FALSE(desk.waitCursor);
}

// A file the user may not write is not replaced, even in a folder that would let a
// rename do it: error 75, the file as it was, the edits kept.
TEST_F(ProgramTest, ReadOnlyFileIsNotReplacedAndTheEditsStay) {
  const std::string path = file("data.bin", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  desk.answerFile(path);
  desk.keys("4");
  desk.tick({menu(MENU_SAVE)});
  desk.keys("1");
  {
    Unprivileged user(dir);
    ASSERT_EQ(run(), STILL_RUNNING);
  }
  ASSERT_EQ(desk.errorReports.size(), 1u);
  EXPECT_NE(desk.errorReports[0].find(":エラー[75]"), std::string::npos) << desk.errorReports[0];
  EXPECT_EQ(readFile(path), "abc");
  EXPECT_EQ(FILE_DATA, "\x41" "bc");
  EXPECT_EQ(SAVED_DATA, "abc");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"data.bin"});
}

// The folder of the document went away (a removed stick): Save reports it, keeps the
// edits, and the next command runs.
TEST_F(ProgramTest, SaveIntoAVanishedFolderIsReportedAndTheProgramGoesOn) {
  std::filesystem::create_directories(dir / "stick");
  desk.answerFile(file("stick/a.bin", "abc"));
  desk.keys("7");
  ASSERT_EQ(run(), STILL_RUNNING);
  std::filesystem::remove_all(dir / "stick");
  desk.tick({menu(MENU_SAVE)});
  rt::doEvents();  // the key loop's event step
  ASSERT_EQ(desk.errorReports.size(), 1u);
  EXPECT_NE(desk.errorReports[0].find(":エラー[76]"), std::string::npos) << desk.errorReports[0];  // a path error
  EXPECT_EQ(FILE_DATA, "\x71" "bc");
  EXPECT_NE(SAVED_DATA, FILE_DATA);
  EXPECT_FALSE(desk.waitCursor);
  EXPECT_FALSE(std::filesystem::exists(dir / "stick"));
}

// Under a file-size limit smaller than the document the save fails on the real path: the
// limit's signal does not end the program, the file stays as it was, the edits stay.
TEST_F(ProgramTest, AFileSizeLimitIsAnErrorAndTheEditsStay) {
  const std::string old(5000, 'o');
  desk.answerFile(file("data.bin", old));
  desk.keys("4");
  desk.tick({menu(MENU_SAVE)});
  desk.keys("1");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = run();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_EQ(result, STILL_RUNNING);
  ASSERT_EQ(desk.errorReports.size(), 1u);
  EXPECT_NE(desk.errorReports[0].find(":エラー[61]"), std::string::npos) << desk.errorReports[0];
  EXPECT_EQ(readFile(FILE_NAME), old);
  EXPECT_EQ(FILE_DATA.substr(0, 2), "\x41" "o");  // both digits typed: the key after the report was served
  EXPECT_EQ(SAVED_DATA, old);
  EXPECT_FALSE(desk.waitCursor);
}

// The file is saved and only its folder could not be synced: the error is reported,
// but the document counts as saved, under its new name after a Save As, so nothing
// asks to save it again, nor whether to overwrite it.
TEST_F(ProgramTest, AFolderSyncFailureAfterTheSaveIsReportedAndTheSaveStands) {
  for (const bool saveAs : {false, true}) {
    SCOPED_TRACE(saveAs ? "Save As" : "Save");
    RESETSTATE();
    desk = ScriptedDesktop();
    const std::string opened = file("data.bin", "abc");
    const std::string target = saveAs ? (dir / "copy.bin").string() : opened;
    desk.answerFile(opened);
    if (saveAs) desk.answerFile(target);
    desk.keys("4");
    desk.tick({menu(saveAs ? MENU_SAVE_AS : MENU_SAVE)});
    {
      FailingCalls folderSync(FileCall::FSYNC, 2, true);  // the new file's sync passes, the folder's fails
      ASSERT_EQ(run(), STILL_RUNNING);
    }
    ASSERT_EQ(desk.errorReports.size(), 1u);
    EXPECT_NE(desk.errorReports[0].find(":エラー[57]"), std::string::npos) << desk.errorReports[0];
    EXPECT_EQ(readFile(target), "\x41" "bc");
    EXPECT_EQ(SAVED_DATA, FILE_DATA);
    EXPECT_EQ(FILE_NAME, target);
    EXPECT_EQ(SAVEAS_NAME, saveAs ? target : "");
    EXPECT_EQ(desk.caption, titleFor(target, 1, 1));
    EXPECT_EQ(CHECKFILE(), 0);
    EXPECT_TRUE(desk.messageBoxes.empty());
    // The file written is the one the next save expects: it is not taken for another
    // program's change.
    desk.tick({menu(MENU_SAVE)});
    rt::doEvents();
    EXPECT_TRUE(desk.messageBoxes.empty());
    EXPECT_EQ(desk.errorReports.size(), 1u);
  }
}

// A folder that takes no new file, the file itself writable: the save goes in place.
// When it fails, what was written is taken back, or the report says that the file may
// hold part of the edits; either way the program goes on with the edits.
TEST_F(ProgramTest, AFailedSaveInPlaceKeepsTheEditsAndSaysWhatTheFileHolds) {
  struct Case {
    const char* what;
    FileCall call;
    bool once;
    const char* said;  // in the report
  };
  const Case cases[] = {
      {"a write fails once", FileCall::PWRITE, true, "ファイルは元のまま"},
      {"the sync fails once", FileCall::FSYNC, true, "ファイルは元のまま"},
      {"every write fails", FileCall::PWRITE, false, "編集の一部だけが書き込まれているかもしれません"},
      {"every sync fails", FileCall::FSYNC, false, "名前を付けて別のファイルに保存してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RESETSTATE();
    desk = ScriptedDesktop();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    const std::string path = file("data.bin", "abc");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    desk.answerFile(path);
    desk.keys("4");
    desk.tick({menu(MENU_SAVE)});
    desk.keys("1");
    {
      Unprivileged user(dir);
      ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
      FailingCalls failing(c.call, 1, c.once, dir.string());  // the document's calls, not the journal's
      ASSERT_EQ(run(), STILL_RUNNING);
    }
    ASSERT_EQ(desk.errorReports.size(), 1u);
    EXPECT_NE(desk.errorReports[0].find(":エラー[57]"), std::string::npos) << desk.errorReports[0];
    EXPECT_NE(desk.errorReports[0].find(c.said), std::string::npos) << desk.errorReports[0];
    if (c.once) {
      EXPECT_EQ(readFile(path), "abc");
    }
    EXPECT_EQ(FILE_DATA, "\x41" "bc");
    EXPECT_EQ(SAVED_DATA, "abc");
    EXPECT_FALSE(desk.waitCursor);
  }
}

// Another program holds the save's lock on the file for longer than a save waits: the
// save says so in words, the file and the edits stay, and the program goes on. On a
// file system that keeps no locks, the save goes on as it always did.
TEST_F(ProgramTest, ALockHeldTooLongIsReportedAndAFileSystemWithoutLocksSavesAsEver) {
  const auto wait = rt::saveLockWait;
  rt::saveLockWait = std::chrono::milliseconds(200);
  for (const bool noLocks : {false, true}) {
    SCOPED_TRACE(noLocks ? "no locks" : "held too long");
    RESETSTATE();
    desk = ScriptedDesktop();
    const std::string path = file("data.bin", "abc");
    desk.answerFile(path);
    desk.keys("4");
    ASSERT_EQ(run(), STILL_RUNNING);
    HeldLock held(path);  // another Nokkura saving the file
    {
      LockWatch watch({}, noLocks);
      desk.tick({menu(MENU_SAVE)});
      rt::doEvents();
    }
    held.release();
    if (noLocks) {
      EXPECT_TRUE(desk.errorReports.empty());
      EXPECT_EQ(readFile(path), "\x41" "bc");
      EXPECT_EQ(SAVED_DATA, FILE_DATA);
    } else {
      ASSERT_EQ(desk.errorReports.size(), 1u);
      EXPECT_NE(desk.errorReports[0].find(":エラー[75]"), std::string::npos) << desk.errorReports[0];
      EXPECT_NE(desk.errorReports[0].find("このファイルのロックが外れるのを 1 秒待ちましたが外れなかったため、保存できませんでした"),
                std::string::npos)
          << desk.errorReports[0];
      EXPECT_EQ(readFile(path), "abc");
      EXPECT_EQ(FILE_DATA, "\x41" "bc");
      EXPECT_EQ(SAVED_DATA, "abc");
    }
    EXPECT_FALSE(desk.waitCursor);
  }
  rt::saveLockWait = wait;
}

// A save in place that failed and was taken back leaves the file's own bytes with a new
// modification time; one that could not be taken back leaves what this program wrote.
// Either way that file is what the next Save expects: it saves without asking whether
// to overwrite another program's change. The same holds for Save As onto another name
// of the same file.
TEST_F(ProgramTest, AfterAFailedSaveInPlaceTheNextSaveDoesNotBlameAnotherProgram) {
  struct Case {
    const char* what;
    FileCall call;
    bool once;
    bool asOtherName = false;  // the failed save is Save As onto a hard link to the file
  };
  const Case cases[] = {
      {"a write fails once, taken back", FileCall::PWRITE, true},
      {"the sync fails once, taken back", FileCall::FSYNC, true},
      {"every write fails, not taken back", FileCall::PWRITE, false},
      {"Save As onto another name of the file, a write fails once, taken back", FileCall::PWRITE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RESETSTATE();
    desk = ScriptedDesktop();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    const std::string path = file("data.bin", std::string(5000, 'o'));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    desk.answerFile(path);
    desk.keys("4");
    if (c.asOtherName) {
      const std::string other = (dir / "other.bin").string();
      std::filesystem::remove(other);
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
      desk.answerFile(other);
      desk.tick({menu(MENU_SAVE_AS)});
    } else {
      desk.tick({menu(MENU_SAVE)});
    }
    {
      Unprivileged user(dir);
      ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
      FailingCalls failing(c.call, 1, c.once, dir.string());
      ASSERT_EQ(run(), STILL_RUNNING);
      ASSERT_EQ(desk.errorReports.size(), 1u);
    }
    desk.answerMessage(rt::ID_NO);  // were the file taken for another program's, the question keeps it
    desk.tick({menu(MENU_SAVE)});
    {
      Unprivileged user(dir);
      rt::doEvents();  // the next save, in place again
    }
    EXPECT_TRUE(desk.messageBoxes.empty()) << desk.messageBoxes[0].text;
    EXPECT_EQ(desk.errorReports.size(), 1u) << desk.errorReports.back();
    EXPECT_EQ(readFile(path), FILE_DATA);
    EXPECT_EQ(SAVED_DATA, FILE_DATA);
  }
}

}  // namespace
}  // namespace test
