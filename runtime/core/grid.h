// runtime/core/grid.h - the 80 x 24 text area of the main window, held as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/types.h"

namespace rt {

// What the program wrote, one byte a cell, as it wrote it; the desktop paints from here
// and repaints from here whenever the window is uncovered, so nothing is ever lost.
// Also the text position (where the next write lands) and the caret's visibility.
class TextGrid {
 public:
  static constexpr uint8_t BLANK = 0x20;  // a cleared cell

  TextGrid() { clear(); }
  void clear();                              // every cell blank; the position stays
  void locate(int col, int row);             // clipped to the area
  void setCaretVisible(bool on) { caret_ = on; }
  // Writes bytes from the text position onwards in its row and advances the position;
  // what would pass column 79 is cut off. Returns the number of cells written.
  int write(const Bytes& text);

  uint8_t at(int col, int row) const { return cells_[row][col]; }
  Bytes rowBytes(int row) const;
  // The same bytes without a copy, valid while the grid lives and is not written.
  std::string_view rowView(int row) const {
    return {reinterpret_cast<const char*>(cells_[row].data()), cells_[row].size()};
  }
  int col() const { return col_; }
  int row() const { return row_; }
  bool caretVisible() const { return caret_; }

  // The plain-text copy: each row holding anything but blanks becomes one line,
  // trailing blanks removed, ended by CR LF; code 0 reads as a space. UTF-8.
  Text plainText() const;

 private:
  std::array<std::array<uint8_t, TEXT_COLUMNS>, TEXT_ROWS> cells_{};
  int col_ = 0;
  int row_ = 0;
  bool caret_ = false;
};

}  // namespace rt
