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

#include "library/file_kinds.h"
#include "library/file_warning.h"
#include "library/in_step.h"
#include "platform/file.h"
#include "record/codec.h"
#include "record/field_list.h"

namespace tamup {

namespace user_layout {
constexpr std::size_t kSize = 748;
constexpr std::size_t kSizeWord = 0;  // holds kSize: a record that does not is no user record
constexpr std::size_t kName = 2;
constexpr std::size_t kPasswordCrc = 50;
constexpr std::size_t kAlias = 54;
constexpr std::size_t kOrganization = 102;
constexpr std::size_t kEmailAddress = 138;
constexpr std::size_t kLocation = 186;
constexpr std::size_t kPhone = 234;
constexpr std::size_t kHotKeys = 260;
constexpr std::size_t kClearScreen = 261;
constexpr std::size_t kPausePrompt = 262;
constexpr std::size_t kFullScreenEditor = 263;
// 264: one byte that the library never fills.
constexpr std::size_t kDisplayOptions = 265;
constexpr std::size_t kScreenWidth = 270;
constexpr std::size_t kScreenLength = 272;
constexpr std::size_t kLevel = 274;
constexpr std::size_t kAccessFlags = 276;
constexpr std::size_t kTimeCredit = 280;
constexpr std::size_t kFirstCall = 284;
constexpr std::size_t kLastCall = 288;
constexpr std::size_t kCompactName = 292;
constexpr std::size_t kLevelName = 324;
constexpr std::size_t kCalls = 340;
constexpr std::size_t kDailyCounters = 344;
constexpr std::size_t kLanguage = 360;
constexpr std::size_t kComment = 376;
constexpr std::size_t kProtocol = 424;
constexpr std::size_t kArchiver = 456;
constexpr std::size_t kTerminal = 488;
constexpr std::size_t kDateFormat = 504;
constexpr std::size_t kUploads = 520;
constexpr std::size_t kUploadKb = 522;
constexpr std::size_t kDownloads = 526;
constexpr std::size_t kDownloadKb = 528;
constexpr std::size_t kTodayDownloads = 532;
constexpr std::size_t kTodayDownloadKb = 534;
constexpr std::size_t kChatOptions = 538;
constexpr std::size_t kAddress = 540;
constexpr std::size_t kCountry = 604;
constexpr std::size_t kPostalCode = 636;
constexpr std::size_t kFaxNumber = 652;
constexpr std::size_t kNotes = 668;
constexpr std::size_t kMailOptions = 732;
// 737: one byte that the library never fills.
constexpr std::size_t kMenuOptions = 738;
constexpr std::size_t kBirthDay = 740;
constexpr std::size_t kBirthMonth = 741;
constexpr std::size_t kBirthYear = 742;
constexpr std::size_t kExpires = 744;
}  // namespace user_layout

namespace user_index_layout {
constexpr std::size_t kSize = 14;
constexpr std::size_t kEntryFlags = 0;  // 0 for a live user; readers skip the others
constexpr std::size_t kNameCrc = 2;
constexpr std::size_t kAliasCrc = 6;
constexpr std::size_t kOffset = 10;
}  // namespace user_index_layout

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

  RecordImage Image() const;
  static std::vector<FieldInfo> Fields();
};

struct UserIndexEntry {
  std::uint16_t EntryFlags = 0;
  std::uint32_t NameCrc = 0;   // of Name exactly as stored: lookups by name are case-exact
  std::uint32_t AliasCrc = 0;  // of Alias, likewise
  std::uint32_t Offset = 0;    // of the user's record in users.dat

  RecordImage Image() const;
  static std::vector<FieldInfo> Fields();
};

// Appends users to users.dat and users.idx. The fields of the current
// user are set directly between Clear and Add. Both files are opened
// by the first Add and stay open until Close or the end of the store.
// Before the first add, the two files are put in step where a run stopped
// part way left them out of step, users are written in batches, a failed
// open leaves no file behind that was not there before, and users.dat never
// grows past 4 GiB, the farthest a 32-bit offset of users.idx reaches: all
// as in_step.h tells.
class UserStore : public UserRecord {
 public:
  static constexpr std::size_t kBatchUsers = InStepPair::kBatchRecords;

  // The files are users.dat and users.idx of `folder`, a prefix of their
  // names.
  explicit UserStore(const std::string& folder = "");

  void Clear();
  // Upper-cases `password` in place, so that a password matches whatever
  // case it is typed in, and keeps only its checksum.
  void SetPassword(std::string& password);
  // Appends the current user and its index entry, at the latest when Close
  // is called. When either write fails, both files are cut back to the users
  // they held before, so the index never points past the data or misses a
  // record; the users of that batch are dropped.
  platform::Status Add();
  bool is_open() const { return files_.is_open(); }
  const InStepPair& files() const { return files_; }
  // Writes the users still pending and closes both files. A store destroyed
  // without Close drops its pending users; both files stay whole.
  platform::Status Close() { return files_.Close(); }
  // What opening the files put right; each call hands it over once.
  std::vector<FileWarning> TakeWarnings() { return files_.TakeWarnings(); }

 private:
  InStepPair files_;
};

}  // namespace tamup
