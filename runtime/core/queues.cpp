// runtime/core/queues.cpp - the event queue and the key queue.
#include "runtime/core/queues.h"

namespace rt {

bool EventQueue::push(const Event& e) {
  if (q_.size() >= CAPACITY) return false;  // a 65th event is dropped
  q_.push_back(e);
  return true;
}

Event EventQueue::pop() {
  Event e = q_.front();
  q_.pop_front();
  return e;
}

bool KeyQueue::push(uint8_t code, uint64_t arrival) {
  int next = (tail_ + 1) % SLOTS;
  if (next == head_) return false;  // one slot always stays free: 255 codes fill it
  ring_[tail_] = code;
  arrivals_[tail_] = arrival;
  tail_ = next;
  return true;
}

int KeyQueue::pop() {
  if (empty()) return -1;
  int code = ring_[head_];
  head_ = (head_ + 1) % SLOTS;
  return code;
}

}  // namespace rt
