#pragma once

// The one place where records become bytes. Every file of both releases is a
// sequence of packed little-endian records; a record is built as an explicit
// image, field by field at its offset, never by casting a struct.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamup {

inline void EncodeFixed16(std::uint8_t* dst, std::uint16_t value) {
  dst[0] = static_cast<std::uint8_t>(value);
  dst[1] = static_cast<std::uint8_t>(value >> 8);
}

// Spelled out byte by byte, so that the compiler makes one store of it.
inline void EncodeFixed32(std::uint8_t* dst, std::uint32_t value) {
  dst[0] = static_cast<std::uint8_t>(value);
  dst[1] = static_cast<std::uint8_t>(value >> 8);
  dst[2] = static_cast<std::uint8_t>(value >> 16);
  dst[3] = static_cast<std::uint8_t>(value >> 24);
}

inline void EncodeFixed64(std::uint8_t* dst, std::uint64_t value) {
  EncodeFixed32(dst, static_cast<std::uint32_t>(value));
  EncodeFixed32(dst + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint16_t DecodeFixed16(const std::uint8_t* src) {
  return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}

inline std::uint32_t DecodeFixed32(const std::uint8_t* src) {
  return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
         (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

inline std::uint64_t DecodeFixed64(const std::uint8_t* src) {
  return DecodeFixed32(src) | (static_cast<std::uint64_t>(DecodeFixed32(src + 4)) << 32);
}

// Stores `text` NUL-terminated in a field of `width` bytes, zero-padded.
// Returns false when the text had to be cut to width - 1 characters.
// The field is zeroed whole before the text goes in: where the width is
// known when compiled, as for every FixedText, that is a few plain stores.
inline bool EncodeText(std::uint8_t* field, std::size_t width, std::string_view text) {
  const std::size_t length = text.size() < width ? text.size() : width - 1;
  std::fill_n(field, width, 0);
  std::copy_n(text.data(), length, field);
  return length == text.size();
}

// A fixed-size record image, zero when made. Offsets outside the image are
// programming errors; texts are always cut to fit their field.
class RecordImage {
 public:
  explicit RecordImage(std::size_t size) : bytes_(size, 0) {}

  std::size_t size() const { return bytes_.size(); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<std::uint8_t> bytes() { return bytes_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  void Zero() { bytes_.assign(bytes_.size(), 0); }

  void Put8(std::size_t offset, std::uint8_t value) { At(offset, 1)[0] = value; }
  void Put16(std::size_t offset, std::uint16_t value) { EncodeFixed16(At(offset, 2), value); }
  void Put32(std::size_t offset, std::uint32_t value) { EncodeFixed32(At(offset, 4), value); }
  void Put64(std::size_t offset, std::uint64_t value) { EncodeFixed64(At(offset, 8), value); }

  // As EncodeText.
  bool PutText(std::size_t offset, std::size_t width, std::string_view text) {
    return EncodeText(At(offset, width), width, text);
  }
  // The `width` bytes at `offset`, for a writer that checks once that a
  // whole record fits and then stores its fields at plain offsets.
  std::span<std::uint8_t> Part(std::size_t offset, std::size_t width) { return {At(offset, width), width}; }
  std::span<const std::uint8_t> Part(std::size_t offset, std::size_t width) const { return {At(offset, width), width}; }

  std::uint8_t Get8(std::size_t offset) const { return At(offset, 1)[0]; }
  std::uint16_t Get16(std::size_t offset) const { return DecodeFixed16(At(offset, 2)); }
  std::uint32_t Get32(std::size_t offset) const { return DecodeFixed32(At(offset, 4)); }
  std::uint64_t Get64(std::size_t offset) const { return DecodeFixed64(At(offset, 8)); }
  std::int16_t GetSigned16(std::size_t offset) const { return static_cast<std::int16_t>(Get16(offset)); }
  std::int32_t GetSigned32(std::size_t offset) const { return static_cast<std::int32_t>(Get32(offset)); }

  // The text that starts at `offset`, up to its NUL or the end of its room,
  // whichever comes first (a damaged field has no NUL).
  std::string GetText(std::size_t offset, std::size_t room) const { return std::string(TextView(offset, room)); }
  // The same text where it lies in the image, valid while the image is.
  std::string_view TextView(std::size_t offset, std::size_t room) const {
    const std::uint8_t* field = At(offset, room);
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(field, 0, room));
    const std::size_t length = nul == nullptr ? room : static_cast<std::size_t>(nul - field);
    return {reinterpret_cast<const char*>(field), length};
  }

  bool operator==(const RecordImage&) const = default;

 private:
  // A field outside the image is a fault of the program, never of the data:
  // stop rather than touch memory that is not the record's.
  std::uint8_t* At(std::size_t offset, std::size_t width) {
    if (offset > bytes_.size() || width > bytes_.size() - offset) std::abort();
    return bytes_.data() + offset;
  }
  const std::uint8_t* At(std::size_t offset, std::size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset) std::abort();
    return bytes_.data() + offset;
  }

  std::vector<std::uint8_t> bytes_;
};

// A text known when the program is compiled, checked then to fit a field of
// `Width` bytes (its NUL included).
template <std::size_t Width>
struct FittingText {
  consteval FittingText(std::string_view text) : text(text) {
    if (text.size() >= Width) throw "the text does not fit its field";
  }
  consteval FittingText(const char* text) : FittingText(std::string_view(text)) {}
  std::string_view text;
};

// A text field of a store's current record, `Width` bytes on disk with its
// NUL, so it holds at most Width - 1 characters. A text that may be longer is
// either assigned, which says whether it had to be cut, or cut to fit where
// that is what its layout does with it: no text is ever cut unasked.
template <std::size_t Width>
class FixedText {
 public:
  static constexpr std::size_t kWidth = Width;

  FixedText() = default;
  FixedText(FittingText<Width> text) : text_(text.text) {}
  FixedText& operator=(FittingText<Width> text) {
    text_ = text.text;
    return *this;
  }
  // A text of a field no wider always fits.
  template <std::size_t Other>
  requires(Other <= Width) FixedText& operator=(const FixedText<Other>& other) {
    text_ = other.str();
    return *this;
  }

  // False if the text was longer than the field and was cut.
  [[nodiscard]] bool Assign(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    const bool fits = text.size() < Width;
    text_.assign(text.substr(0, fits ? text.size() : Width - 1));
    return fits;
  }
  void CutToFit(std::string_view text) { static_cast<void>(Assign(text)); }

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

  void Store(std::uint8_t* field) const { EncodeText(field, Width, text_); }

  bool operator==(std::string_view other) const { return text_ == other; }

 private:
  std::string text_;
};

}  // namespace tamup
