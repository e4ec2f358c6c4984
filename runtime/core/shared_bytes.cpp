// runtime/core/shared_bytes.cpp - the shared buffer of the document's byte strings, and its copy at the first write.
#include "runtime/core/shared_bytes.h"

#include <utility>

namespace rt {

SharedBytes::SharedBytes(Bytes bytes) : buffer_(std::make_shared<Bytes>(std::move(bytes))) {}

SharedBytes& SharedBytes::operator=(Bytes bytes) {
  buffer_ = std::make_shared<Bytes>(std::move(bytes));
  return *this;
}

const Bytes& SharedBytes::none() {
  static const Bytes none;
  return none;
}

Bytes& SharedBytes::own() {
  // The new buffer is complete before it replaces the shared one: a copy that fails for
  // want of memory leaves the string as it was.
  if (!buffer_)
    buffer_ = std::make_shared<Bytes>();
  else if (buffer_.use_count() > 1)
    buffer_ = std::make_shared<Bytes>(*buffer_);
  return *buffer_;
}

}  // namespace rt
