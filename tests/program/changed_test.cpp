// tests/program/changed_test.cpp - a save over a file that another program changed since it was opened or saved.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/program/failing_calls.h"
#include "tests/program/fixture.h"
#include "tests/shared/held_lock.h"

namespace test {
namespace {

constexpr int MENU_OPEN = 256, MENU_SAVE = 257, MENU_SAVE_AS = 258, MENU_EXIT = 260;

const std::string ORIGINAL = "abcdef";
const std::string EDITED = "Qbcdef";  // "5" typed over the first digit: 61 becomes 51

std::string questionText(const std::string& path) {
  return path + "\nこのファイルは、開いた後でほかのプログラムによって変更されています。\n上書きしますか";
}

// Sets a file's modification time, to the nanosecond.
void setMtime(const std::string& path, timespec t) {
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

timespec mtimeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

// Another program puts a new file of these bytes in place of path, with path's time.
void replaceWith(const std::string& path, const std::string& bytes) {
  const timespec t = mtimeOf(path);
  const std::string other = path + ".new";
  std::ofstream(other, std::ios::binary) << bytes;
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  setMtime(path, t);
}

// What another program does to the document's file after it was opened. The changes
// that keep the size also keep the modification time where they can, so that only the
// part of the stamp under test tells them.
struct Change {
  const char* what;
  std::function<void(const std::string&)> apply;
  bool asks;              // the save asks before it overwrites
  std::string afterwards; // what the file holds after the change ("" where it is gone)
};

class Changed : public ProgramTest {
 protected:
  // A fresh program for the next case of a table.
  void fresh() {
    RESETSTATE();
    desk = ScriptedDesktop();
    runtime.reset();
    runtime = std::make_unique<rt::Runtime>(desk, rt::PROGRAM);
    desk.createForm(*runtime);
  }
  // Starts on ORIGINAL with "5" typed, then lets `change` act on the file.
  std::string openAndEdit() {
    desk.answerFile(file("data.bin", ORIGINAL));
    desk.keys("5");
    EXPECT_EQ(run(), STILL_RUNNING);
    EXPECT_EQ(FILE_DATA, EDITED);
    return FILE_NAME;
  }
  // File > Save As onto target, with the answer to the overwrite question where one is due.
  void saveAs(const std::string& target, int answer = 0) {
    desk.answerFile(target);
    if (answer) desk.answerMessage(answer);
    desk.tick({menu(MENU_SAVE_AS)});
    rt::doEvents();
  }
};

const Change CHANGES[] = {
    {"nothing changed", [](const std::string&) {}, false, ORIGINAL},
    {"grown",
     [](const std::string& p) {
       std::ofstream(p, std::ios::binary | std::ios::app) << "ghi";
     },
     true, "abcdefghi"},
    {"shrunk",
     [](const std::string& p) {
       const timespec t = mtimeOf(p);
       ASSERT_EQ(::truncate(p.c_str(), 2), 0);
       setMtime(p, t);
     },
     true, "ab"},
    {"replaced by a file of the same size and time",
     [](const std::string& p) { replaceWith(p, "ABCDEF"); }, true, "ABCDEF"},
    {"touched one nanosecond later, same size and bytes",
     [](const std::string& p) {
       timespec t = mtimeOf(p);
       if (++t.tv_nsec == 1000000000) t.tv_sec += 1, t.tv_nsec = 0;
       setMtime(p, t);
     },
     true, ORIGINAL},
    {"saved by another Nokkura", [](const std::string& p) { rt::saveFile(p, "zzzzzz"); }, true,
     "zzzzzz"},
    {"vanished", [](const std::string& p) { std::filesystem::remove(p); }, false, ""},
    // Whoever may write the folder puts a link to a name that does not exist in its place:
    // a save without asking would create that name with the document's bytes.
    {"replaced by a symbolic link to a name that does not exist",
     [](const std::string& p) {
       std::filesystem::remove(p);
       std::filesystem::create_symlink(std::filesystem::path(p).parent_path() / "elsewhere.bin", p);
     },
     true, ""},
};

// File > Save over each change, answered はい and いいえ (いいえ is also what the box's
// close box and Esc answer). はい writes the document; いいえ writes nothing and keeps the
// edits; a file that is unchanged or gone is saved without a question.
TEST_F(Changed, SaveAsksBeforeOverwritingWhatAnotherProgramChanged) {
  for (const Change& c : CHANGES) {
    for (int answer : {rt::ID_YES, rt::ID_NO}) {
      if (!c.asks && answer == rt::ID_NO) continue;
      SCOPED_TRACE(std::string(c.what) + (answer == rt::ID_YES ? ", はい" : ", いいえ"));
      fresh();
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      const std::string path = openAndEdit();
      c.apply(path);
      if (c.asks) desk.answerMessage(answer);
      desk.clearTranscript();
      desk.tick({menu(MENU_SAVE)});
      rt::doEvents();

      EXPECT_EQ(desk.count("error"), 0);
      ASSERT_EQ(desk.messageBoxes.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        const rt::MessageBoxRequest& m = desk.messageBoxes[0];
        EXPECT_EQ(m.owner, rt::MAIN_WINDOW);
        EXPECT_EQ(m.caption, "上書きの確認");
        EXPECT_EQ(m.text, questionText(path));
        EXPECT_EQ(m.buttons, rt::MB_YES_NO | rt::MB_DEFBUTTON2);  // いいえ, which loses nothing, is the default
        EXPECT_EQ(m.icon, rt::MB_ICON_EXCLAMATION);
        EXPECT_EQ(desk.transcript.at(0).compare(0, 8, "message "), 0);  // asked before the wait cursor shows
      }
      const bool saved = !c.asks || answer == rt::ID_YES;
      EXPECT_EQ(readFile(path), saved ? EDITED : c.afterwards);
      EXPECT_EQ(FILE_DATA, EDITED);
      EXPECT_EQ(SAVED_DATA, saved ? EDITED : ORIGINAL);
      EXPECT_EQ(FILE_NAME, path);
      EXPECT_FALSE(desk.waitCursor);

      // What the save wrote is what the next save expects: it asks nothing more. What the
      // user kept is still changed: the next save asks again.
      desk.messageBoxes.clear();
      if (!saved) desk.answerMessage(rt::ID_YES);
      desk.tick({menu(MENU_SAVE)});
      rt::doEvents();
      EXPECT_EQ(desk.messageBoxes.size(), saved ? 0u : 1u);
      EXPECT_EQ(readFile(path), EDITED);
    }
  }
}

// A folder, a FIFO or a link going round in a loop where the document's file was: the
// save asks first, as for any change. いいえ leaves it be; はい cannot write there, which
// is reported (the save never blocks on the FIFO); the edits stay either way.
TEST_F(Changed, WhatIsNoFileNowInPlaceOfTheDocumentIsAskedAboutAndNeverWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> put;
    std::function<bool(const std::string&)> stillThere;
    int error;
  } const cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       [](const std::string& p) { return std::filesystem::is_directory(p); }, rt::ERR_ACCESS},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       [](const std::string& p) { return std::filesystem::is_fifo(p); }, rt::ERR_ACCESS},
      {"a link that goes round in a loop",
       [](const std::string& p) { std::filesystem::create_symlink(std::filesystem::path(p).filename(), p); },
       [](const std::string& p) { return std::filesystem::is_symlink(p); }, rt::ERR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    for (int answer : {rt::ID_NO, rt::ID_YES}) {
      SCOPED_TRACE(std::string(c.what) + (answer == rt::ID_YES ? ", はい" : ", いいえ"));
      fresh();
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      const std::string path = openAndEdit();
      std::filesystem::remove(path);
      c.put(path);
      desk.answerMessage(answer);
      desk.tick({menu(MENU_SAVE)});
      rt::doEvents();
      ASSERT_EQ(desk.messageBoxes.size(), 1u);
      EXPECT_EQ(desk.messageBoxes[0].text, questionText(path));
      if (answer == rt::ID_YES) {
        ASSERT_EQ(desk.errorReports.size(), 1u);
        EXPECT_NE(desk.errorReports[0].find(":エラー[" + std::to_string(c.error) + "]"), std::string::npos)
            << desk.errorReports[0];
      } else {
        EXPECT_TRUE(desk.errorReports.empty());
      }
      EXPECT_TRUE(c.stillThere(path));
      EXPECT_EQ(FILE_DATA, EDITED);
      EXPECT_EQ(SAVED_DATA, ORIGINAL);
      EXPECT_FALSE(desk.waitCursor);
    }
  }
}

