// runtime/core/ending.h - how the program comes to its end: the close request, the session's question, the end.
//
// The close and end state of one run is in one of four states:
//
//   OPEN     the program runs; no close request waits and no close question is asked.
//   HELD     a close request waits for the keys typed before it to be served and for
//            the procedure that is running to end (a command's dialog, or the hard
//            copy's wait for the printer, takes in messages meanwhile). Its arrival
//            number places it among the queued events and keys; the event step asks
//            it in its turn.
//   ASKING   MAINFORM_QUERYCLOSE runs: for the window's close request (reason 0), or
//            for the session's question whether it may end (reason 2). Asked for the
//            session without its leave to interact, the question is silent: while it
//            runs every dialog answers Cancel unseen and no report is shown (silent()).
//   ENDING   the end is decided, with its exit code: the next pump unwinds to Runtime::run,
//            and the window closes without asking again. Nothing leads out of it.
//
// What moves between them, and who moves it:
//   OPEN   -> ASKING  closeRequest, with no key typed before it and no procedure running
//                     (the close box, Alt+F4, the system menu's close, a termination
//                     signal); sessionQuestion, with no key waiting (the session
//                     manager's commit-data request)
//   OPEN   -> HELD    closeRequest while keys typed before it wait or a procedure runs;
//                     sessionQuestion while a procedure runs: the session is refused at
//                     once (it cannot wait), and its question asked in its turn (reason 2)
//   HELD   -> ASKING  askHeld: the event step (Runtime::step) has reached the request
//   ASKING -> OPEN    the answer keeps the window: a nonzero cancel value, or a run-time
//                     error in the question (reported). Also a granted session question:
//                     not the answer but the session's real end ends the program, as
//                     another program may still cancel the log-out or shut-down
//   ASKING -> ENDING  the close question is granted, or the question ends the program itself
//   any    -> ENDING  sessionEnds: the session's real end (its Quit to the application)
// A close request in HELD or ASKING joins the question there: one answer for both. A
// session question in HELD or ASKING, or while keys typed before it wait, is refused at
// once: it cannot wait for them, and a question inside a question would ask twice. In ENDING both are granted without asking. The exit command and
// start-up's cancel (rt::end) do not pass through here: their ProgramEnd unwinds to
// Runtime::run at once.
//
// An end is asked when the user's answer to the close question decided it (or the
// program's own rt::end did): the emergency copy is disarmed then. The session's real end
// is asked only when its question was granted and nothing arrived since; otherwise the
// program ends without having asked, and Runtime::run writes the emergency copy of unsaved
// edits (emergency.h).
#pragma once

#include <cstdint>
#include <optional>

namespace rt {

class Runtime;

// The end itself: thrown by rt::end() and by the Ending once the end is decided, caught by
// Runtime::run, whose code main() returns: unwinding ends the program cleanly, so
// destructors run and files close on the way out.
struct ProgramEnd {
  int exitCode = 0;
  bool asked = true;  // the user's answer (or the program) decided it; else the session ended it unasked
};

class Ending {
 public:
  enum class State : uint8_t { OPEN, HELD, ASKING, ENDING };
  enum class CloseAnswer : uint8_t { GRANTED, REFUSED, HELD };

  explicit Ending(Runtime& rt) : rt_(rt) {}
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;

  bool endRequested() const { return state_ == State::ENDING; }
  // The session's question without leave to interact is being asked: no window may show.
  // The dialog functions and the error report look here (runtime.cpp).
  bool silent() const { return silent_; }
  // The held close request's arrival number, while HELD.
  std::optional<uint64_t> heldArrival() const;

  // ---- what the desktop reports ----
  // The window's close request: granted (the window closes and the program ends at the
  // next pump), refused (the window stays), or held (the window stays for now).
  CloseAnswer closeRequest();
  // The session's question whether it may end, with or without leave to show the user
  // anything: the question's cancel value, nonzero refusing. A granted question does not
  // end the program (requestEnd does).
  int16_t sessionQuestion(bool interactionAllowed);
  // The program ends with this code when the pump returns; the first code stands.
  // Asked: the user's answer decided it, so no emergency copy is made.
  void requestEnd(int exitCode, bool asked = true);
  // The session's real end: asked when its question was granted and no key or event
  // arrived since.
  void sessionEnds();

  // ---- what the runtime's event step asks ----
  // Asks the held close request; granted, the program ends here (ProgramEnd).
  void askHeld();
  // After every pump: the program ends (ProgramEnd) once the end is decided.
  void endIfRequested() const;

  // The test seam: what only the tests ask of the ending.
  class TestSeam {
   public:
    explicit TestSeam(const Ending& e) : e_(e) {}
    State state() const { return e_.state_; }

   private:
    const Ending& e_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 private:
  int16_t ask(int16_t reason, bool silent);  // runs MAINFORM_QUERYCLOSE; its cancel value
  void hold(int16_t reason);                 // OPEN -> HELD

  Runtime& rt_;
  State state_ = State::OPEN;
  uint64_t held_ = 0;    // HELD: the request's arrival number
  int16_t heldReason_ = 0;  // HELD: 0 for the window's close, 2 for the session's question
  std::optional<uint64_t> grantedAt_;  // the last arrival number when the session's question was granted
  bool asked_ = true;    // ENDING: the user's answer decided the end
  bool silent_ = false;  // ASKING: for the session, without its leave to interact
  int exitCode_ = 0;     // ENDING: the code the program ends with
};

}  // namespace rt
