#pragma once

// A text that must not outlive its use, such as a plain password. Its
// buffer is overwritten with zeros when it goes, and it is never copied or
// moved: a copy, or the buffer a short string leaves behind when moved,
// would keep the bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamup {

class SecretText {
 public:
  // `room` is the longest text it will hold; the buffer is made that large
  // at once so that no later change moves the bytes and leaves a copy behind.
  explicit SecretText(std::size_t room) { text_.reserve(room); }
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Takes at most the room's worth of `text`.
  void Assign(std::string_view text) { text_.assign(text.substr(0, text_.capacity())); }
  // For changes in place, within the room.
  std::string& text() { return text_; }
  // Overwrites every byte of the buffer, the room past the text included;
  // the text is then as many NULs as the buffer holds.
  void Wipe();

 private:
  std::string text_;
};

}  // namespace tamup
