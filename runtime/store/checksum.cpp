// runtime/store/checksum.cpp - XXH3-128 from Debian's xxhash header, compiled in (no library to load).
#include "runtime/store/checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace rt {

namespace {

std::string bytesOf(XXH128_hash_t h) {
  std::string out(16, '\0');
  for (int i = 0; i < 8; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char>(h.low64 >> (8 * i));
    out[static_cast<size_t>(8 + i)] = static_cast<char>(h.high64 >> (8 * i));
  }
  return out;
}

}  // namespace

struct Checksum128::State {
  XXH3_state_t xxh;
};

Checksum128::Checksum128() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->xxh); }

Checksum128::~Checksum128() = default;

void Checksum128::add(const char* p, size_t n) { XXH3_128bits_update(&state_->xxh, p, n); }

std::string Checksum128::digest() const { return bytesOf(XXH3_128bits_digest(&state_->xxh)); }

std::string Checksum128::of(const char* p, size_t n) { return bytesOf(XXH3_128bits(p, n)); }

}  // namespace rt
