// runtime/core/types.h - the few types every layer shares: byte strings, texts, window references.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

// A byte string as the program handles it: code page 932 bytes, one a cell.
using Bytes = std::string;

// A Unicode text in UTF-8: captions, dialog texts and paths. A path is kept exactly
// as the platform gave it and is never squeezed through code page 932.
using Text = std::string;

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
