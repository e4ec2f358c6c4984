// runtime/core/runtime.cpp - binding by name, the event step, the key queue's reader, the end.
#include "runtime/core/runtime.h"

#include <cctype>
#include <cmath>
#include <csignal>
#include <limits>
#include <new>

namespace rt {

namespace {
Runtime* g_current = nullptr;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Holds a flag up for as long as it lives, on every way out.
struct FlagUp {
  explicit FlagUp(bool& f) : flag(f) { flag = true; }
  ~FlagUp() { flag = false; }
  FlagUp(const FlagUp&) = delete;
  FlagUp& operator=(const FlagUp&) = delete;
  bool& flag;
};
}  // namespace

Runtime::Runtime(Desktop& desktop, const Program& program)
    : desktop_(desktop), program_(program), enabled_(windowCount() + 1, true), previous_(g_current) {
  g_current = this;
}

Runtime::~Runtime() { g_current = previous_; }

Runtime& Runtime::current() { return *g_current; }

int Runtime::run() {
  // A file-size limit makes a write fail with an error instead of killing the program.
  signal(SIGXFSZ, SIG_IGN);
  desktop_.createForm(*this);
  try {
    program_.main();
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  } catch (const RuntimeError& e) {
    // Before there is a document nothing can be kept: report and end.
    report(e);
    return 1;
  } catch (const std::bad_alloc&) {
    report(outOfMemory());
    return 1;
  }
  if (!program_.keyLoop) return 0;
  // The document is open from here on: a failure is reported, the work it stopped is
  // abandoned, and the loop goes on with the next key or event.
  for (;;) {
    try {
      program_.keyLoop();
      return 0;
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    } catch (const RuntimeError& e) {
      report(e);
    } catch (const std::bad_alloc&) {
      report(outOfMemory());
    }
  }
}

RuntimeError Runtime::outOfMemory() const {
  // Memory runs out where no program line raises it: the report names the program.
  return RuntimeError{ERR_OUT_OF_MEMORY, {}, program_.fileName, 0};
}

Window Runtime::findControl(std::string_view name) const {
  const auto& controls = form().controls;
  for (size_t i = 0; i < controls.size(); ++i)
    if (upper(controls[i].name) == upper(name)) return static_cast<Window>(i) + 2;
  return NULL_WINDOW;
}

bool Runtime::isEnabled(Window w) const {
  if (w == NULL_WINDOW) w = MAIN_WINDOW;
  return w >= 1 && w < static_cast<int>(enabled_.size()) && enabled_[w];
}

void Runtime::setEnabled(Window w, bool on) {
  if (w == NULL_WINDOW) w = MAIN_WINDOW;
  if (w < 1 || w >= static_cast<int>(enabled_.size())) return;
  enabled_[w] = on;
  desktop_.setEnabled(w, on);
}

const MenuItemDef* Runtime::menuItem(int command) const {
  for (const auto& item : form().menu)
    if (item.command == command && command != 0) return &item;
  return nullptr;
}

const Procedure* Runtime::procedure(std::string_view name) const {
  for (const auto& p : program_.procedures)
    if (name == p.name) return &p;
  return nullptr;
}

bool Runtime::post(Event e) {
  e.arrival = ++arrivals_;
  return events_.push(e);
}

bool Runtime::postClick(Window control) {
  if (control < 2 || control >= windowCount() + 1) return false;
  const Procedure* p = procedure(upper(form().controls[control - 2].name) + "_ON");
  if (!p || !std::holds_alternative<ClickProc>(p->proc)) return false;
  return post(Event{.kind = Event::CLICK, .source = control, .proc = p});
}

bool Runtime::postMenu(int command) {
  const MenuItemDef* item = menuItem(command);
  if (!item) return false;
  const Procedure* p = procedure(upper(item->name) + "_ON");
  if (!p || !std::holds_alternative<ClickProc>(p->proc)) return false;
  return post(Event{.kind = Event::MENU, .source = command, .proc = p});
}

bool Runtime::postMouseDown(int16_t button, int16_t shift, float x, float y) {
  const Procedure* p = procedure(upper(form().name) + "_MOUSEDOWN");
  if (!p || !std::holds_alternative<MouseDownProc>(p->proc)) return false;
  return post(Event{.kind = Event::MOUSE_DOWN, .source = MAIN_WINDOW, .proc = p, .button = button, .shift = shift, .x = x, .y = y});
}

bool Runtime::postKey(uint8_t code) {
  if (keys_.push(code, arrivals_ + 1)) {
    ++arrivals_;
    return true;
  }
  desktop_.beep();  // the key queue is full
  return false;
}

bool Runtime::postError(const RuntimeError& e) {
  // In its turn: after the keys typed before the failure came to light.
  return post(Event{.kind = Event::ERROR, .source = e.number, .error = e});
}

Runtime::CloseAnswer Runtime::queryClose() {
  if (endRequested_) return CloseAnswer::GRANTED;  // ending: the window closes without asking again
  if (heldClose_ || asking_) return CloseAnswer::HELD;  // asked already: one question answers both
  if (!keys_.empty() || serving_) {
    // The keys typed before the close would change what the question sees, and a
    // command that is running (the hard copy takes in messages while it waits, its
    // window disabled) must end first: the event step answers it after them.
    heldClose_ = ++arrivals_;
    return CloseAnswer::HELD;
  }
  if (ask(0) != 0) return CloseAnswer::REFUSED;
  requestEnd(0);  // the window closes, and the program ends without being asked again
  return CloseAnswer::GRANTED;
}

int16_t Runtime::sessionEnding(bool interactionAllowed) {
  if (endRequested_) return 0;
  // The question cannot be put off: the session waits for its answer now. With keys
  // still to serve before it, the answer could miss their bytes, so it is no.
  if (heldClose_ || !keys_.empty()) return -1;
  struct Restore {
    bool& flag;
    bool old;
    ~Restore() { flag = old; }
  } restore{interactive_, interactive_};
  interactive_ = interactionAllowed;
  return ask(2);
}

int16_t Runtime::ask(int16_t reason) {
  const Procedure* p = procedure(upper(form().name) + "_QUERYCLOSE");
  if (!p || !std::holds_alternative<QueryCloseProc>(p->proc)) return 0;
  int16_t cancel = 0;
  const FlagUp asking(asking_);
  try {
    std::get<QueryCloseProc>(p->proc)(MAIN_WINDOW, cancel, reason);
  } catch (const RuntimeError& e) {
    report(e);
    return -1;  // a failed question keeps the window and the document
  } catch (const std::bad_alloc&) {
    report(outOfMemory());
    return -1;
  } catch (const ProgramEnd& end) {
    requestEnd(end.exitCode);
    return 0;
  }
  return cancel;
}

void Runtime::requestEnd(int exitCode) {
  if (endRequested_) return;
  endRequested_ = true;
  endCode_ = exitCode;
}

void Runtime::pump(bool wait) {
  desktop_.pump(wait);
  if (endRequested_) throw ProgramEnd{endCode_};
}

bool Runtime::eventFirst() const {
  std::optional<uint64_t> oldest = heldClose_;
  if (!events_.empty() && (!oldest || events_.front().arrival < *oldest)) oldest = events_.front().arrival;
  return oldest && (keys_.empty() || *oldest < keys_.frontArrival());
}

void Runtime::step() {
  if (!eventFirst()) pump(false);
  if (!eventFirst()) return;
  if (heldClose_ && (events_.empty() || *heldClose_ < events_.front().arrival)) {
    // The held close request, now that the keys typed before it have been served.
    heldClose_.reset();
    if (ask(0) != 0) return;  // refused: the window stays
    requestEnd(0);
    throw ProgramEnd{endCode_};
  }
  run(events_.pop());
}

void Runtime::run(const Event& e) {
  // A click queued while its button was enabled, served after a redraw disabled it:
  // a disabled button raises no event, so the click is dropped here.
  if (e.kind == Event::CLICK && !isEnabled(e.source)) return;
  const FlagUp served(serving_);
  try {
    switch (e.kind) {
      case Event::CLICK:
      case Event::MENU: std::get<ClickProc>(e.proc->proc)(MAIN_WINDOW); break;
      case Event::MOUSE_DOWN:
        std::get<MouseDownProc>(e.proc->proc)(MAIN_WINDOW, e.button, e.shift, e.x, e.y);
        break;
      case Event::ERROR: report(e.error); break;  // in its turn among the events
    }
  } catch (const RuntimeError& err) {
    // The failed command is abandoned; the document stays as it was.
    report(err);
  } catch (const std::bad_alloc&) {
    report(outOfMemory());
  }
}

Bytes Runtime::inkey() {
  if (keys_.empty() && !eventFirst()) pump(true);  // idle: sleep until something arrives
  if (eventFirst()) return {};  // an event given before the next key: the loop serves it first
  int code = keys_.pop();
  if (code < 0) return {};
  return Bytes(1, static_cast<char>(code));
}

void Runtime::report(const RuntimeError& e) {
  if (!interactive_) return;  // the session allows no window now; the failure refuses its end
  desktop_.errorReport(std::string(program_.fileName) + ".EXE", reportText(e));
}

// ---- the program's view ----

Window mainWindow() { return MAIN_WINDOW; }

Window controlByName(Window, std::string_view name) { return Runtime::current().findControl(name); }

static Window resolve(Window w) { return w == NULL_WINDOW ? MAIN_WINDOW : w; }

void setCaption(Window w, const Text& caption) { Runtime::current().desktop().setCaption(resolve(w), caption); }

void enable(Window w, bool on) { Runtime::current().setEnabled(resolve(w), on); }

void setFocus(Window w) { Runtime::current().desktop().setFocus(resolve(w)); }

void cls() {
  Runtime& r = Runtime::current();
  r.grid().clear();
  for (int row = 0; row < TEXT_ROWS; ++row) r.desktop().cellsChanged(row, 0, TEXT_COLUMNS);
}

void locate(int col, int row) {
  Runtime& r = Runtime::current();
  r.grid().locate(col, row);
  r.desktop().caretChanged();
}

void locate(int col, int row, bool caretOn) {
  Runtime& r = Runtime::current();
  r.grid().locate(col, row);
  r.grid().setCaretVisible(caretOn);
  r.desktop().caretChanged();
}

void print(const Bytes& text) {
  Runtime& r = Runtime::current();
  int row = r.grid().row(), col = r.grid().col();
  int n = r.grid().write(text);
  if (n > 0) r.desktop().cellsChanged(row, col, col + n);
  r.desktop().caretChanged();
}

Size textSize(const Bytes& text) { return Runtime::current().desktop().textExtent(text); }

void beep() { Runtime::current().desktop().beep(); }

bool eventQueued() { return Runtime::current().eventFirst(); }

void doEvents() { Runtime::current().step(); }

Bytes inkey() { return Runtime::current().inkey(); }

void end(int exitCode) { throw ProgramEnd{exitCode}; }

void reportError(const RuntimeError& e) { Runtime::current().report(e); }

static Text fileDialog(FileDialogRequest::Kind kind, Window owner, const Text& title,
                       const Text& startName, const Text& filter, int selected) {
  FileDialogRequest r;
  r.kind = kind;
  r.owner = resolve(owner);
  r.title = title;
  r.startName = startName;
  r.filter = filter;
  r.selected = selected;
  if (!Runtime::current().interactive()) return CANCEL_MARKER;
  return Runtime::current().desktop().fileDialog(r);
}

Text openFileDialog(Window owner, const Text& title, const Text& startName, const Text& filter,
                    int selected) {
  return fileDialog(FileDialogRequest::OPEN, owner, title, startName, filter, selected);
}

Text saveFileDialog(Window owner, const Text& title, const Text& startName, const Text& filter,
                    int selected) {
  return fileDialog(FileDialogRequest::SAVE, owner, title, startName, filter, selected);
}

// While the session allows no questions, every dialog answers Cancel without showing.
int messageBox(Window owner, const Text& caption, const Text& text, int buttons, int icon) {
  if (!Runtime::current().interactive()) return ID_CANCEL;
  return Runtime::current().desktop().messageBox(
      MessageBoxRequest{resolve(owner), caption, text, buttons, icon});
}

Text inputBox(Window owner, const Text& caption, const Text& prompt, const Text& initial) {
  if (!Runtime::current().interactive()) return CANCEL_MARKER;
  return Runtime::current().desktop().inputBox(InputBoxRequest{resolve(owner), caption, prompt, initial});
}

WaitCursor::WaitCursor() { Runtime::current().desktop().setWaitCursor(true); }
WaitCursor::~WaitCursor() { Runtime::current().desktop().setWaitCursor(false); }

void hardCopy(Window, std::source_location where) {
  Text detail;
  if (int err = Runtime::current().desktop().hardCopy(detail)) raise(err, detail, where);
}

void shellOpen(const Text& path, std::source_location where) {
  if (int err = Runtime::current().desktop().shellOpen(path, errorAt(0, path, where))) raise(err, path, where);
}

FileTable& files() { return Runtime::current().files(); }

int16_t toInt16(double v, std::source_location where) {
  double r = std::nearbyint(v);  // the default rounding mode: halves to even
  if (!(r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max()))
    raise(ERR_OVERFLOW, {}, where);
  return static_cast<int16_t>(r);
}

int32_t toInt32(double v, std::source_location where) {
  double r = std::nearbyint(v);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    raise(ERR_OVERFLOW, {}, where);
  return static_cast<int32_t>(r);
}

}  // namespace rt
