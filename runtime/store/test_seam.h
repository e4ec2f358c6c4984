// runtime/store/test_seam.h - what only tests change in the save engine: how long a save waits for a lock.
#pragma once

#include <chrono>

namespace rt {

// How long a save (and a play-back) waits for a lock held by another before it gives up
// and says so. Five seconds; tests shorten it.
inline std::chrono::milliseconds saveLockWait{5000};

}  // namespace rt
