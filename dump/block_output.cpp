/*
 * Gathers what is written to stream() in one block and hands it to the wrapped stream when the
 * block is full, on a flush and on destruction.
 */
#include "dump/block_output.h"

namespace tamup::dump {

BlockOutput::BlockOutput(std::ostream& to) : to_(to), block_(kBlock), stream_(this) {
  setp(block_.data(), block_.data() + block_.size());
}

BlockOutput::~BlockOutput() { sync(); }

bool BlockOutput::PassOn() {
  const std::streamsize held = pptr() - pbase();
  if (held > 0) to_.write(pbase(), held);
  setp(block_.data(), block_.data() + block_.size());
  return to_.good();
}

int BlockOutput::overflow(int c) {
  if (!PassOn()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // PassOn has just emptied the block, so this sputc finds room and does not come back to
  // overflow.
  return sputc(traits_type::to_char_type(c));
}

int BlockOutput::sync() {
  const bool passed = PassOn();
  to_.flush();
  return passed && to_.good() ? 0 : -1;
}

}  // namespace tamup::dump
