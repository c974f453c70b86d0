#pragma once

// Output gathered into large blocks before it goes on. std::cout by itself
// writes to a file or a pipe 4 KiB at a time, so that a long output (a
// large file shown, every finding of a check) would cost a system call for
// every few records.

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <vector>

namespace tamup::dump {

class BlockOutput : private std::streambuf {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  explicit BlockOutput(std::ostream& to);
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;
  // Hands on what is left.
  ~BlockOutput() override;

  // What is written to it goes on to `to` a block at a time, and all of it
  // when it is flushed.
  std::ostream& stream() { return stream_; }

 private:
  int overflow(int c) override;
  int sync() override;
  bool PassOn();

  std::ostream& to_;
  std::vector<char> block_;
  std::ostream stream_;
};

}  // namespace tamup::dump