// Holds the save's lock on a file through an open file description of its own, as
// another window in the middle of saving that file does.
class OtherWindowsSave {
 public:
  explicit OtherWindowsSave(const std::string& path) : path_(path), lock_(path) {}
  // Its save ends as every save does: its new file takes the name, then its lock goes.
  void finish(const std::string& bytes) {
    std::ofstream(path_ + ".other", std::ios::binary) << bytes;
    ASSERT_EQ(::rename((path_ + ".other").c_str(), path_.c_str()), 0);
    lock_.release();
  }

 private:
  std::string path_;
  HeldLock lock_;
};

// Two windows have the file open, and the other one is in the middle of saving it when
// this one saves. This save waits for the other's lock; meanwhile the other's new file
// takes the name. Holding the lock, this save finds that file, not the one it opened: it
// asks before overwriting it, as for any other program's change (and with the wait
// cursor gone). いいえ keeps the other window's bytes and this one's edits.
TEST_F(Changed, ASaveThatWaitedForAnotherWindowsSaveAsksBeforeOverwritingIt) {
  for (int answer : {rt::ID_NO, rt::ID_YES}) {
    SCOPED_TRACE(answer == rt::ID_YES ? "はい" : "いいえ");
    fresh();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = openAndEdit();
    OtherWindowsSave other(path);
    LockWatch watch([&] { other.finish("OTHERS"); });
    desk.answerMessage(answer);
    desk.clearTranscript();
    desk.tick({menu(MENU_SAVE)});
    rt::doEvents();

    EXPECT_EQ(watch.refused(), 1);  // it waited for the other's lock, once
    EXPECT_EQ(desk.count("error"), 0);
    ASSERT_EQ(desk.messageBoxes.size(), 1u);
    EXPECT_EQ(desk.messageBoxes[0].caption, "上書きの確認");
    EXPECT_EQ(desk.messageBoxes[0].text, questionText(path));
    const auto asked = std::find(desk.transcript.begin(), desk.transcript.end(), "message 上書きの確認|" + questionText(path));
    ASSERT_NE(asked, desk.transcript.end());
    EXPECT_EQ(*(asked - 1), "wait off");
    EXPECT_EQ(readFile(path), answer == rt::ID_YES ? EDITED : "OTHERS");
    EXPECT_EQ(SAVED_DATA, answer == rt::ID_YES ? EDITED : ORIGINAL);
    EXPECT_EQ(FILE_DATA, EDITED);
    EXPECT_FALSE(desk.waitCursor);
  }
}

