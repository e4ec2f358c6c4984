// files/save.cpp - Save, Save As, the unsaved-changes question, and the Open command.
#include <exception>

#include "app/procedures.h"
#include "app/state.h"
#include "files/filter.h"

void SAVEF_ON(rt::Window window) {
  (void)window;  // always the main window, which shows the wait cursor
  rt::WaitCursor wait;
  // The whole document replaces the file in one step; a failure raises a run-time
  // error before anything below, so the document stays modified and the file as it was.
  // An error after the file was committed (its folder not synced) still counts as saved.
  try {
    rt::saveFile(FILE_NAME, FILE_DATA);
  } catch (const rt::RuntimeError& e) {
    if (e.committed) SAVED_DATA = FILE_DATA;
    throw;
  }
  SAVED_DATA = FILE_DATA;
}

void NAME_ON(rt::Window window) {
  DIALOG_RESULT = rt::saveFileDialog(window, "名前を付けて保存", SAVEAS_NAME, FILE_FILTER, 1);
  rt::locate(0, 0, false);
  if (DIALOG_RESULT == rt::CANCEL_MARKER) return;
  // A failed save under the new name keeps the old name, the Save As start and the title;
  // one that failed only after the file was committed is the document's new name.
  const rt::Text oldName = FILE_NAME;
  FILE_NAME = DIALOG_RESULT;
  std::exception_ptr reportLater;
  try {
    SAVEF_ON(window);
  } catch (const rt::RuntimeError& e) {
    if (!e.committed) {
      FILE_NAME = oldName;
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
        SAVEF_ON(MAIN_FORM);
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

void OPEN_ON(rt::Window) {
  if (CHECKFILE() == -1) return;
  OPENSUB();
  REDRAW_REQUEST = 6;  // a cancelled dialog too: the page is redrawn, the cursor on its first byte
}
