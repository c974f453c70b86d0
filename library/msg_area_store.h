#pragma once

// msg.dat and msg.idx: one 755-byte record and one 32-byte index entry per
// message area, in the order the areas were added.

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/area_files.h"
#include "library/file_kinds.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

namespace msg_dat_layout {
constexpr std::size_t kSize = 755;
constexpr std::size_t kStorageType = 167;
constexpr std::size_t kPath = 169;
constexpr std::size_t kEchoMail = 303;
// Two option bytes that no field here names and that default to 1; every
// other byte no field covers defaults to 0.
constexpr std::size_t kOptionsSetByDefault[] = {304, 306};
constexpr std::size_t kExtraWord2 = 407;
constexpr std::size_t kExtraWord1 = 411;
constexpr std::size_t kEchoTag = 549;
constexpr std::size_t kAddress = 699;
}  // namespace msg_dat_layout

// How Path is to be taken, by StorageType.
constexpr std::uint16_t kSquishStorage = 1;       // Path names the base file
constexpr std::uint16_t kFidoStorage = 3;         // Path names a folder of messages
constexpr std::uint16_t kSharedBoardStorage = 5;  // Path names the shared base's folder

// The current record: every field of a msg.dat record but its size word.
struct MsgAreaRecord : AreaFields {
  std::uint16_t StorageType = 0;
  FixedText<128> Path;
  std::uint8_t EchoMail = 0;
  std::uint16_t ExtraWord2 = 0;
  std::uint16_t ExtraWord1 = 0;
  FixedText<64> EchoTag;
  FixedText<48> Address;

  // Every field of a msg.dat record, the size word first.
  static std::vector<FieldInfo> Fields();
};

class MsgAreaStore : public MsgAreaRecord {
 public:
  // Works on "<folder>msg.dat" and "<folder>msg.idx", the folder as given.
  // No file is touched before the first Add.
  explicit MsgAreaStore(std::string_view folder)
      : files_(folder, new_file::kMsgDat, new_file::kMsgIdx, msg_dat_layout::kSize) {}

  void Clear() { static_cast<MsgAreaRecord&>(*this) = MsgAreaRecord{}; }
  // Appends the current record and its index entry, in batches (see
  // AreaFiles); the current record stays as it was.
  platform::Status Add() { return files_.Append(Image(), IndexEntry()); }
  // Writes the areas still pending and closes both files.
  platform::Status Close() { return files_.Close(); }
  bool is_open() const { return files_.is_open(); }
  // What the first Add did to bring the files into step, each handed over
  // once.
  std::vector<FileWarning> TakeWarnings() { return files_.TakeWarnings(); }
  // Makes the `n`th area not marked deleted (from 0) the current record and
  // notes its key in LastKey; `found` is false when there are fewer. Path
  // comes back as readers take it: a folder ends in a backslash, a base
  // file does not, and slashes are backslashes.
  platform::Status Read(std::size_t n, bool& found);

  RecordImage Image() const;
  const AreaFiles& files() const { return files_; }

  FixedText<16> LastKey;  // the key of the area last read

 private:
  AreaFiles files_;
};

}  // namespace tamup
