// runtime/core/queues.h - the event queue and the key queue of the main window.
//
// Every queued event and key carries its arrival number, one count over both queues,
// so that the runtime can serve input in the order it was given: an event never
// overtakes a key typed before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "runtime/core/errors.h"

namespace rt {

struct Procedure;

// One queued user-interface event. Its procedure was found by name when it was queued.
struct Event {
  enum Kind : uint8_t {
    CLICK,       // a button was clicked: source is the control's id
    MENU,        // a menu command: source is the command number
    MOUSE_DOWN,  // a mouse button went down in the client area
    ERROR,       // a run-time error found after its operation returned: source is its number
  };
  Kind kind = CLICK;
  int source = 0;                   // control id or command number
  const Procedure* proc = nullptr;  // the bound procedure; null for ERROR only
  int16_t button = 0;               // MOUSE_DOWN: buttons down, 1 left + 2 right + 4 middle
  int16_t shift = 0;                // MOUSE_DOWN: 1 Shift + 2 Ctrl
  float x = 0, y = 0;               // MOUSE_DOWN: client pixels
  uint64_t arrival = 0;             // when it arrived, counted over events and keys
  RuntimeError error = {};          // ERROR: what to report
};

// First in, first out, at most 64; an event that finds it full is dropped.
class EventQueue {
 public:
  static constexpr size_t CAPACITY = 64;
  bool push(const Event& e);  // false: full, dropped
  bool empty() const { return q_.empty(); }
  Event pop();                // the oldest; the queue must not be empty
  const Event& front() const { return q_.front(); }  // the oldest; not empty

  // The test seam: what only the tests ask of the queue.
  class TestSeam {
   public:
    explicit TestSeam(const EventQueue& q) : q_(q) {}
    size_t size() const { return q_.q_.size(); }

   private:
    const EventQueue& q_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 private:
  std::deque<Event> q_;
};

// A ring of 256 one-byte slots; one always stays free, so 255 codes fit.
class KeyQueue {
 public:
  static constexpr int SLOTS = 256;
  static constexpr int USABLE = SLOTS - 1;
  bool push(uint8_t code, uint64_t arrival);  // false: full, dropped (the caller beeps)
  bool empty() const { return head_ == tail_; }
  int pop();                  // the oldest code, or -1 when empty
  uint64_t frontArrival() const { return arrivals_[head_]; }  // of the oldest; not empty

  // The test seam: what only the tests ask of the queue.
  class TestSeam {
   public:
    explicit TestSeam(const KeyQueue& q) : q_(q) {}
    int size() const { return (q_.tail_ - q_.head_ + SLOTS) % SLOTS; }

   private:
    const KeyQueue& q_;
  };
  TestSeam testSeam() const { return TestSeam(*this); }

 private:
  std::array<uint8_t, SLOTS> ring_{};
  std::array<uint64_t, SLOTS> arrivals_{};  // each slot's arrival number
  int head_ = 0;  // next to read
  int tail_ = 0;  // next to write
};

}  // namespace rt
