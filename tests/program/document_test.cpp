// tests/program/document_test.cpp - the document held once: FILE_DATA and SAVED_DATA share their bytes from an open or a save to the next edit.
#include "tests/program/fixture.h"

namespace test {
namespace {

// Types one key through the key loop's table, with the cursor on the first digit of the page.
void typeFirst(char c) {
  CURSOR_X = CURSOR_Y = 0;
  CURSOR_POS = PAGE_START;
  KEY_TEXT = std::string(1, c);
  KEY_CODE = static_cast<uint8_t>(c);
  KEYTABLE();
}

// Through the ways the document changes hands, what FILE_DATA and SAVED_DATA hold and
// whether they share one buffer: they do right after an open or a save, they do not once
// an edit has been made, and the modified state is the comparison's as before.
TEST_F(ProgramTest, TheTwoCopiesShareTheirBytesFromAnOpenOrASaveToTheNextEdit) {
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string data, saved;  // what FILE_DATA and SAVED_DATA hold afterwards
    bool shared;              // one buffer for both
  };
  const std::string other = file("other.bin", "xyz");
  const Step steps[] = {
      {"the open of the start", [] {}, "abc", "abc", true},
      {"a typed digit", [] { typeFirst('7'); }, "qbc", "abc", false},
      {"the old digit typed back", [] { typeFirst('6'); }, "abc", "abc", false},
      {"another digit, then Save",
       [] {
         typeFirst('4');
         SAVEF_ON(MAIN_FORM);
       },
       "Abc", "Abc", true},
      {"a digit after the save", [] { typeFirst('5'); }, "Qbc", "Abc", false},
      {"Open of another file, its question answered いいえ",
       [&] {
         desk.answerMessage(rt::ID_NO);
         desk.answerFile(other);
         OPEN_ON(MAIN_FORM);
       },
       "xyz", "xyz", true},
      {"Open cancelled",
       [this] {
         desk.cancelFile();
         OPEN_ON(MAIN_FORM);
       },
       "xyz", "xyz", true},
  };
  startWith("abc");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(FILE_DATA, s.data);
    EXPECT_EQ(SAVED_DATA, s.saved);
    EXPECT_EQ(FILE_DATA.sharesWith(SAVED_DATA), s.shared);
    EXPECT_EQ(FILE_DATA == SAVED_DATA, s.data == s.saved) << "the modified state";
  }
  EXPECT_EQ(desk.count("error"), 0);
  EXPECT_EQ(desk.count("message"), 1) << "the one question, before the other file was opened";
  EXPECT_EQ(readFile((dir / "data.bin").string()), "Abc");
}

// The first edit after an open copies the document before the digit is drawn: the copy
// is the step that may fail for want of memory, and a failure must find the screen and
// the document as they were.
TEST_F(ProgramTest, TheFirstEditCopiesTheDocumentBeforeAnythingIsDrawn) {
  startWith("abc");
  ASSERT_TRUE(FILE_DATA.sharesWith(SAVED_DATA));
  int draws = 0, drawsWhileShared = 0;
  desk.onCellsChanged = [&] {
    ++draws;
    drawsWhileShared += FILE_DATA.sharesWith(SAVED_DATA);
  };
  typeFirst('7');
  EXPECT_GT(draws, 0);
  EXPECT_EQ(drawsWhileShared, 0) << "cells drawn while the document still shared its bytes";
  EXPECT_EQ(FILE_DATA, "qbc");
  EXPECT_EQ(SAVED_DATA, "abc");
}

}  // namespace
}  // namespace test
