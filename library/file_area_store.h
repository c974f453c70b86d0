#pragma once

// file.dat and file.idx: one 738-byte record and one 32-byte index entry
// per file area, in the order the areas were added.

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/area_files.h"
#include "library/file_kinds.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

namespace file_dat_layout {
constexpr std::size_t kSize = 738;
constexpr std::size_t kThirdLevel = 166;
constexpr std::size_t kThirdFlags = 168;
constexpr std::size_t kThirdExtraFlags = 172;
constexpr std::size_t kDownloadPath = 177;
constexpr std::size_t kUploadPath = 305;
// An option byte that no field here names and that defaults to 1; every
// other byte no field covers defaults to 0.
constexpr std::size_t kOptionSetByDefault = 435;
constexpr std::size_t kFileCount = 536;
constexpr std::size_t kEchoTag = 544;
}  // namespace file_dat_layout

// The current record: every field of a file.dat record but its size word.
struct FileAreaRecord : AreaFields {
  std::uint16_t ThirdLevel = 0;
  std::uint32_t ThirdFlags = 0;
  std::uint32_t ThirdExtraFlags = 0;
  FixedText<128> DownloadPath;
  FixedText<128> UploadPath;
  std::uint32_t FileCount = 0;
  FixedText<64> EchoTag;

  // Every field of a file.dat record, the size word first.
  static std::vector<FieldInfo> Fields();
};

class FileAreaStore : public FileAreaRecord {
 public:
  // Works on "<folder>file.dat" and "<folder>file.idx", the folder as given.
  // No file is touched before the first Add.
  explicit FileAreaStore(std::string_view folder)
      : files_(folder, new_file::kFileDat, new_file::kFileIdx, file_dat_layout::kSize) {}

  void Clear() { static_cast<FileAreaRecord&>(*this) = FileAreaRecord{}; }
  // Appends the current record and its index entry, in batches (see
  // AreaFiles); the current record stays as it was.
  platform::Status Add() { return files_.Append(Image(), IndexEntry()); }
  // Writes the areas still pending and closes both files.
  platform::Status Close() { return files_.Close(); }
  bool is_open() const { return files_.is_open(); }
  // What the first Add did to bring the files into step, each handed over
  // once.
  std::vector<FileWarning> TakeWarnings() { return files_.TakeWarnings(); }

  RecordImage Image() const;
  const AreaFiles& files() const { return files_; }

 private:
  AreaFiles files_;
};

}  // namespace tamup
