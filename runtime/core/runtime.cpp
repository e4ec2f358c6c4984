// runtime/core/runtime.cpp - binding by name, the event step, the key queue's reader, the program's free functions.
#include "runtime/core/runtime.h"

#include <cmath>
#include <csignal>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace rt {

namespace {
Runtime* g_current = nullptr;

// Every dialog, and the error report, shows through here: while the session's question
// without leave to interact runs (Ending::silent) nothing may show, and the answer is
// `unseen` (Cancel) without a window.
template <typename Answer, typename Show>
Answer dialog(Runtime& r, Answer unseen, Show show) {
  if (r.ending().silent()) return unseen;
  return show(r.desktop());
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

bool Runtime::runOrReport(const std::function<void()>& f) {
  // The name and stamp a procedure gave the document reach the emergency copy's record
  // on every way out.
  struct Refresh {
    ~Refresh() { emergencyCopy().refresh(); }
  } refresh;
  try {
    f();
    return true;
  } catch (const RuntimeError& e) {
    report(e);
  } catch (const std::bad_alloc&) {
    // Memory runs out where no program line raises it: the report names the program.
    report(RuntimeError{ERR_OUT_OF_MEMORY, {}, program_.fileName, 0});
  } catch (const std::exception& e) {
    // A failure of the program's own or of a library's: the command is abandoned, and
    // the report asks the user to save the edits, which stay.
    report(RuntimeError{ERR_INTERNAL, e.what(), program_.fileName, 0});
  }
  return false;
}

int Runtime::run() {
  // A file-size limit makes a write fail with an error instead of killing the program.
  signal(SIGXFSZ, SIG_IGN);
  desktop_.createForm(*this);
  try {
    // Before there is a document nothing can be kept: a failure is reported, and the end.
    if (!runOrReport(program_.main)) return 1;
    if (!program_.keyLoop) return 0;
    // The document is open from here on: a failure is reported, the work it stopped is
    // abandoned, and the loop goes on with the next key or event.
    while (!runOrReport(program_.keyLoop)) {
    }
    return 0;
  } catch (const ProgramEnd& end) {
    // The session ended the program without its question answered: unsaved edits are
    // kept in the emergency copy, as no one could be asked.
    if (!end.asked) emergencyCopy().write(EndCause::SESSION_END, 0);
    return end.exitCode;
  }
}

Window Runtime::findControl(std::string_view name) const {
  const auto& controls = form().controls;
  for (size_t i = 0; i < controls.size(); ++i)
    if (upperName(controls[i].name) == upperName(name)) return static_cast<Window>(i) + 2;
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

const Procedure* Runtime::procedure(std::string_view name) const { return findProcedure(program_, name); }

const Procedure* Runtime::formProcedure(std::string_view event) const {
  return procedure(formProcedureName(form(), event));
}

bool Runtime::post(Event e) {
  e.arrival = nextArrival();
  return events_.push(e);
}

bool Runtime::postClick(Window control) {
  if (control < 2 || control >= windowCount() + 1) return false;
  const Procedure* p = procedure(clickProcedureName(form().controls[control - 2].name));
  if (!p || !std::holds_alternative<ClickProc>(p->proc)) return false;
  return post(Event{.kind = Event::CLICK, .source = control, .proc = p});
}

bool Runtime::postMenu(int command) {
  const MenuItemDef* item = menuItem(command);
  if (!item) return false;
  const Procedure* p = procedure(clickProcedureName(item->name));
  if (!p || !std::holds_alternative<ClickProc>(p->proc)) return false;
  return post(Event{.kind = Event::MENU, .source = command, .proc = p});
}

bool Runtime::postMouseDown(int16_t button, int16_t shift, float x, float y) {
  const Procedure* p = formProcedure("MOUSEDOWN");
  if (!p || !std::holds_alternative<MouseDownProc>(p->proc)) return false;
  return post(Event{.kind = Event::MOUSE_DOWN, .source = MAIN_WINDOW, .proc = p, .button = button, .shift = shift, .x = x, .y = y});
}

bool Runtime::postKey(uint8_t code) {
  if (keys_.push(code, nextArrival())) return true;
  desktop_.beep();  // the key queue is full
  return false;
}

bool Runtime::postError(const RuntimeError& e) {
  // In its turn: after the keys typed before the failure came to light.
  return post(Event{.kind = Event::ERROR, .source = e.number, .error = e});
}

void Runtime::pump(bool wait) {
  desktop_.pump(wait);
  ending_.endIfRequested();
}

bool Runtime::eventBeforeNextKey() const {
  std::optional<uint64_t> oldest = ending_.heldArrival();
  if (!events_.empty() && (!oldest || events_.front().arrival < *oldest)) oldest = events_.front().arrival;
  return oldest && (keys_.empty() || *oldest < keys_.frontArrival());
}

void Runtime::step() {
  if (!eventBeforeNextKey()) pump(false);
  if (!eventBeforeNextKey()) return;
  if (const auto held = ending_.heldArrival(); held && (events_.empty() || *held < events_.front().arrival)) {
    ending_.askHeld();  // now that the keys typed before it have been served; granted, the end
    return;
  }
  serve(events_.pop());
}

void Runtime::serve(const Event& e) {
  // A click queued while its button was enabled, served after a redraw disabled it:
  // a disabled button raises no event, so the click is dropped here.
  if (e.kind == Event::CLICK && !isEnabled(e.source)) return;
  const FlagUp served(serving_);
  // A failed command is reported and abandoned; the document stays as it was, and the
  // key loop goes on from this step.
  runOrReport([&] {
    switch (e.kind) {
      case Event::CLICK:
      case Event::MENU: std::get<ClickProc>(e.proc->proc)(MAIN_WINDOW); break;
      case Event::MOUSE_DOWN:
        std::get<MouseDownProc>(e.proc->proc)(MAIN_WINDOW, e.button, e.shift, e.x, e.y);
        break;
      case Event::ERROR: report(e.error); break;  // in its turn among the events
    }
  });
}

Bytes Runtime::inkey() {
  if (keys_.empty() && !eventBeforeNextKey()) pump(true);  // idle: sleep until something arrives
  if (eventBeforeNextKey()) return {};  // an event given before the next key: the loop serves it first
  int code = keys_.pop();
  if (code < 0) return {};
  return Bytes(1, static_cast<char>(code));
}

void Runtime::report(const RuntimeError& e) {
  // Dropped in a silent session: the failure refuses its end.
  dialog(*this, false, [&](Desktop& d) {
    d.errorReport(std::string(program_.fileName) + ".EXE", reportText(e));
    return true;
  });
}

// ---- the program's view ----

Window mainWindow() { return MAIN_WINDOW; }

Window controlByName(std::string_view name) { return Runtime::current().findControl(name); }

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

bool eventQueued() { return Runtime::current().eventBeforeNextKey(); }

void doEvents() { Runtime::current().step(); }

Bytes inkey() { return Runtime::current().inkey(); }

void end(int exitCode) {
  emergencyCopy().disarm();  // the program's own end, after its question: nothing is kept behind it
  throw ProgramEnd{exitCode};
}

void reportError(const RuntimeError& e) { Runtime::current().report(e); }

void keepDocument(const SharedBytes& data, const SharedBytes& saved, const Text& name, const FileStamp& stamp) {
  emergencyCopy().keep(DocumentView{&data, &saved, &name, &stamp});
}

std::vector<EmergencyRecord> emergencyCopies() { return findEmergencyCopies(journalFolder()); }

static Text fileDialog(FileDialogRequest::Kind kind, Window owner, const Text& title,
                       const Text& startName, const Text& filter, int selected) {
  FileDialogRequest r;
  r.kind = kind;
  r.owner = resolve(owner);
  r.title = title;
  r.startName = startName;
  r.filter = filter;
  r.selected = selected;
  return dialog(Runtime::current(), CANCEL_MARKER, [&](Desktop& d) { return d.fileDialog(r); });
}

Text openFileDialog(Window owner, const Text& title, const Text& startName, const Text& filter,
                    int selected) {
  return fileDialog(FileDialogRequest::OPEN, owner, title, startName, filter, selected);
}

Text saveFileDialog(Window owner, const Text& title, const Text& startName, const Text& filter,
                    int selected) {
  return fileDialog(FileDialogRequest::SAVE, owner, title, startName, filter, selected);
}

int messageBox(Window owner, const Text& caption, const Text& text, int buttons, int icon) {
  return dialog(Runtime::current(), static_cast<int>(ID_CANCEL), [&](Desktop& d) {
    return d.messageBox(MessageBoxRequest{resolve(owner), caption, text, buttons, icon});
  });
}

Text inputBox(Window owner, const Text& caption, const Text& prompt, const Text& initial) {
  return dialog(Runtime::current(), CANCEL_MARKER,
                [&](Desktop& d) { return d.inputBox(InputBoxRequest{resolve(owner), caption, prompt, initial}); });
}

WaitCursor::WaitCursor() { Runtime::current().desktop().setWaitCursor(true); }
WaitCursor::~WaitCursor() { Runtime::current().desktop().setWaitCursor(false); }

void hardCopy(std::source_location where) { Runtime::current().desktop().hardCopy(where); }

void shellOpen(const Text& path, std::source_location where) { Runtime::current().desktop().shellOpen(path, where); }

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
