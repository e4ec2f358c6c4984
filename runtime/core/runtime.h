// runtime/core/runtime.h - the form runtime: what the program may ask of its window, and
// what the desktop tells the runtime. The program includes this header and nothing below it.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>
#include <vector>

#include "runtime/core/binding.h"
#include "runtime/core/cp932.h"
#include "runtime/core/desktop.h"
#include "runtime/core/emergency.h"
#include "runtime/core/ending.h"
#include "runtime/core/errors.h"
#include "runtime/core/files.h"
#include "runtime/core/formdef.h"
#include "runtime/core/grid.h"
#include "runtime/core/number.h"
#include "runtime/core/queues.h"
#include "runtime/core/shared_bytes.h"
#include "runtime/store/store.h"
#include "runtime/core/types.h"

namespace rt {

// The runtime's whole state for one run: one desktop, one program, one main window.
// Constructing it makes it the current runtime that the free functions below act on.
class Runtime {
 public:
  Runtime(Desktop& desktop, const Program& program);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  static Runtime& current();

  // Builds the form, runs the program's start-up, then its key loop, and returns the
  // exit code. A run-time error that escapes the start-up (there is no document yet) is
  // reported, and the program ends with exit code 1. One that escapes the key loop (the
  // work on a key, or a redraw) is reported, that work abandoned, and the loop entered
  // again with the document as it is. Memory exhaustion is run-time error 7 throughout.
  int run();

  Desktop& desktop() { return desktop_; }
  const Program& program() const { return program_; }
  const FormDef& form() const { return *program_.form; }
  TextGrid& grid() { return grid_; }
  EventQueue& events() { return events_; }
  KeyQueue& keys() { return keys_; }
  FileTable& files() { return files_; }

  // Windows: MAIN_WINDOW is the form, controls have the ids 2, 3, ... in definition order.
  int windowCount() const { return 1 + static_cast<int>(form().controls.size()); }
  Window findControl(std::string_view name) const;  // NULL_WINDOW when there is none
  bool isEnabled(Window w) const;
  void setEnabled(Window w, bool on);
  // The menu item for a command number, or nullptr.
  const MenuItemDef* menuItem(int command) const;

  // The procedure bound to a name, or nullptr; the form's own for an event ("QUERYCLOSE").
  // The names are binding.h's.
  const Procedure* procedure(std::string_view name) const;
  const Procedure* formProcedure(std::string_view event) const;

  // Runs f, a piece of the program's own code, to its end: true. A run-time error that
  // escapes it is reported: false. Memory exhaustion that escapes becomes error 7 here,
  // the one catch-all for every path through the program's code (the read, the in-place
  // save, the picture and the print thread raise their own 7 with what failed): its start-up, its key loop (a key's
  // work, a redraw), each event's procedure and the close question all run through
  // here. Any other standard exception (a library's length_error, out_of_range,
  // system_error) is error 51, an internal error: the command is abandoned, the program
  // and the edits stay. The program's end (ProgramEnd, from rt::end) goes through.
  // Afterwards the emergency copy's record follows the document's name and stamp.
  bool runOrReport(const std::function<void()>& f);

  // ---- what the desktop reports (each returns false when the event was not queued) ----
  bool postClick(Window control);      // a click on an enabled button
  bool postMenu(int command);          // a menu command
  bool postMouseDown(int16_t button, int16_t shift, float x, float y);
  bool postKey(uint8_t code);          // full: dropped with a beep
  // A run-time error found after its operation returned (a viewer that could not open
  // the document): reported by the event step in its turn, like a failed command.
  bool postError(const RuntimeError& e);
  // The close request, the session's question whether it may end, and the end itself:
  // their states and what moves between them are in ending.h.
  Ending& ending() { return ending_; }
  const Ending& ending() const { return ending_; }

  // ---- what the program's key loop asks ----
  // Whether an event (or a held close) comes next: it arrived before every waiting key.
  // Events keep their priority over keys typed after them, never over keys typed before.
  bool eventBeforeNextKey() const;
  // One event step: runs the event that comes next or, if none, takes in the waiting
  // messages and runs the first event they raised, unless keys came before it. A held
  // close request is asked in its turn (Ending::askHeld). A click on a button that has
  // been disabled since it was queued is dropped. A run-time error in the handler is
  // reported and the handler's command abandoned; the program goes on.
  void step();
  // The next key code as a one-byte string, or "" when none or when an event given
  // before it comes first. When nothing waits it first blocks in the message loop until
  // something arrives.
  Bytes inkey();
  // Takes in window messages; ends the program if the end was decided meanwhile.
  void pump(bool wait);
  // An event's procedure is running.
  bool serving() const { return serving_; }

