#include "library/user_store.h"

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

UserIndexEntry EntryFor(const std::string& name, const std::string& alias, std::uint64_t offset) {
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32(name);
  entry.AliasCrc = StringCrc32(alias);
  entry.Offset = static_cast<std::uint32_t>(offset);
  return entry;
}

}  // namespace

Status UserStore::OpenFiles() {
  if (is_open()) return Status::Ok();
  // A file that could not be opened is tried again by the next add, and so
  // is bringing the two into step.
  if (!data_.is_open()) {
    if (Status s = data_.Open(data_path_, platform::kReadWriteCreate); !s.ok()) return s;
  }
  if (Status s = index_.Open(index_path_, platform::kReadWriteCreate); !s.ok()) return s;
  const auto entry_of = [](const RecordImage& record, std::uint64_t offset) {
    using namespace user_layout;
    return EntryFor(record.GetText(kName, decltype(Name)::kWidth), record.GetText(kAlias, decltype(Alias)::kWidth),
                    offset)
        .Image();
  };
  const PairLayout layout{user_layout::kSize, user_index_layout::kSize, user_index_layout::kOffset};
  if (Status s = BringIntoStep(data_, index_, layout, entry_of, notes_); !s.ok()) {
    (void)index_.Close();
    return s;
  }
  return Status::Ok();
}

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
