#pragma once

// users.dat holds one 748-byte record per user; users.idx holds one 14-byte
// entry per record, in the same order, with checksums of the user's two
// names and the record's position, so that a user is found without reading
// users.dat.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/appending_store.h"
#include "library/file_warning.h"
#include "library/in_step.h"
#include "platform/env.h"
#include "platform/file.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// One user as users.dat holds it. The time stamps are seconds since
// 1970-01-01; the option bytes are 0 or 1.
struct UserRecord {
  FixedText<48> Name;
  std::uint32_t PasswordCrc = 0;  // of the upper-cased password; the password itself is never kept
  FixedText<48> Alias;
  FixedText<36> Organization;
  FixedText<48> EmailAddress;
  FixedText<48> Location;
  FixedText<26> Phone;
  std::uint8_t HotKeys = 0;
  std::uint8_t ClearScreen = 0;
  std::uint8_t PausePrompt = 0;
  std::uint8_t FullScreenEditor = 0;
  std::array<std::uint8_t, 5> DisplayOptions{};
  std::uint16_t ScreenWidth = 0;
  std::uint16_t ScreenLength = 0;
  std::uint16_t Level = 0;
  std::uint32_t AccessFlags = 0;
  std::uint32_t TimeCredit = 0;
  std::uint32_t FirstCall = 0;
  std::uint32_t LastCall = 0;
  FixedText<32> CompactName;
  FixedText<16> LevelName;
  std::uint32_t Calls = 0;
  std::array<std::uint32_t, 4> DailyCounters{};
  FixedText<16> Language;
  FixedText<48> Comment;
  FixedText<32> Protocol;
  FixedText<32> Archiver;
  FixedText<16> Terminal;
  FixedText<16> DateFormat;
  std::uint16_t Uploads = 0;
  std::uint32_t UploadKb = 0;
  std::uint16_t Downloads = 0;
  std::uint32_t DownloadKb = 0;
  std::uint16_t TodayDownloads = 0;
  std::uint32_t TodayDownloadKb = 0;
  std::array<std::uint8_t, 2> ChatOptions{};
  FixedText<64> Address;
  FixedText<32> Country;
  FixedText<16> PostalCode;
  FixedText<16> FaxNumber;
  FixedText<64> Notes;
  std::array<std::uint8_t, 5> MailOptions{};
  std::array<std::uint8_t, 2> MenuOptions{};
  std::uint8_t BirthDay = 0;
  std::uint8_t BirthMonth = 0;
  std::uint16_t BirthYear = 0;
  std::uint32_t Expires = 0;
};

// The first word holds the record's size: a record that does not is no user
// record. Bytes 264 and 737 are never filled.
inline constexpr auto kUserFields = RecordFields<UserRecord, 748>(
    SizeWordField{"Size", 0}, MakeField("Name", 2, FieldKind::Text, &UserRecord::Name),
    MakeField("PasswordCrc", 50, FieldKind::Checksum, &UserRecord::PasswordCrc),
    MakeField("Alias", 54, FieldKind::Text, &UserRecord::Alias),
    MakeField("Organization", 102, FieldKind::Text, &UserRecord::Organization),
    MakeField("EmailAddress", 138, FieldKind::Text, &UserRecord::EmailAddress),
    MakeField("Location", 186, FieldKind::Text, &UserRecord::Location),
    MakeField("Phone", 234, FieldKind::Text, &UserRecord::Phone),
    MakeField("HotKeys", 260, FieldKind::Number, &UserRecord::HotKeys),
    MakeField("ClearScreen", 261, FieldKind::Number, &UserRecord::ClearScreen),
    MakeField("PausePrompt", 262, FieldKind::Number, &UserRecord::PausePrompt),
    MakeField("FullScreenEditor", 263, FieldKind::Number, &UserRecord::FullScreenEditor), ReservedField{264, 1},
    MakeField("DisplayOptions", 265, FieldKind::Number, &UserRecord::DisplayOptions),
    MakeField("ScreenWidth", 270, FieldKind::Number, &UserRecord::ScreenWidth),
    MakeField("ScreenLength", 272, FieldKind::Number, &UserRecord::ScreenLength),
    MakeField("Level", 274, FieldKind::Number, &UserRecord::Level),
    MakeField("AccessFlags", 276, FieldKind::Flags, &UserRecord::AccessFlags),
    MakeField("TimeCredit", 280, FieldKind::Number, &UserRecord::TimeCredit),
    MakeField("FirstCall", 284, FieldKind::Time, &UserRecord::FirstCall),
    MakeField("LastCall", 288, FieldKind::Time, &UserRecord::LastCall),
    MakeField("CompactName", 292, FieldKind::Text, &UserRecord::CompactName),
    MakeField("LevelName", 324, FieldKind::Text, &UserRecord::LevelName),
    MakeField("Calls", 340, FieldKind::Number, &UserRecord::Calls),
    MakeField("DailyCounters", 344, FieldKind::Number, &UserRecord::DailyCounters),
    MakeField("Language", 360, FieldKind::Text, &UserRecord::Language),
    MakeField("Comment", 376, FieldKind::Text, &UserRecord::Comment),
    MakeField("Protocol", 424, FieldKind::Text, &UserRecord::Protocol),
    MakeField("Archiver", 456, FieldKind::Text, &UserRecord::Archiver),
    MakeField("Terminal", 488, FieldKind::Text, &UserRecord::Terminal),
    MakeField("DateFormat", 504, FieldKind::Text, &UserRecord::DateFormat),
    MakeField("Uploads", 520, FieldKind::Number, &UserRecord::Uploads),
    MakeField("UploadKb", 522, FieldKind::Number, &UserRecord::UploadKb),
    MakeField("Downloads", 526, FieldKind::Number, &UserRecord::Downloads),
    MakeField("DownloadKb", 528, FieldKind::Number, &UserRecord::DownloadKb),
    MakeField("TodayDownloads", 532, FieldKind::Number, &UserRecord::TodayDownloads),
    MakeField("TodayDownloadKb", 534, FieldKind::Number, &UserRecord::TodayDownloadKb),
    MakeField("ChatOptions", 538, FieldKind::Number, &UserRecord::ChatOptions),
    MakeField("Address", 540, FieldKind::Text, &UserRecord::Address),
    MakeField("Country", 604, FieldKind::Text, &UserRecord::Country),
    MakeField("PostalCode", 636, FieldKind::Text, &UserRecord::PostalCode),
    MakeField("FaxNumber", 652, FieldKind::Text, &UserRecord::FaxNumber),
    MakeField("Notes", 668, FieldKind::Text, &UserRecord::Notes),
    MakeField("MailOptions", 732, FieldKind::Number, &UserRecord::MailOptions), ReservedField{737, 1},
    MakeField("MenuOptions", 738, FieldKind::Number, &UserRecord::MenuOptions),
    MakeField("BirthDay", 740, FieldKind::Number, &UserRecord::BirthDay),
    MakeField("BirthMonth", 741, FieldKind::Number, &UserRecord::BirthMonth),
    MakeField("BirthYear", 742, FieldKind::Number, &UserRecord::BirthYear),
    MakeField("Expires", 744, FieldKind::Time, &UserRecord::Expires));

