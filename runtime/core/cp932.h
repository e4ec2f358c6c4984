// runtime/core/cp932.h - code page 932 (Shift-JIS as Windows has it), decoded through glibc iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"

namespace rt::cp932 {

// How one cell of a row of bytes is painted.
struct Glyph {
  enum Kind : uint8_t {
    BLANK,        // code 0 or a space: nothing drawn
    CHAR,         // one half-width character in this cell
    WIDE,         // a lead byte and its trail: one double-width character over this cell and the next
    PLACEHOLDER,  // a byte that is no character: one neutral placeholder cell
  };
  Kind kind = BLANK;
  char32_t ch = 0;  // CHAR and WIDE: the Unicode character
};

// Splits a row of bytes into glyphs; the cell after a WIDE glyph is covered by it and
// gets no glyph of its own, so the result may hold fewer entries than bytes. Each
// glyph comes with the column it starts in.
struct PlacedGlyph {
  int col = 0;
  Glyph glyph;
};
std::vector<PlacedGlyph> layoutRow(std::string_view bytes);

// The single byte b alone: CHAR, BLANK or PLACEHOLDER (a lead byte alone is a placeholder).
Glyph single(uint8_t b);
// The pair lead, trail: its character, or 0 when it is no valid pair.
char32_t pair(uint8_t lead, uint8_t trail);
bool isLead(uint8_t b);

// The character a glyph reads as in plain text (the copy as text, the text that screen
// readers are given): a blank as a space, a byte that is no character as U+FFFD. Code
// page 932 has no character outside the Basic Multilingual Plane.
char32_t plainChar(const Glyph& g);

// UTF-8 text to code page 932 bytes (program texts going to the grid). Characters
// that have no code page 932 form become "?".
Bytes encode(std::string_view utf8);
// Code page 932 bytes to UTF-8, by the same rules as the painting: each glyph of
// layoutRow as its plainChar.
Text decode(std::string_view bytes);

// Appends one Unicode character to a UTF-8 string.
void appendUtf8(Text& out, char32_t ch);

}  // namespace rt::cp932
