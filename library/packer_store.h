#pragma once

// packer.dat: one 342-byte record per packer, no header, appended to. The
// file stays open from the first Add until Close, a failed Add or the end of
// the store.

#include <array>
#include <cstdint>
#include <string>

#include "library/file_warning.h"
#include "library/in_step.h"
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

class PackerStore : public PackerRecord {
 public:
  // The file is packer.dat in the folder `to` (the current directory when
  // it is empty); what opening it puts right goes to `warnings`. Nothing is
  // opened yet.
  PackerStore(platform::Env& env, const std::string& to, WarningSink& warnings);

  void Clear();
  // Appends the current record; a failed append is cut back, so the file
  // never ends in a partial record. The first Add opens the file and cuts
  // off a partial record at its end, such as a stopped run leaves. A failed
  // Add closes the file, and deletes it when it created it and it is still
  // empty; the next Add opens it again.
  platform::Status Add();
  // Closes packer.dat if an Add opened it.
  platform::Status Close();

  const std::string& path() const { return path_; }

 private:
  platform::Status Open();
  void CloseAfterFailure();

  platform::Env& env_;
  std::string path_;
  platform::File file_;
  WarningSink& warnings_;
  bool created_ = false;
};

}  // namespace tamup