// The file has gone, so the save writes without asking; but as it puts its new file in
// place, another program puts one of its own at the name. That one is not replaced: the
// save asks, as for any change, and いいえ keeps the other's bytes and the edits, with
// no file of the save's left in the folder.
TEST_F(Changed, AFileThatComesToTheNameDuringTheSaveIsAskedAboutNotReplaced) {
  const std::string path = openAndEdit();
  std::filesystem::remove(path);
  RenameWatch watch([](const std::string& to) { std::ofstream(to, std::ios::binary) << "OTHERS"; });
  desk.answerMessage(rt::ID_NO);
  desk.tick({menu(MENU_SAVE)});
  rt::doEvents();

  EXPECT_EQ(desk.count("error"), 0);
  ASSERT_EQ(desk.messageBoxes.size(), 1u);
  EXPECT_EQ(desk.messageBoxes[0].caption, "上書きの確認");
  EXPECT_EQ(readFile(path), "OTHERS");
  EXPECT_EQ(FILE_DATA, EDITED);
  EXPECT_EQ(SAVED_DATA, ORIGINAL);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"data.bin"});
}

// The save question's はい, then the file found changed: its いいえ answers the save
// question as a cancel, so the exit, close or open does not go ahead and nothing is
// discarded; its はい saves and the caller goes on.
TEST_F(Changed, InsideTheSaveQuestionKeepingTheFileCancels) {
  enum Caller { OPEN, EXIT, CLOSE, SHUTDOWN };
  struct Case {
    const char* what;
    Caller caller;
    int answer;
    bool ended, opened;
  } const cases[] = {
      {"exit, いいえ", EXIT, rt::ID_NO, false, false},
      {"exit, はい", EXIT, rt::ID_YES, true, false},
      {"close request, いいえ", CLOSE, rt::ID_NO, false, false},
      {"shut-down, はい", SHUTDOWN, rt::ID_YES, true, false},
      {"open, いいえ", OPEN, rt::ID_NO, false, false},
      {"open, はい", OPEN, rt::ID_YES, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const std::string b = file("b.bin", "the other file");
    const std::string path = openAndEdit();
    std::ofstream(path, std::ios::binary | std::ios::app) << "ghi";  // grown by another program
    desk.answerMessage(rt::ID_YES);  // the save question
    desk.answerMessage(c.answer);    // the file was changed: overwrite it?
    desk.answerFile(b);              // the open dialog, where it comes
    desk.clearTranscript();
    bool ended = false;
    switch (c.caller) {
      case OPEN: OPEN_ON(MAIN_FORM); break;
      case EXIT:
        try {
          OWARI_ON(MAIN_FORM);
        } catch (const rt::ProgramEnd& e) {
          ended = e.exitCode == 0;
        }
        break;
      case CLOSE: ended = runtime->ending().closeRequest() == rt::Ending::CloseAnswer::GRANTED; break;
      case SHUTDOWN: ended = runtime->ending().sessionQuestion(true) == 0; break;  // granted
    }

    EXPECT_EQ(ended, c.ended);
    ASSERT_EQ(desk.messageBoxes.size(), 2u);
    EXPECT_EQ(desk.messageBoxes[0].caption, "ファイルの保存");
    EXPECT_EQ(desk.messageBoxes[1].text, questionText(path));
    EXPECT_EQ(desk.count("error"), 0);
    EXPECT_EQ(readFile(path), c.answer == rt::ID_YES ? EDITED : "abcdefghi");
    EXPECT_EQ(desk.count("open-dialog"), c.opened ? 1 : 0);
    if (c.opened) {
      EXPECT_EQ(FILE_NAME, b);
    } else if (!c.ended) {
      EXPECT_FALSE(runtime->ending().endRequested());
      EXPECT_EQ(FILE_NAME, path);
      EXPECT_EQ(FILE_DATA, EDITED);
      EXPECT_EQ(SAVED_DATA, ORIGINAL);
    }
  }
}

// Save As onto another file never asks this, however that file came to be; onto the
// document's own file it does, and いいえ keeps the name, the Save As start and the title.
TEST_F(Changed, SaveAsAsksOnlyOverTheDocumentsOwnFile) {
  {
    SCOPED_TRACE("onto another file, changed a moment ago");
    const std::string path = openAndEdit();
    const std::string other = file("other.bin", "written just now");
    saveAs(other);
    EXPECT_EQ(desk.messageBoxes.size(), 0u);
    EXPECT_EQ(readFile(other), EDITED);
    EXPECT_EQ(FILE_NAME, other);
    EXPECT_EQ(readFile(path), ORIGINAL);
    // From now on that file is the document's: another program changing it is asked about.
    std::ofstream(other, std::ios::binary | std::ios::app) << "ghi";
    desk.answerMessage(rt::ID_NO);
    desk.tick({menu(MENU_SAVE)});
    rt::doEvents();
    ASSERT_EQ(desk.messageBoxes.size(), 1u);
    EXPECT_EQ(desk.messageBoxes[0].text, questionText(other));
    EXPECT_EQ(readFile(other), EDITED + "ghi");
  }
  {
    SCOPED_TRACE("onto the document's own file, replaced by another program");
    fresh();
    const std::string path = openAndEdit();
    const std::string title = desk.caption;
    replaceWith(path, "ABCDEF");
    saveAs(path, rt::ID_NO);
    ASSERT_EQ(desk.messageBoxes.size(), 1u);
    EXPECT_EQ(desk.messageBoxes[0].text, questionText(path));
    EXPECT_EQ(readFile(path), "ABCDEF");
    EXPECT_EQ(FILE_NAME, path);
    EXPECT_EQ(SAVEAS_NAME, "");
    EXPECT_EQ(desk.caption, title);
    EXPECT_NE(SAVED_DATA, FILE_DATA);
    EXPECT_EQ(desk.count("error"), 0);
  }
  {
    SCOPED_TRACE("onto the document's own file under another name (a hard link), grown");
    fresh();
    const std::string path = openAndEdit();
    const std::string link = (dir / "link.bin").string();
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << "ghi";
    saveAs(link, rt::ID_YES);
    ASSERT_EQ(desk.messageBoxes.size(), 1u);
    EXPECT_EQ(desk.messageBoxes[0].text, questionText(link));
    EXPECT_EQ(readFile(link), EDITED);
    EXPECT_EQ(FILE_NAME, link);
    EXPECT_EQ(SAVEAS_NAME, link);
  }
}

}  // namespace
}  // namespace test
