// runtime/core/shared_bytes.h - a byte string whose copies share one buffer until one of them is written.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "runtime/core/types.h"

namespace rt {

// The document's byte strings, FILE_DATA and SAVED_DATA. A copy shares the buffer it was
// copied from, and the first write to either side gives that side a buffer of its own. So
// an open or a save that sets SAVED_DATA = FILE_DATA copies nothing; the copy is made by
// the first edit after it, the one moment it is needed. While the two share, they compare
// equal without a byte being looked at. One thread only.
class SharedBytes {
 public:
  // One byte of a string that is not const: it reads the byte where it lies, and a write
  // goes into a buffer of the string's own.
  class Byte {
   public:
    operator char() const { return s_.bytes()[i_]; }
    Byte& operator=(char c) {
      s_.own()[i_] = c;
      return *this;
    }
    Byte& operator=(const Byte& other) { return *this = static_cast<char>(other); }
    Byte& operator^=(int bits) { return *this = static_cast<char>(static_cast<char>(*this) ^ bits); }

   private:
    friend class SharedBytes;
    Byte(SharedBytes& s, size_t i) : s_(s), i_(i) {}
    SharedBytes& s_;
    size_t i_;
  };

  SharedBytes() = default;
  SharedBytes(Bytes bytes);  // a buffer of its own, the bytes moved in, not copied
  SharedBytes& operator=(Bytes bytes);

  // The bytes, read where they lie.
  const Bytes& bytes() const { return buffer_ ? *buffer_ : none(); }
  operator const Bytes&() const { return bytes(); }
  operator std::string_view() const { return bytes(); }
  size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  const char* data() const { return bytes().data(); }
  // The bytes where they lie, as a plain read of the buffer's address: what a signal's
  // handler may look at (bytes() may make its empty string first).
  std::string_view view() const noexcept { return buffer_ ? std::string_view(*buffer_) : std::string_view(); }
  char operator[](size_t i) const { return bytes()[i]; }
  Byte operator[](size_t i) { return Byte(*this, i); }
  Bytes substr(size_t pos, size_t n = Bytes::npos) const { return Bytes(bytes().substr(pos, n)); }

  void resize(size_t n, char c = '\0') { own().resize(n, c); }
  void clear() { buffer_.reset(); }
  // Gives the string a buffer of its own now, copying the shared one: the writes that
  // follow take no memory, so that one failing for want of it fails before them.
  void unshare() { own(); }
  // True while the two read the same buffer.
  bool sharesWith(const SharedBytes& other) const { return buffer_ && buffer_ == other.buffer_; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.buffer_ == b.buffer_ || a.bytes() == b.bytes();
  }
  friend bool operator==(const SharedBytes& a, const Bytes& b) { return a.bytes() == b; }
  friend bool operator==(const SharedBytes& a, const char* b) { return a.bytes() == b; }

 private:
  static const Bytes& none();  // the bytes of an empty string
  Bytes& own();  // the buffer, made this string's own first

  std::shared_ptr<Bytes> buffer_;  // nullptr while empty; shared by the copies until one writes
};

}  // namespace rt