struct UserIndexEntry {
  std::uint16_t EntryFlags = 0;
  std::uint32_t NameCrc = 0;   // of Name exactly as stored: lookups by name are case-exact
  std::uint32_t AliasCrc = 0;  // of Alias, likewise
  std::uint32_t Offset = 0;    // of the user's record in users.dat
};

// EntryFlags is 0 for a live user; readers skip the others.
inline constexpr auto kUserIndexFields =
    RecordFields<UserIndexEntry, 14>(MakeField("EntryFlags", 0, FieldKind::Flags, &UserIndexEntry::EntryFlags),
                                     MakeField("NameCrc", 2, FieldKind::Checksum, &UserIndexEntry::NameCrc),
                                     MakeField("AliasCrc", 6, FieldKind::Checksum, &UserIndexEntry::AliasCrc),
                                     MakeField("Offset", 10, FieldKind::Number, &UserIndexEntry::Offset));

// Appends users to users.dat and users.idx. The fields of the current
// user are set directly between Clear and Add. Both files are opened
// by the first Add (or OpenExisting) and stay open until Close or the end
// of the store.
// Before the first add, the two files are put in step where a run stopped
// part way left them out of step, users are written in batches, a failed
// open leaves no file behind that was not there before, and users.dat never
// grows past 4 GiB, the farthest a 32-bit offset of users.idx reaches: all
// as in_step.h tells. The keys the store holds are the checksums of the
// names of the live users: users.idx finds a user by them.
class UserStore : public AppendingStore<UserRecord> {
 public:
  static constexpr std::size_t kBatchUsers = InStepPair::kBatchRecords;
  static constexpr std::size_t kGroupUsers = InStepPair::GroupRecords(kUserFields.end());

  // The files are users.dat and users.idx of `folder`, a prefix of their
  // names; what opening them puts right goes to `warnings`.
  UserStore(platform::Env& env, const std::string& folder, WarningSink& warnings);

  // Upper-cases `password` in place, so that a password matches whatever
  // case it is typed in, and keeps only its checksum.
  void SetPassword(std::string& password);
  // Appends the current user and its index entry, at the latest when Close
  // is called. When either write fails, both files are cut back to the users
  // they held before, so the index never points past the data or misses a
  // record; the users of that group of batches are dropped.
  platform::Status Add();
  // The checksum of the current user's name, the key users.idx finds it by.
  std::uint32_t NameKey() const;

 private:
  // The images of the user being added, made once.
  RecordImage record_{kUserFields.end()};
  RecordImage entry_{kUserIndexFields.end()};
};

}  // namespace tamup
