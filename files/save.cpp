// files/save.cpp - Save, Save As and the unsaved-changes question.
#include <exception>

#include "app/procedures.h"
#include "app/state.h"
#include "files/filter.h"

namespace {

// Asks whether to overwrite what another program made of the file: true for はい.
bool overwriteChanged() {
  const int answer =
      rt::messageBox(MAIN_FORM, "上書きの確認",
                     FILE_NAME + "\nこのファイルは、開いた後でほかのプログラムによって変更されています。\n上書きしますか",
                     rt::MB_YES_NO | rt::MB_DEFBUTTON2, rt::MB_ICON_EXCLAMATION);
  rt::locate(0, 0, false);
  return answer == rt::ID_YES;
}

}  // namespace

int16_t WRITEFILE() {
  // Another program changed, replaced or saved the file since this program last read or
  // wrote it: its bytes would be lost without a word. A file that has gone loses nothing.
  // Seen now, the question comes before the wait cursor; the save itself looks once more
  // under its lock, where a save of another window may just have finished, and then the
  // question comes after all. Agreed to, the save expects the file the question was about.
  rt::FileStamp expected = FILE_STAMP;
  const rt::FileStamp now = rt::fileStamp(FILE_NAME);
  if (expected.exists && now.exists && now != expected) {
    if (!overwriteChanged()) return -1;
    expected = now;
  }
  // The whole document replaces the file in one step; a failure raises a run-time
  // error before anything below, so the document stays modified and the file as it was.
  // An error after the file was committed (its folder not synced) still counts as saved,
  // and the file written is the one the next save expects. A save in place that failed
  // and was taken back leaves the file's old bytes with a new modification time: that is
  // the file the next save expects, not another program's change.
  for (;;) {
    rt::FileStamp stamp;
    std::exception_ptr reportLater;
    bool saved = false;
    {
      rt::WaitCursor wait;
      try {
        saved = rt::saveFile(FILE_NAME, FILE_DATA, &stamp, expected.exists ? &expected : nullptr);
      } catch (const rt::RuntimeError& e) {
        if (!e.committed) {
          if (stamp.exists) FILE_STAMP = stamp;
          throw;
        }
        reportLater = std::current_exception();
        saved = true;
      }
    }
    if (saved) {
      SAVED_DATA = FILE_DATA;
      FILE_STAMP = stamp;
      if (reportLater) std::rethrow_exception(reportLater);
      return 0;
    }
    if (!overwriteChanged()) return -1;
    expected = stamp;
  }
}

void SAVEF_ON(rt::Window) { WRITEFILE(); }

void NAME_ON(rt::Window window) {
  DIALOG_RESULT = rt::saveFileDialog(window, "名前を付けて保存", SAVEAS_NAME, FILE_FILTER, 1);
  rt::locate(0, 0, false);
  if (DIALOG_RESULT == rt::CANCEL_MARKER) return;
  // A save under the new name that fails, or that the user calls off, keeps the old
  // name, its stamp, the Save As start and the title; one that failed only after the
  // file was committed is the document's new name.
  const rt::Text oldName = FILE_NAME;
  const rt::FileStamp oldStamp = FILE_STAMP;
  // Onto the document's own file, by its name or another, the stamp is the one the save
  // left (a save in place taken back leaves a new modification time).
  auto restore = [&] {
    FILE_NAME = oldName;
    if (!FILE_STAMP.sameFile(oldStamp)) FILE_STAMP = oldStamp;
  };
  // Onto another file than the document's own, the dialog has asked whether to replace
  // it; only the document's own file is guarded against changes made since it was read.
  if (DIALOG_RESULT != FILE_NAME && !rt::fileStamp(DIALOG_RESULT).sameFile(FILE_STAMP)) FILE_STAMP = {};
  FILE_NAME = DIALOG_RESULT;
  std::exception_ptr reportLater;
  try {
    if (WRITEFILE() == -1) {
      restore();
      return;
    }
  } catch (const rt::RuntimeError& e) {
    if (!e.committed) {
      restore();
      throw;
    }
    reportLater = std::current_exception();
  }
  SETTITLE(window);
  SAVEAS_NAME = DIALOG_RESULT;
  if (reportLater) std::rethrow_exception(reportLater);
}

int16_t CHECKFILE() {
  int16_t result = 0;
  if (FILE_DATA != SAVED_DATA) {
    const int answer = rt::messageBox(MAIN_FORM, "ファイルの保存", FILE_NAME + "を保存しますか",
                                      rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION);
    if (answer == rt::ID_YES) {
      try {
        // Kept as another program left it: nothing is saved, so nothing may be discarded.
        if (WRITEFILE() == -1) result = -1;
      } catch (const rt::RuntimeError& e) {
        // The save failed: report it and answer as a cancel, so nothing is discarded.
        rt::reportError(e);
        result = -1;
      }
    } else if (answer == rt::ID_CANCEL) {
      result = -1;
    }
  }
  rt::setFocus(MAIN_FORM);
  rt::locate(0, 0, false);  // the caret stays hidden until the cursor is next placed
  return result;
}
