#include "library/user_store.h"

#include <utility>

#include "library/checksum.h"
#include "library/in_step.h"
#include "record/field_list.h"

namespace tamup {

using namespace user_layout;
using platform::Status;

namespace {

constexpr FieldList kFields(
    SizeWordField{"Size", kSizeWord},
    MakeField("Name", kName, FieldKind::Text, &UserRecord::Name),
    MakeField("PasswordCrc", kPasswordCrc, FieldKind::Checksum, &UserRecord::PasswordCrc),
    MakeField("Alias", kAlias, FieldKind::Text, &UserRecord::Alias),
    MakeField("Organization", kOrganization, FieldKind::Text, &UserRecord::Organization),
    MakeField("EmailAddress", kEmailAddress, FieldKind::Text, &UserRecord::EmailAddress),
    MakeField("Location", kLocation, FieldKind::Text, &UserRecord::Location),
    MakeField("Phone", kPhone, FieldKind::Text, &UserRecord::Phone),
    MakeField("HotKeys", kHotKeys, FieldKind::Number, &UserRecord::HotKeys),
    MakeField("ClearScreen", kClearScreen, FieldKind::Number, &UserRecord::ClearScreen),
    MakeField("PausePrompt", kPausePrompt, FieldKind::Number, &UserRecord::PausePrompt),
    MakeField("FullScreenEditor", kFullScreenEditor, FieldKind::Number, &UserRecord::FullScreenEditor),
    MakeField("DisplayOptions", kDisplayOptions, FieldKind::Number, &UserRecord::DisplayOptions),
    MakeField("ScreenWidth", kScreenWidth, FieldKind::Number, &UserRecord::ScreenWidth),
    MakeField("ScreenLength", kScreenLength, FieldKind::Number, &UserRecord::ScreenLength),
    MakeField("Level", kLevel, FieldKind::Number, &UserRecord::Level),
    MakeField("AccessFlags", kAccessFlags, FieldKind::Flags, &UserRecord::AccessFlags),
    MakeField("TimeCredit", kTimeCredit, FieldKind::Number, &UserRecord::TimeCredit),
    MakeField("FirstCall", kFirstCall, FieldKind::Time, &UserRecord::FirstCall),
    MakeField("LastCall", kLastCall, FieldKind::Time, &UserRecord::LastCall),
    MakeField("CompactName", kCompactName, FieldKind::Text, &UserRecord::CompactName),
    MakeField("LevelName", kLevelName, FieldKind::Text, &UserRecord::LevelName),
    MakeField("Calls", kCalls, FieldKind::Number, &UserRecord::Calls),
    MakeField("DailyCounters", kDailyCounters, FieldKind::Number, &UserRecord::DailyCounters),
    MakeField("Language", kLanguage, FieldKind::Text, &UserRecord::Language),
    MakeField("Comment", kComment, FieldKind::Text, &UserRecord::Comment),
    MakeField("Protocol", kProtocol, FieldKind::Text, &UserRecord::Protocol),
    MakeField("Archiver", kArchiver, FieldKind::Text, &UserRecord::Archiver),
    MakeField("Terminal", kTerminal, FieldKind::Text, &UserRecord::Terminal),
    MakeField("DateFormat", kDateFormat, FieldKind::Text, &UserRecord::DateFormat),
    MakeField("Uploads", kUploads, FieldKind::Number, &UserRecord::Uploads),
    MakeField("UploadKb", kUploadKb, FieldKind::Number, &UserRecord::UploadKb),
    MakeField("Downloads", kDownloads, FieldKind::Number, &UserRecord::Downloads),
    MakeField("DownloadKb", kDownloadKb, FieldKind::Number, &UserRecord::DownloadKb),
    MakeField("TodayDownloads", kTodayDownloads, FieldKind::Number, &UserRecord::TodayDownloads),
    MakeField("TodayDownloadKb", kTodayDownloadKb, FieldKind::Number, &UserRecord::TodayDownloadKb),
    MakeField("ChatOptions", kChatOptions, FieldKind::Number, &UserRecord::ChatOptions),
    MakeField("Address", kAddress, FieldKind::Text, &UserRecord::Address),
    MakeField("Country", kCountry, FieldKind::Text, &UserRecord::Country),
    MakeField("PostalCode", kPostalCode, FieldKind::Text, &UserRecord::PostalCode),
    MakeField("FaxNumber", kFaxNumber, FieldKind::Text, &UserRecord::FaxNumber),
    MakeField("Notes", kNotes, FieldKind::Text, &UserRecord::Notes),
    MakeField("MailOptions", kMailOptions, FieldKind::Number, &UserRecord::MailOptions),
    MakeField("MenuOptions", kMenuOptions, FieldKind::Number, &UserRecord::MenuOptions),
    MakeField("BirthDay", kBirthDay, FieldKind::Number, &UserRecord::BirthDay),
    MakeField("BirthMonth", kBirthMonth, FieldKind::Number, &UserRecord::BirthMonth),
    MakeField("BirthYear", kBirthYear, FieldKind::Number, &UserRecord::BirthYear),
    MakeField("Expires", kExpires, FieldKind::Time, &UserRecord::Expires));

constexpr FieldList kIndexFields(
    MakeField("EntryFlags", user_index_layout::kEntryFlags, FieldKind::Flags, &UserIndexEntry::EntryFlags),
    MakeField("NameCrc", user_index_layout::kNameCrc, FieldKind::Checksum, &UserIndexEntry::NameCrc),
    MakeField("AliasCrc", user_index_layout::kAliasCrc, FieldKind::Checksum, &UserIndexEntry::AliasCrc),
    MakeField("Offset", user_index_layout::kOffset, FieldKind::Number, &UserIndexEntry::Offset));

}  // namespace

RecordImage UserRecord::Image() const {
  RecordImage image(kSize);
  EncodeFields<kFields>(*this, image);
  return image;
}

std::vector<FieldInfo> UserRecord::Fields() { return kFields.Describe(); }

RecordImage UserIndexEntry::Image() const {
  RecordImage image(user_index_layout::kSize);
  EncodeFields<kIndexFields>(*this, image);
  return image;
}

std::vector<FieldInfo> UserIndexEntry::Fields() { return kIndexFields.Describe(); }

void UserStore::Clear() { static_cast<UserRecord&>(*this) = UserRecord(); }

void UserStore::SetPassword(std::string& password) {
  UpperCaseInPlace(password);
  PasswordCrc = StringCrc32(password);
}

namespace {

UserIndexEntry EntryFor(const std::string& name, const std::string& alias) {
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32(name);
  entry.AliasCrc = StringCrc32(alias);
  return entry;
}

// The entry the store would have written for a record found without one.
RecordImage EntryOfRecord(const RecordImage& record, std::uint64_t offset) {
  UserIndexEntry entry = EntryFor(record.GetText(kName, decltype(UserRecord::Name)::kWidth),
                                  record.GetText(kAlias, decltype(UserRecord::Alias)::kWidth));
  entry.Offset = static_cast<std::uint32_t>(offset);
  return entry.Image();
}

}  // namespace

UserStore::UserStore(const std::string& folder)
    : files_(folder + new_file::kUsersDat, folder + new_file::kUsersIdx, {kSize, user_index_layout::kSize, user_index_layout::kOffset},
             EntryOfRecord) {}

Status UserStore::Add() { return files_.Add(Image(), EntryFor(Name.str(), Alias.str()).Image()); }

}  // namespace tamup
