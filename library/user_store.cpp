#include "library/user_store.h"

#include <utility>

#include "library/append_set.h"
#include "library/checksum.h"
#include "library/in_step.h"

namespace tamup {

using platform::Status;

RecordImage UserRecord::Image() const {
  using namespace user_layout;
  RecordImage image(kSize);
  image.Put16(kSizeWord, static_cast<std::uint16_t>(kSize));
  Name.Store(image, kName);
  image.Put32(kPasswordCrc, PasswordCrc);
  Alias.Store(image, kAlias);
  Organization.Store(image, kOrganization);
  EmailAddress.Store(image, kEmailAddress);
  Location.Store(image, kLocation);
  Phone.Store(image, kPhone);
  image.Put8(kHotKeys, HotKeys);
  image.Put8(kClearScreen, ClearScreen);
  image.Put8(kPausePrompt, PausePrompt);
  image.Put8(kFullScreenEditor, FullScreenEditor);
  for (std::size_t i = 0; i < DisplayOptions.size(); ++i) image.Put8(kDisplayOptions + i, DisplayOptions[i]);
  image.Put16(kScreenWidth, ScreenWidth);
  image.Put16(kScreenLength, ScreenLength);
  image.Put16(kLevel, Level);
  image.Put32(kAccessFlags, AccessFlags);
  image.Put32(kTimeCredit, TimeCredit);
  image.Put32(kFirstCall, FirstCall);
  image.Put32(kLastCall, LastCall);
  CompactName.Store(image, kCompactName);
  LevelName.Store(image, kLevelName);
  image.Put32(kCalls, Calls);
  for (std::size_t i = 0; i < DailyCounters.size(); ++i) image.Put32(kDailyCounters + 4 * i, DailyCounters[i]);
  Language.Store(image, kLanguage);
  Comment.Store(image, kComment);
  Protocol.Store(image, kProtocol);
  Archiver.Store(image, kArchiver);
  Terminal.Store(image, kTerminal);
  DateFormat.Store(image, kDateFormat);
  image.Put16(kUploads, Uploads);
  image.Put32(kUploadKb, UploadKb);
  image.Put16(kDownloads, Downloads);
  image.Put32(kDownloadKb, DownloadKb);
  image.Put16(kTodayDownloads, TodayDownloads);
  image.Put32(kTodayDownloadKb, TodayDownloadKb);
  for (std::size_t i = 0; i < ChatOptions.size(); ++i) image.Put8(kChatOptions + i, ChatOptions[i]);
  Address.Store(image, kAddress);
  Country.Store(image, kCountry);
  PostalCode.Store(image, kPostalCode);
  FaxNumber.Store(image, kFaxNumber);
  Notes.Store(image, kNotes);
  for (std::size_t i = 0; i < MailOptions.size(); ++i) image.Put8(kMailOptions + i, MailOptions[i]);
  for (std::size_t i = 0; i < MenuOptions.size(); ++i) image.Put8(kMenuOptions + i, MenuOptions[i]);
  image.Put8(kBirthDay, BirthDay);
  image.Put8(kBirthMonth, BirthMonth);
  image.Put16(kBirthYear, BirthYear);
  image.Put32(kExpires, Expires);
  return image;
}

RecordImage UserIndexEntry::Image() const {
  using namespace user_index_layout;
  RecordImage image(kSize);
  image.Put16(kEntryFlags, EntryFlags);
  image.Put32(kNameCrc, NameCrc);
  image.Put32(kAliasCrc, AliasCrc);
  image.Put32(kOffset, Offset);
  return image;
}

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
