// tests/program/scripted_desktop.cpp - the scripted desktop's answers and its transcript.
#include "tests/program/scripted_desktop.h"

#include <stdexcept>

namespace test {

Input key(int code) { return Input{Input::KEY, code, {}}; }
Input click(std::string control) { return Input{Input::CLICK, 0, std::move(control)}; }
Input chord(std::string portable) { return Input{Input::CHORD, 0, std::move(portable)}; }
Input menu(int command) { return Input{Input::MENU, command, {}}; }
Input mouse(int16_t button, int16_t shift, float x, float y) {
  return Input{Input::MOUSE, 0, {}, button, shift, x, y};
}
Input close(int reason, bool interaction) {
  Input in{Input::CLOSE, reason, {}};
  in.interaction = interaction;
  return in;
}
Input sessionEnd() { return Input{Input::SESSION_END, 0, {}}; }
Input openerFailed(int error) { return Input{Input::OPENER_FAILED, error, {}}; }

// Ticks are per byte, so a two-byte character needs two pumps. Reading as unsigned char keeps byte
// 0x82 at 130 instead of a negative code.
void ScriptedDesktop::keys(const std::string& typed) {
  for (unsigned char c : typed) tick({key(c)});
}

// A line shorter than the prefix does not match, and an empty prefix counts every line.
int ScriptedDesktop::count(const std::string& prefix) const {
  int n = 0;
  for (const auto& line : transcript)
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

void ScriptedDesktop::setCaption(rt::Window w, const rt::Text& text) {
  if (w == rt::MAIN_WINDOW) caption = text;
  transcript.push_back("caption " + std::to_string(w) + " " + text);
}

void ScriptedDesktop::setEnabled(rt::Window w, bool on) {
  // With the default 16 entries only ids 0 to 15 are stored; a request for another id still
  // reaches the transcript.
  if (w >= 0 && w < static_cast<int>(enabled.size())) enabled[w] = on;
  transcript.push_back("enable " + std::to_string(w) + (on ? " on" : " off"));
}

void ScriptedDesktop::setFocus(rt::Window w) {
  focus = w;
  transcript.push_back("focus " + std::to_string(w));
}

void ScriptedDesktop::cellsChanged(int row, int col0, int col1) {
  // Runs even when cells are not recorded, and first, so a hook that throws leaves no "cells"
  // line.
  onCellsChanged();
  if (recordCells)
    transcript.push_back("cells " + std::to_string(row) + " " + std::to_string(col0) + ".." +
                         std::to_string(col1));
}

// Width goes by bytes, not characters: with 8 by 16 cells, 3 bytes measure 24 by 16.
rt::Size ScriptedDesktop::textExtent(const rt::Bytes& text) {
  return rt::Size{cellW * static_cast<int>(text.size()), cellH};
}

void ScriptedDesktop::deliver(const Input& in) {
  switch (in.kind) {
    case Input::KEY: rt_->postKey(static_cast<uint8_t>(in.code)); break;
    case Input::CLICK: {
      rt::Window w = rt_->findControl(in.control);
      if (w == rt::NULL_WINDOW) throw ScriptError{"no control " + in.control};
      // A disabled button raises no click, as on a real desktop.
      if (rt_->isEnabled(w)) rt_->postClick(w);
      break;
    }
    case Input::CHORD: {
      const rt::Window w = rt::controlOfShortcut(rt_->form(), in.control);
      if (w != rt::NULL_WINDOW && rt_->isEnabled(w)) rt_->postClick(w);
      break;
    }
    case Input::MENU: rt_->postMenu(in.code); break;
    case Input::MOUSE: rt_->postMouseDown(in.button, in.shift, in.x, in.y); break;
    case Input::OPENER_FAILED: rt_->postError(rt::errorAt(in.code, shellPath_, shellWhere_)); break;
    case Input::CLOSE: {
      const char* answer = " granted";
      if (in.code == 2) {
        if (rt_->ending().sessionQuestion(in.interaction) != 0) answer = " refused";
      } else {
        switch (rt_->ending().closeRequest()) {
          case rt::Ending::CloseAnswer::GRANTED: break;
          case rt::Ending::CloseAnswer::REFUSED: answer = " refused"; break;
          case rt::Ending::CloseAnswer::HELD: answer = " held"; break;
        }
      }
      transcript.push_back("close " + std::to_string(in.code) + answer);
      break;
    }
    case Input::SESSION_END: rt_->ending().sessionEnds(); break;
  }
}

void ScriptedDesktop::pump(bool wait) {
  if (ticks_.empty()) {
    if (wait) throw ScriptEnd{};
    return;
  }
  // The tick leaves the queue before delivery, so a pump reached from inside deliver takes the
  // next tick and a throwing input is not replayed.
  std::vector<Input> inputs = std::move(ticks_.front());
  ticks_.pop_front();
  for (const Input& in : inputs) deliver(in);
}

void ScriptedDesktop::setWaitCursor(bool on) {
  waitCursor = on;
  transcript.push_back(on ? "wait on" : "wait off");
}

rt::Text ScriptedDesktop::fileDialog(const rt::FileDialogRequest& r) {
  fileDialogs.push_back(r);
  transcript.push_back(std::string(r.kind == rt::FileDialogRequest::OPEN ? "open-dialog " : "save-dialog ") +
                       r.startName);
  if (fileAnswers_.empty()) throw ScriptError{"file dialog without a scripted answer"};
  std::string a = fileAnswers_.front();
  fileAnswers_.pop_front();
  return a;
}

int ScriptedDesktop::messageBox(const rt::MessageBoxRequest& r) {
  messageBoxes.push_back(r);
  transcript.push_back("message " + r.caption + "|" + r.text);
  if ((r.buttons & rt::MB_BUTTON_SET) == rt::MB_OK) return rt::ID_OK;  // one answer: nothing to script
  if (messageAnswers_.empty()) throw ScriptError{"message box without a scripted answer"};
  int a = messageAnswers_.front();
  messageAnswers_.pop_front();
  // A box without キャンセル cannot answer it: its close box and Esc answer いいえ.
  if ((r.buttons & rt::MB_BUTTON_SET) == rt::MB_YES_NO && a == rt::ID_CANCEL)
    throw ScriptError{"a Yes/No box answered Cancel: closing it answers No"};
  return a;
}

rt::Text ScriptedDesktop::inputBox(const rt::InputBoxRequest& r) {
  inputBoxes.push_back(r);
  transcript.push_back("input " + r.caption + "|" + r.prompt);
  if (inputAnswers_.empty()) throw ScriptError{"input box without a scripted answer"};
  std::string a = inputAnswers_.front();
  inputAnswers_.pop_front();
  return a;
}

void ScriptedDesktop::hardCopy(std::source_location where) {
  transcript.push_back("hardcopy");
  if (int err = onHardCopy()) rt::raise(err, {}, where);
}

void ScriptedDesktop::shellOpen(const rt::Text& path, std::source_location where) {
  transcript.push_back("shell " + path);
  shellPath_ = path;
  shellWhere_ = where;
  if (int err = onShellOpen(path)) rt::raise(err, path, where);
}

void ScriptedDesktop::errorReport(const rt::Text& caption, const rt::Text& text) {
  errorReports.push_back(caption + "|" + text);
  transcript.push_back("error " + caption + "|" + text);
}

}  // namespace test
