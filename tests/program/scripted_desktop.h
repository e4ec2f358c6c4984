// tests/program/scripted_desktop.h - a desktop played from a script, for the headless tests.
//
// It answers dialogs from queued answers, feeds keys, clicks, menu commands and mouse presses
// to the runtime one tick at a time, and writes what the program asked of it into a
// transcript, one line a request. When the script has nothing more to give and the
// program waits for input, the run ends with ScriptEnd.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/runtime.h"

namespace test {

// Thrown when the program waits for input that the script does not have.
struct ScriptEnd {};

// Thrown when the program asks what the script did not foresee (a dialog without an
// answer, a control that is not there). No std::exception: the runtime would report it
// as an internal error and go on, and the test would not fail.
struct ScriptError {
  std::string what;
};

// One thing the user does.
struct Input {
  enum Kind { KEY, CLICK, CHORD, MENU, MOUSE, CLOSE, SESSION_END, OPENER_FAILED } kind;
  int code = 0;            // KEY: the code; MENU: the command; CLOSE: the reason; OPENER_FAILED: the error
  std::string control;     // CLICK: the button's name; CHORD: the key chord, portable ("PgDown")
  int16_t button = 0, shift = 0;
  float x = 0, y = 0;
  bool interaction = true;  // CLOSE with reason 2: the session allows questions
};
Input key(int code);
Input click(std::string control);
// A key chord that is no character: the button whose key it is clicks, while enabled,
// as the desktop presses it; any other chord does nothing here.
Input chord(std::string portable);
Input menu(int command);
Input mouse(int16_t button, int16_t shift, float x, float y);
// The window's close request (reason 0), or the session's question whether it may end
// (reason 2), with or without leave to ask the user.
Input close(int reason = 0, bool interaction = true);
// The session's real end, after its question was granted.
Input sessionEnd();
// The opener started by the last shell open ends with a failure: error number `error`.
Input openerFailed(int error);

class ScriptedDesktop : public rt::Desktop {
 public:
  // ---- the script ----
  // One tick: everything in it arrives at once, in order, at the next pump.
  void tick(std::vector<Input> inputs) { ticks_.push_back(std::move(inputs)); }
  void keys(const std::string& typed);  // one tick per character
  void answerFile(std::string path) { fileAnswers_.push_back(std::move(path)); }
  void cancelFile() { fileAnswers_.push_back(rt::CANCEL_MARKER); }
  void answerMessage(int id) { messageAnswers_.push_back(id); }
  void answerInput(std::string text) { inputAnswers_.push_back(std::move(text)); }
  void cancelInput() { inputAnswers_.push_back(rt::CANCEL_MARKER); }
  // 0, or the error number the request fails with.
  std::function<int()> onHardCopy = [] { return 0; };
  std::function<int(const rt::Text&)> onShellOpen = [](const rt::Text&) { return 0; };
  std::function<void()> onCellsChanged = [] {};  // may throw, as a failing paint request would

  // ---- what was asked ----
  std::vector<std::string> transcript;  // one line a request
  int count(const std::string& prefix) const;  // lines that start with prefix
  void clearTranscript() { transcript.clear(); }
  std::vector<rt::FileDialogRequest> fileDialogs;
  std::vector<rt::MessageBoxRequest> messageBoxes;
  std::vector<rt::InputBoxRequest> inputBoxes;
  std::vector<std::string> errorReports;  // caption + "|" + text
  std::string caption;                    // the main window's caption
  std::vector<bool> enabled = std::vector<bool>(16, true);  // by window id
  rt::Window focus = rt::NULL_WINDOW;
  bool waitCursor = false;
  int cellW = 8, cellH = 16;  // the window font's cell
  bool recordCells = false;   // also write "cells" lines for every grid change

  // ---- rt::Desktop ----
  void createForm(rt::Runtime& rt) override { rt_ = &rt; }
  void setCaption(rt::Window w, const rt::Text& text) override;
  void setEnabled(rt::Window w, bool on) override;
  void setFocus(rt::Window w) override;
  void cellsChanged(int row, int col0, int col1) override;
  void caretChanged() override {}
  rt::Size textExtent(const rt::Bytes& text) override;
  void beep() override { transcript.push_back("beep"); }
  void pump(bool wait) override;
  void setWaitCursor(bool on) override;
  rt::Text fileDialog(const rt::FileDialogRequest& r) override;
  int messageBox(const rt::MessageBoxRequest& r) override;
  rt::Text inputBox(const rt::InputBoxRequest& r) override;
  void hardCopy(std::source_location where) override;
  void shellOpen(const rt::Text& path, std::source_location where) override;
  void errorReport(const rt::Text& caption, const rt::Text& text) override;

 private:
  void deliver(const Input& in);
  rt::Runtime* rt_ = nullptr;
  rt::Text shellPath_;  // the last shell open's document and program line, for a later failure
  std::source_location shellWhere_;
  std::deque<std::vector<Input>> ticks_;
  std::deque<std::string> fileAnswers_;
  std::deque<int> messageAnswers_;
  std::deque<std::string> inputAnswers_;
};

}  // namespace test