  // Shows the run-time error report box; while the session's question without leave to
  // interact runs (Ending::silent) nothing may show, and the report is dropped.
  void report(const RuntimeError& e);

 private:
  friend class Ending;
  // The one source of arrival numbers, for events, keys and the held close alike: each
  // larger than every one before. Only their order is read, so one given to an event or
  // key that a full queue dropped leaves a gap that nothing notices.
  uint64_t nextArrival() { return ++arrivals_; }
  // Queues an event with the next arrival number: false when the queue is full.
  bool post(Event e);
  void serve(const Event& e);  // runs one event's procedure, or reports its error

  Desktop& desktop_;
  const Program& program_;
  TextGrid grid_;
  EventQueue events_;
  KeyQueue keys_;
  FileTable files_;
  std::vector<bool> enabled_;  // by window id
  uint64_t arrivals_ = 0;  // the last arrival number given to an event, a key or a held close
  bool serving_ = false;   // an event's procedure is running
  Ending ending_{*this};
  Runtime* previous_ = nullptr;
};

// ---- the program's view of the runtime: free functions over the current runtime ----

// Windows.
Window mainWindow();
Window controlByName(std::string_view name);  // of the main window; NULL_WINDOW for none
void setCaption(Window w, const Text& caption);
void enable(Window w, bool on);
void setFocus(Window w);

// The main window's text area.
void cls();                                   // every cell blank
void locate(int col, int row);                // the text position; the caret as it was
void locate(int col, int row, bool caretOn);  // the text position and the caret's visibility
void print(const Bytes& text);                // at the text position, which advances
Size textSize(const Bytes& text);             // pixels, in the window font
void beep();

// The key loop.
// Whether an event is queued, as the key loop asks it: one (or a held close request)
// that arrived before the next waiting key, so that it is served first. An event that
// arrived after a waiting key waits for that key (Runtime::eventBeforeNextKey).
bool eventQueued();
void doEvents();  // one event step (Runtime::step)
Bytes inkey();    // the next key, or "" (Runtime::inkey)
[[noreturn]] void end(int exitCode);
// Shows the run-time error report for an error the program has caught, and goes on.
void reportError(const RuntimeError& e);

// The document, told once: the program's own variables, which the runtime reads where they
// lie whenever the program ends without having asked (emergency.h), and whose name and
// stamp it takes into the emergency copy's record after each procedure. A typed digit
// costs nothing here.
void keepDocument(const SharedBytes& data, const SharedBytes& saved, const Text& name, const FileStamp& stamp);
// The emergency copies that earlier runs left in the state folder, oldest first.
std::vector<EmergencyRecord> emergencyCopies();

// Dialogs; a cancelled one returns CANCEL_MARKER. While the session's question without
// leave to interact runs (Ending::silent), each answers Cancel without showing.
Text openFileDialog(Window owner, const Text& title, const Text& startName, const Text& filter,
                    int selected);
Text saveFileDialog(Window owner, const Text& title, const Text& startName, const Text& filter,
                    int selected);
int messageBox(Window owner, const Text& caption, const Text& text, int buttons, int icon);
Text inputBox(Window owner, const Text& caption, const Text& prompt, const Text& initial);

// The wait cursor with the mouse captured, for as long as the guard lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Printing and the shell; failures are run-time errors.
void hardCopy(std::source_location where = std::source_location::current());  // of the main window
void shellOpen(const Text& path, std::source_location where = std::source_location::current());

// Numbered files.
FileTable& files();

// Conversions with the runtime's overflow check (error 6): to a 16-bit or 32-bit integer,
// rounded to the nearest, a half to the even neighbour (2.5 gives 2, 3.5 gives 4).
int16_t toInt16(double v, std::source_location where = std::source_location::current());
int32_t toInt32(double v, std::source_location where = std::source_location::current());

}  // namespace rt
