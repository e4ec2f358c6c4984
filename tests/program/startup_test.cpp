// tests/program/startup_test.cpp - start-up, loading a file, the page count, the title.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/program/fixture.h"

namespace test {
namespace {

TEST_F(ProgramTest, CancelledFirstDialogEndsSilentlyWithNothingDrawn) {
  desk.recordCells = true;
  desk.cancelFile();
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(desk.fileDialogs.size(), 1u);
  EXPECT_EQ(desk.fileDialogs[0].startName, "");
  EXPECT_EQ(desk.count("cells"), 0);
  EXPECT_EQ(desk.count("caption"), 0);
  EXPECT_EQ(desk.count("error"), 0);
  EXPECT_EQ(desk.count("wait"), 0);
  EXPECT_FALSE(runtime->grid().caretVisible());
}

TEST_F(ProgramTest, OpenDialogAsksWithTheFourFiltersAndTextFilesFirst) {
  startWith("abc");
  ASSERT_EQ(desk.fileDialogs.size(), 1u);
  const auto& d = desk.fileDialogs[0];
  EXPECT_EQ(d.kind, rt::FileDialogRequest::OPEN);
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.filter,
            "テキスト ファイル(*.txt);BASIC ソース(*.bas,*.sub);HTML  テキスト(*.html,*.htm);すべてのファイル(*.*)");
  EXPECT_EQ(d.selected, 1);
  EXPECT_EQ(d.owner, rt::MAIN_WINDOW);
}

TEST_F(ProgramTest, StartUpLoadsMeasuresAndDrawsPageOne) {
  desk.cellW = 9;
  desk.cellH = 18;
  startWith("hello");
  EXPECT_EQ(FILE_DATA, "hello");
  EXPECT_EQ(SAVED_DATA, "hello");
  EXPECT_EQ(FILE_SIZE, 5);
  EXPECT_EQ(FILE_NAME, (dir / "data.bin").string());
  EXPECT_EQ(OPEN_NAME, FILE_NAME);
  EXPECT_EQ(SAVEAS_NAME, "");
  EXPECT_EQ(CURRENT_PAGE, 1);
  EXPECT_EQ(CELL_WIDTH, 9);
  EXPECT_EQ(CELL_HEIGHT, 18);
  EXPECT_EQ(MAIN_FORM, rt::MAIN_WINDOW);
  EXPECT_EQ(PREV_BUTTON, runtime->findControl("BUTTON2"));
  EXPECT_EQ(NEXT_BUTTON, runtime->findControl("BUTTON3"));
  EXPECT_EQ(TITLE_PREFIX, "Nokkura  ﾌｧｲﾙ名=");
  // The wait cursor came and went around the load.
  EXPECT_EQ(desk.count("wait on"), 1);
  EXPECT_FALSE(desk.waitCursor);
}

TEST_F(ProgramTest, PageCountBySize) {
  const std::pair<int64_t, int> cases[] = {{0, 1}, {255, 1}, {256, 2}, {257, 2}, {512, 3}, {8388351, 32767}};
  for (auto [size, pages] : cases) {
    RESETSTATE();
    desk.answerFile(sparse("s" + std::to_string(size), size));
    ASSERT_EQ(run(), STILL_RUNNING) << size;
    EXPECT_EQ(PAGE_COUNT, pages) << size;
    EXPECT_EQ(FILE_SIZE, size);
    EXPECT_EQ(static_cast<int64_t>(FILE_DATA.size()), size);
  }
}

TEST_F(ProgramTest, TitleNamesThePathAndThePage) {
  struct Case { int64_t size; int page; const char* tail; };
  const Case cases[] = {{10, 1, "  ﾍﾟｰｼﾞ= 1/1"}, {512, 1, "  ﾍﾟｰｼﾞ= 1/3"}, {512, 3, "  ﾍﾟｰｼﾞ= 3/3"},
                        {8388351, 32767, "  ﾍﾟｰｼﾞ= 32767/32767"}};
  for (const Case& c : cases) {
    RESETSTATE();
    std::string path = sparse("t" + std::to_string(c.size), c.size);
    desk.answerFile(path);
    ASSERT_EQ(run(), STILL_RUNNING);
    CURRENT_PAGE = static_cast<float>(c.page);
    DRAWPAGE();
    EXPECT_EQ(desk.caption, "Nokkura  ﾌｧｲﾙ名=" + path + c.tail);
  }
}

TEST_F(ProgramTest, EveryByteValueArrivesUnchanged) {
  std::string all;
  for (int round = 0; round < 3; ++round)
    for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  all += "\r\n\x1a\r\r\n\n";
  startWith(all);
  EXPECT_EQ(FILE_DATA, all);
  EXPECT_EQ(SAVED_DATA, all);
}

TEST_F(ProgramTest, TooLargeFileIsAnOverflowAtStartUpAndEndsTheProgram) {
  desk.answerFile(sparse("huge", 8388352));
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(desk.errorReports.size(), 1u);
  EXPECT_NE(desk.errorReports[0].find("nokkura.EXE|\nopen.cpp ["), std::string::npos) << desk.errorReports[0];
  EXPECT_NE(desk.errorReports[0].find("行]:エラー[6]\n"), std::string::npos) << desk.errorReports[0];
  EXPECT_TRUE(FILE_DATA.empty());
  EXPECT_EQ(desk.count("cells"), 0);
  EXPECT_FALSE(desk.waitCursor);
  EXPECT_FALSE(runtime->files().isOpen(1));
}

// A file too large to open is still error 6, and the report says why: the file's name,
// its size and the largest size that opens. The size may be far past 32 bits.
TEST_F(ProgramTest, TooLargeFileReportNamesTheFileItsSizeAndTheLimit) {
  struct Case {
    int64_t size;
    const char* shown;
  } const cases[] = {{8388352, "8,388,352"}, {int64_t(1) << 31, "2,147,483,648"}, {int64_t(8) << 30, "8,589,934,592"}};
  startWith("abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string path = sparse("huge", c.size);
    desk.answerFile(path);
    try {
      OPENSUB();
      ADD_FAILURE() << "opened";
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(e.number, rt::ERR_OVERFLOW);
      EXPECT_EQ(e.detail, "ファイルが大きすぎて開けません: " + path + " (" + c.shown +
                              " バイト。開けるのは 8,388,351 バイトまでです)");
    }
    EXPECT_EQ(FILE_DATA, "abc");
  }
}

// A save killed between naming its new file and the rename left that hidden file beside
// the document; opening the document removes it where its writer is gone.
TEST_F(ProgramTest, OpeningRemovesWhatAKilledSaveOfTheDocumentLeft) {
  const pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string left = ".data.bin.nokkura-" + std::to_string(dead) + "-abcdefgh";
  const std::string running = ".data.bin.nokkura-" + std::to_string(::getppid()) + "-abcdefgh";
  file(left, std::string(4096, 'x'));
  file(running, "a save still running");
  startWith("abc");
  EXPECT_FALSE(std::filesystem::exists(dir / left));
  EXPECT_TRUE(std::filesystem::exists(dir / running));
  EXPECT_EQ(FILE_DATA, "abc");
}

// A failed open from a later command leaves the old document, its name and its
// modified state exactly as they were; the file number is free again.
TEST_F(ProgramTest, FailedOpenKeepsTheOldDocument) {
  startWith("original");
  FILE_DATA[0] = 'O';  // modified
  ::mkfifo((dir / "fifo").c_str(), 0600);
  struct Case { std::string path; int error; };
  const Case cases[] = {{(dir / "missing").string(), rt::ERR_FILE_NOT_FOUND},
                        {dir.string(), rt::ERR_ACCESS},
                        {(dir / "fifo").string(), rt::ERR_ACCESS},
                        {sparse("huge", 8388352), rt::ERR_OVERFLOW}};
  const std::string name = FILE_NAME;
  for (const Case& c : cases) {
    desk.answerFile(c.path);
    try {
      OPENSUB();
      ADD_FAILURE() << c.path << " opened";
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(e.number, c.error) << c.path;
    }
    EXPECT_EQ(FILE_DATA, "Original");
    EXPECT_EQ(SAVED_DATA, "original");
    EXPECT_EQ(FILE_NAME, name);
    EXPECT_EQ(OPEN_NAME, name);
    EXPECT_EQ(FILE_SIZE, 8);
    EXPECT_EQ(PAGE_COUNT, 1);
    EXPECT_EQ(CURRENT_PAGE, 1);
    EXPECT_FALSE(desk.waitCursor);
    EXPECT_FALSE(runtime->files().isOpen(1));
  }
}

// Digits and a move among keys that do nothing: only this order gives 23 in byte 0 and
// the cursor on byte 1 (with 2 before the move it would be 32, without the move 12 and
// 3 in byte 1); the others are read and dropped without a sound.
TEST_F(ProgramTest, KeysAreReadInOrderAndDroppedWithoutASound) {
  constexpr int LEFT = 29;
  // All typed at once, so that they wait in the key queue together.
  desk.tick({key('z'), key('1'), key(19), key(LEFT), key(20), key('Z'), key('\t'), key('2'), key('\r'), key(11),
             key(21), key(18), key(127), key(0), key('\x1b'), key(' '), key('3')});
  startWith("0123456789");
  EXPECT_EQ(desk.count("beep"), 0);
  EXPECT_EQ(FILE_DATA, "\x23" "123456789");
  EXPECT_EQ(CURSOR_X, 3);
  EXPECT_EQ(CURSOR_POS, 2);
  EXPECT_TRUE(runtime->keys().empty());
}

TEST_F(ProgramTest, ClosingTheWindowEndsTheProgram) {
  desk.answerFile(file("a", "abc"));
  desk.tick({close(0)});
  EXPECT_EQ(run(), 0);
}

}  // namespace
}  // namespace test
