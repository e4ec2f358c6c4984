// tests/shared/file_bytes.h - a file's bytes read whole and written whole, and seeded bytes to fill one with: the oracle and the fixture of the tests that check files.
#pragma once

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace test {

// Every byte of the file; "" where it cannot be read.
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file made to hold exactly these bytes.
inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// n bytes of every value, the same for the same seed.
inline std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace test
