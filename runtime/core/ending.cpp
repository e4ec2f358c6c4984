// runtime/core/ending.cpp - the close request, the session's question and the end: the moves between the states of ending.h.
#include "runtime/core/ending.h"

#include <variant>

#include "runtime/core/runtime.h"

namespace rt {

std::optional<uint64_t> Ending::heldArrival() const {
  if (state_ != State::HELD) return std::nullopt;
  return held_;
}

Ending::CloseAnswer Ending::closeRequest() {
  switch (state_) {
    case State::ENDING: return CloseAnswer::GRANTED;  // the window closes without asking again
    case State::HELD:
    case State::ASKING: return CloseAnswer::HELD;     // asked already: one question answers both
    case State::OPEN: break;
  }
  if (!rt_.keys().empty() || rt_.serving()) {
    // The keys typed before the close would change what the question sees, and a
    // command that is running (the hard copy takes in messages while it waits, its
    // window disabled) must end first: the event step asks after them.
    hold(0);
    return CloseAnswer::HELD;
  }
  if (ask(0, false) != 0) return CloseAnswer::REFUSED;
  requestEnd(0);  // the window closes, and the program ends without being asked again
  return CloseAnswer::GRANTED;
}

int16_t Ending::sessionQuestion(bool interactionAllowed) {
  switch (state_) {
    case State::ENDING: return 0;
    case State::HELD:    // the held request is asked in its turn; the session cannot wait for it
    case State::ASKING:  // the close question is up: not a second one inside it
      return -1;
    case State::OPEN: break;
  }
  // The session waits for its answer now. Inside a running procedure (a command's
  // dialog) the question would run nested in it: the session is refused, and the
  // question is held as a close request, which the event step asks in its turn once the
  // command is done; granted, the program ends, as the user meant to leave. With keys
  // still to serve before it the answer could miss their bytes: refused, and the session
  // may ask again a moment later, once they have been served.
  if (rt_.serving()) {
    hold(2);
    return -1;
  }
  if (!rt_.keys().empty()) return -1;
  const int16_t cancel = ask(2, !interactionAllowed);
  if (cancel == 0) grantedAt_ = rt_.arrivals_;
  return cancel;
}

void Ending::sessionEnds() { requestEnd(0, grantedAt_ && *grantedAt_ == rt_.arrivals_); }

void Ending::requestEnd(int exitCode, bool asked) {
  if (state_ == State::ENDING) return;
  state_ = State::ENDING;
  exitCode_ = exitCode;
  asked_ = asked;
  if (asked) emergencyCopy().disarm();  // the answer stands: nothing is kept behind the user's back
}

void Ending::hold(int16_t reason) {
  held_ = rt_.nextArrival();
  heldReason_ = reason;
  state_ = State::HELD;
}

void Ending::askHeld() {
  if (state_ != State::HELD) return;
  state_ = State::OPEN;
  if (ask(heldReason_, false) != 0) return;  // refused: the window stays
  requestEnd(0);
  throw ProgramEnd{exitCode_};
}

void Ending::endIfRequested() const {
  if (state_ == State::ENDING) throw ProgramEnd{exitCode_, asked_};
}

int16_t Ending::ask(int16_t reason, bool silent) {
  const Procedure* p = rt_.formProcedure("QUERYCLOSE");
  if (!p || !std::holds_alternative<QueryCloseProc>(p->proc)) return 0;
  state_ = State::ASKING;
  silent_ = silent;
  // Back to OPEN on every way out, unless the end was decided meanwhile.
  struct Asked {
    Ending& e;
    ~Asked() {
      e.silent_ = false;
      if (e.state_ == State::ASKING) e.state_ = State::OPEN;
    }
  } asked{*this};
  int16_t cancel = 0;
  try {
    // A failed question keeps the window and the document.
    if (!rt_.runOrReport([&] { std::get<QueryCloseProc>(p->proc)(MAIN_WINDOW, cancel, reason); })) return -1;
  } catch (const ProgramEnd& end) {
    requestEnd(end.exitCode);
    return 0;
  }
  return cancel;
}

}  // namespace rt
