// runtime/store/checksum.h - the 128-bit checksum of a whole file that tells the journal's old and new file from any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rt {

// XXH3 with 128 bits, fed piece by piece: two files with different bytes get the same
// sum by chance once in 2^128. Fast enough to run over the largest document twice in a
// save in place (about 20 bytes a nanosecond here).
class Checksum128 {
 public:
  Checksum128();
  ~Checksum128();
  Checksum128(const Checksum128&) = delete;
  Checksum128& operator=(const Checksum128&) = delete;
  void add(const char* p, size_t n);
  void add(const std::string& s) { add(s.data(), s.size()); }
  // The 16 bytes of the sum of what was added, low half first, each little-endian.
  std::string digest() const;
  // The sum of these bytes alone.
  static std::string of(const char* p, size_t n);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rt
