// runtime/core/desktop.h - the narrow interface to what needs a desktop. The Qt desktop
// implements it for real, the tests' scripted desktop from a script; the program cannot
// tell them apart, and it never sees this header's implementations.
#pragma once

#include <cstdint>

#include "runtime/core/errors.h"
#include "runtime/core/types.h"

namespace rt {

class Runtime;

// The open-file or save-file dialog.
struct FileDialogRequest {
  enum Kind : uint8_t { OPEN, SAVE };
  Kind kind = OPEN;
  Window owner = MAIN_WINDOW;
  Text title;         // "" for the platform's default
  Text startName;     // a full path: its folder to start in and its bare name; "" for none
  Text filter;        // "label(masks);label(masks);..." - masks inside the parentheses, split at ","
  int selected = 1;   // the filter preselected, from 1
};

// The message box. The button set and, added to it, which button is the default.
enum MessageButtons : int {
  MB_OK = 0,                // OK alone, for telling; Esc and the close box answer it too
  MB_YES_NO_CANCEL = 3,     // はい, いいえ, キャンセル; Esc and the close box answer キャンセル
  MB_YES_NO = 4,            // はい, いいえ; Esc and the close box answer いいえ
  MB_BUTTON_SET = 0xF,      // the bits that choose the set
  MB_DEFBUTTON2 = 0x100,    // the second button is the default, not the first
};
enum MessageIcon : int { MB_ICON_QUESTION = 32, MB_ICON_EXCLAMATION = 48, MB_ICON_INFORMATION = 64 };
enum MessageAnswer : int { ID_OK = 1, ID_CANCEL = 2, ID_YES = 6, ID_NO = 7 };
struct MessageBoxRequest {
  Window owner = MAIN_WINDOW;
  Text caption;
  Text text;
  int buttons = MB_YES_NO_CANCEL;  // a set, with MB_DEFBUTTON2 or not
  int icon = MB_ICON_QUESTION;
};

// The one-line input box.
struct InputBoxRequest {
  Window owner = MAIN_WINDOW;
  Text caption;
  Text prompt;
  Text initial;
  int maxLength = 64;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Builds and shows the main form from the program's definition; called once by the
  // runtime before the program's main routine runs.
  virtual void createForm(Runtime& rt) = 0;

  // Windows by id (MAIN_WINDOW or a control's id).
  virtual void setCaption(Window w, const Text& caption) = 0;
  virtual void setEnabled(Window w, bool on) = 0;
  virtual void setFocus(Window w) = 0;

  // The grid changed: cells col0 to col1 - 1 of row (a clear reports every row).
  virtual void cellsChanged(int row, int col0, int col1) = 0;
  // The text position or the caret's visibility changed.
  virtual void caretChanged() = 0;
  // The size in pixels of a text in the window font.
  virtual Size textExtent(const Bytes& text) = 0;

  virtual void beep() = 0;
  // Takes in window messages, which may queue events and keys. With wait, blocks until
  // at least one message has arrived; without, handles what is waiting and returns.
  virtual void pump(bool wait) = 0;
  // The wait cursor with the mouse captured to the main window, or the arrow again.
  virtual void setWaitCursor(bool on) = 0;

  // Dialogs: a cancelled one returns CANCEL_MARKER.
  virtual Text fileDialog(const FileDialogRequest& r) = 0;
  virtual int messageBox(const MessageBoxRequest& r) = 0;
  virtual Text inputBox(const InputBoxRequest& r) = 0;

  // The hard copy of the main window on the default printer: 0, or an error number, and
  // then in `detail` what failed, in words, where more can be said than the number.
  virtual int hardCopy(Text& detail) = 0;
  // Opens a document with the desktop's default program, without waiting: 0, or an error
  // number. A failure known only later (the opener ends with a failure status) is posted
  // to the runtime as `later` with its number set (Runtime::postError).
  virtual int shellOpen(const Text& path, const RuntimeError& later) = 0;

  // The run-time error report box, owned by the main window; returns when it is closed.
  virtual void errorReport(const Text& caption, const Text& text) = 0;
};

}  // namespace rt
