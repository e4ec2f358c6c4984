// runtime/core/types.h - the few types every layer shares: byte strings, texts, window references.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

namespace rt {

struct Text;

// Bytes and Text are both std::string underneath, but neither converts to the other:
// a Text passed where Bytes go (a cell, the text extent) or Bytes where a Text goes (a
// caption, a path, a dialog's text) does not compile. The result of a plain string
// operation (a + b, substr) is a std::string again, which converts to either.

// A byte string as the program handles it: code page 932 bytes, one a cell. Made from a
// plain string or a literal, never from a Text: cp932::encode converts one.
struct Bytes : std::string {
  Bytes() = default;
  Bytes(std::string s) : std::string(std::move(s)) {}
  Bytes(const char* s) : std::string(s) {}  // a literal's bytes as they are: ASCII, or escapes
  Bytes(const char* s, size_t n) : std::string(s, n) {}
  Bytes(size_t n, char c) : std::string(n, c) {}
  Bytes(std::initializer_list<char> bytes) : std::string(bytes) {}  // a brace list is bytes, as for std::string
  template <std::input_iterator It>
  Bytes(It first, It last) : std::string(first, last) {}
  Bytes(const Text&) = delete;
};

// A Unicode text in UTF-8: captions, dialog texts and paths. A path is kept exactly
// as the platform gave it and is never squeezed through code page 932. Made from a
// literal or a plain string, never from Bytes: cp932::decode converts them.
struct Text : std::string {
  Text() = default;
  Text(std::string s) : std::string(std::move(s)) {}
  Text(const char* s) : std::string(s) {}
  Text(const Bytes&) = delete;
};

// A reference to a window: the main form or one of its controls. 0 is the null
// reference, which every operation reads as the main window.
using Window = int;
inline constexpr Window NULL_WINDOW = 0;
inline constexpr Window MAIN_WINDOW = 1;   // the main form's own id; controls follow from 2

// What a cancelled dialog returns instead of a path or an answer: one byte, code 27.
inline const Text CANCEL_MARKER = "\x1b";

// The text area of the main window: 80 columns by 24 rows of cells.
inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int TEXT_ROWS = 24;

struct Size {
  int w = 0;  // pixels
  int h = 0;  // pixels
};

}  // namespace rt
