#include "library/user_store.h"

#include <utility>

#include "library/append_set.h"
#include "library/checksum.h"
#include "library/field_list.h"
#include "library/in_step.h"

namespace tamup {

using namespace user_layout;
using platform::Status;

namespace {

const FieldList kFields(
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

const FieldList kIndexFields(
    MakeField("EntryFlags", user_index_layout::kEntryFlags, FieldKind::Flags, &UserIndexEntry::EntryFlags),
    MakeField("NameCrc", user_index_layout::kNameCrc, FieldKind::Checksum, &UserIndexEntry::NameCrc),
    MakeField("AliasCrc", user_index_layout::kAliasCrc, FieldKind::Checksum, &UserIndexEntry::AliasCrc),
    MakeField("Offset", user_index_layout::kOffset, FieldKind::Number, &UserIndexEntry::Offset));

}  // namespace

RecordImage UserRecord::Image() const {
  RecordImage image(kSize);
  kFields.Encode(*this, image);
  return image;
}

std::vector<FieldInfo> UserRecord::Fields() { return kFields.Describe(); }

RecordImage UserIndexEntry::Image() const {
  RecordImage image(user_index_layout::kSize);
  kIndexFields.Encode(*this, image);
  return image;
}

std::vector<FieldInfo> UserIndexEntry::Fields() { return kIndexFields.Describe(); }

void UserStore::ClearUser() { static_cast<UserRecord&>(*this) = UserRecord(); }

void UserStore::SetPassword(std::string& password) {
  UpperCaseInPlace(password);
  PasswordCrc = StringCrc32(password);
}

namespace {

std::string TooLarge() {
  return "would grow past 4 GiB, the farthest the offsets of its index reach; it takes no more users";
}

std::string EntriesAdded(std::uint64_t count, const std::string& index_path) {
  if (count == 1) return "the last user record had no entry in " + index_path + " and was given one";
  return "the last " + std::to_string(count) + " user records had no entry in " + index_path +
         " and were given one each";
}

UserIndexEntry EntryFor(const std::string& name, const std::string& alias, std::uint64_t offset) {
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32(name);
  entry.AliasCrc = StringCrc32(alias);
  entry.Offset = static_cast<std::uint32_t>(offset);
  return entry;
}

}  // namespace

// A file that could not be opened is tried again by the next add, and so is
// bringing the two into step. Neither file is left behind by a failed open
// where it was not before, so that a run that wrote nothing created nothing.
Status UserStore::OpenFiles() {
  if (is_open()) return Status::Ok();
  const bool data_was_there = platform::FileExists(data_path_);
  const bool index_was_there = platform::FileExists(index_path_);
  const Status opened = OpenInStep();
  if (!opened.ok()) {
    (void)data_.Close();
    (void)index_.Close();
    if (!data_was_there) (void)platform::DeleteFile(data_path_);
    if (!index_was_there) (void)platform::DeleteFile(index_path_);
  }
  return opened;
}

Status UserStore::OpenInStep() {
  if (Status s = data_.Open(data_path_, platform::kReadWriteCreate); !s.ok()) return s;
  if (Status s = index_.Open(index_path_, platform::kReadWriteCreate); !s.ok()) return s;
  std::uint64_t data_length = 0;
  if (Status s = data_.Length(data_length); !s.ok()) return s;
  if (data_length > kMaxDataLength) return Status::Failed(data_path_, TooLarge());
  const auto entry_of = [](const RecordImage& record, std::uint64_t offset) {
    using namespace user_layout;
    return EntryFor(record.GetText(kName, decltype(Name)::kWidth), record.GetText(kAlias, decltype(Alias)::kWidth),
                    offset)
        .Image();
  };
  InStepRepairs repairs;
  const Status s = BringIntoStep(data_, user_layout::kSize, index_, user_index_layout::kSize, entry_of, repairs);
  if (repairs.data_bytes_cut != 0) {
    warnings_.push_back({data_path_, "the last " + std::to_string(repairs.data_bytes_cut) +
                                         " bytes were not a whole user record and were cut off"});
  }
  if (repairs.index_bytes_cut != 0) {
    warnings_.push_back({index_path_, "the last " + std::to_string(repairs.index_bytes_cut) +
                                          " bytes were not a whole entry and were cut off"});
  }
  if (repairs.entries_added != 0) {
    warnings_.push_back({data_path_, EntriesAdded(repairs.entries_added, index_path_)});
  }
  return s;
}

std::vector<FileWarning> UserStore::TakeWarnings() { return std::exchange(warnings_, {}); }

Status UserStore::AddUser() {
  if (Status s = OpenFiles(); !s.ok()) return s;
  const RecordImage record = Image();
  pending_records_.insert(pending_records_.end(), record.data(), record.data() + record.size());
  pending_entries_.push_back(EntryFor(Name.str(), Alias.str(), 0));
  if (pending_entries_.size() < kBatchUsers) return Status::Ok();
  return WritePending();
}

// Each record goes where the data file ends now, whatever the index holds.
Status UserStore::WritePending() {
  if (pending_entries_.empty()) return Status::Ok();
  std::vector<std::uint8_t> records = std::move(pending_records_);
  std::vector<UserIndexEntry> entries = std::move(pending_entries_);
  pending_records_.clear();
  pending_entries_.clear();
  AppendSet append{&data_, &index_};
  if (Status s = append.Begin(); !s.ok()) return s;
  if (append.StartLength(0) + records.size() > kMaxDataLength) return Status::Failed(data_path_, TooLarge());
  std::vector<std::uint8_t> index;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].Offset = static_cast<std::uint32_t>(append.StartLength(0) + i * user_layout::kSize);
    const RecordImage image = entries[i].Image();
    index.insert(index.end(), image.data(), image.data() + image.size());
  }
  if (Status s = append.Write(0, records); !s.ok()) return s;
  return append.Write(1, index);
}

Status UserStore::Close() {
  const Status written = is_open() ? WritePending() : Status::Ok();
  const Status data = data_.Close();
  const Status index = index_.Close();
  if (!written.ok()) return written;
  return data.ok() ? index : data;
}

}  // namespace tamup
