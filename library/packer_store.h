#pragma once

// packer.dat: one 342-byte record per packer, no header; a run's packers
// follow those already there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "library/file_warning.h"
#include "library/replacement.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// One record of packer.dat.
struct PackerRecord {
  FixedText<16> Key;  // the one character that identifies the packer
  FixedText<32> Name;
  FixedText<128> PackCommand;
  FixedText<128> UnpackCommand;
  FixedText<32> Id;           // the archive signature in hexadecimal
  std::int32_t IdOffset = 0;  // where the signature stands; negative: from the end
  // Bit i of the stored Flags word; Flags[0] is Enabled, taking part in
  // recognising archives.
  std::array<bool, 4> Flags{};
};

inline constexpr auto kPackerFields =
    RecordFields<PackerRecord, 342>(MakeField("Key", 0, FieldKind::Text, &PackerRecord::Key),
                                    MakeField("Name", 16, FieldKind::Text, &PackerRecord::Name),
                                    MakeField("PackCommand", 48, FieldKind::Text, &PackerRecord::PackCommand),
                                    MakeField("UnpackCommand", 176, FieldKind::Text, &PackerRecord::UnpackCommand),
                                    MakeField("Id", 304, FieldKind::Text, &PackerRecord::Id),
                                    MakeField("IdOffset", 336, FieldKind::Signed, &PackerRecord::IdOffset),
                                    MakeBits("Flags", 340, 2, &PackerRecord::Flags));

// packer.dat is replaced whole: the new file holds the whole records of the
// old one and the packers added after them, and takes the old one's place
// only once it is complete and on the disk. A failure or a power cut leaves
// the old file or the new one, never some of the added packers, nor a hole
// of zeros where one was written but lost.
class PackerStore : public PackerRecord {
 public:
  // The file is packer.dat in the folder `to` (the current directory when
  // it is empty); what the store puts right goes to `warnings`. Nothing is
  // opened yet.
  PackerStore(platform::Env& env, const std::string& to, WarningSink& warnings);

  void Clear();
  // Adds the current record to the new file. The first Add begins it with
  // the old file's whole records (a partial record at its end, such as a
  // stopped run of an older release left, is dropped with a warning). A
  // failed Add throws the new file away; the old one is as it was.
  platform::Status Add();
  // Puts the new packer.dat in place, when an Add began one.
  platform::Status Close();

  const std::string& path() const { return path_; }

 private:
  platform::Status Begin();
  platform::Status CopyWholeRecords();

  platform::Env& env_;
  std::string path_;
  WarningSink& warnings_;
  // Declared before the file, so that the file is closed before an
  // uncommitted replacement deletes it.
  std::optional<Replacement> replacement_;
  platform::File file_;
};

}  // namespace tamup
