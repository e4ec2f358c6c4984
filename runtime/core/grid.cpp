// runtime/core/grid.cpp - the text area as bytes: clearing, positioning, writing and the plain-text copy.
#include "runtime/core/grid.h"

#include <algorithm>

#include "runtime/core/cp932.h"

namespace rt {

void TextGrid::clear() {
  for (auto& row : cells_) row.fill(BLANK);
}

void TextGrid::locate(int col, int row) {
  col_ = std::clamp(col, 0, TEXT_COLUMNS - 1);
  row_ = std::clamp(row, 0, TEXT_ROWS - 1);
}

int TextGrid::write(const Bytes& text) {
  // The position may stand just past column 79 after a write that filled the row;
  // then nothing more fits until the next locate.
  const int room = TEXT_COLUMNS - col_;
  const int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(std::max(room, 0))));
  std::copy_n(text.begin(), n, cells_[row_].begin() + col_);
  col_ += n;
  return n;
}

Bytes TextGrid::rowBytes(int row) const {
  if (row < 0 || row >= TEXT_ROWS) return {};
  return Bytes(cells_[row].begin(), cells_[row].end());
}

Text TextGrid::plainText() const {
  Text out;
  for (int r = 0; r < TEXT_ROWS; ++r) {
    Bytes bytes = rowBytes(r);
    // Trailing blanks go; code 0 counts as a blank, as it is painted as one.
    const size_t end = bytes.find_last_not_of(std::string_view("\x20\x00", 2));
    if (end == Bytes::npos) continue;  // a row of blanks only is left out
    bytes.resize(end + 1);
    out += cp932::decode(bytes);  // code 0 reads as a space
    out += "\r\n";
  }
  return out;
}

}  // namespace rt
