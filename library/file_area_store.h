#pragma once

// file.dat and file.idx: one 738-byte record and one 32-byte index entry
// per file area, in the order the areas were added.

#include <cstdint>
#include <string_view>

#include "library/area_files.h"
#include "library/file_names.h"
#include "library/file_warning.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

// The current record: every field of a file.dat record but its size word.
struct FileAreaRecord : AreaFields {
  std::uint16_t ThirdLevel = 0;
  std::uint32_t ThirdFlags = 0;
  std::uint32_t ThirdExtraFlags = 0;
  FixedText<128> DownloadPath;
  FixedText<128> UploadPath;
  std::uint32_t FileCount = 0;
  FixedText<64> EchoTag;
};

// Every field of a file.dat record, the size word first. An option byte
// that no member names holds 1 in every record written, as the new release
// sets it by default.
inline constexpr auto kFileAreaFields = RecordFields<FileAreaRecord, 738, AreaFields>(
    kAreaFields, MakeField("ThirdLevel", 166, FieldKind::Number, &FileAreaRecord::ThirdLevel),
    MakeField("ThirdFlags", 168, FieldKind::Flags, &FileAreaRecord::ThirdFlags),
    MakeField("ThirdExtraFlags", 172, FieldKind::Flags, &FileAreaRecord::ThirdExtraFlags), ReservedField{176, 1},
    MakeField("DownloadPath", 177, FieldKind::Text, &FileAreaRecord::DownloadPath),
    MakeField("UploadPath", 305, FieldKind::Text, &FileAreaRecord::UploadPath), ReservedField{433, 2},
    ConstantField{"Option435", 435, 1, FieldKind::Number, 1}, ReservedField{436, 100},
    MakeField("FileCount", 536, FieldKind::Number, &FileAreaRecord::FileCount), ReservedField{540, 4},
    MakeField("EchoTag", 544, FieldKind::Text, &FileAreaRecord::EchoTag), ReservedField{608, 130});

class FileAreaStore : public AreaStore<FileAreaRecord, kFileAreaFields> {
 public:
  // Works on "<folder>file.dat" and "<folder>file.idx", the folder as given.
  // No file is touched before the first Add or OpenExisting.
  FileAreaStore(platform::Env& env, std::string_view folder, WarningSink& warnings)
      : AreaStore(env, folder, new_file::kFileDat, new_file::kFileIdx, warnings) {}
};

}  // namespace tamup
