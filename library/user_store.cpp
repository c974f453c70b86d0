/*
 * Turns the current user's fields into a users.dat record and its users.idx entry and hands both
 * to AppendingStore to be written. The constructor also gives that base two functions: one
 * rebuilds an entry from a bare record, the other takes the name keys of live users from index
 * entries.
 */
#include "library/user_store.h"

#include "library/checksum.h"
#include "library/file_names.h"
#include "library/in_step.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

namespace {

constexpr std::size_t kFlags = OffsetOf(kUserIndexFields, &UserIndexEntry::EntryFlags);
constexpr std::size_t kNameCrc = OffsetOf(kUserIndexFields, &UserIndexEntry::NameCrc);

// EntryFlags keeps its default of 0, so the entry counts as a live user's. Offset is still 0 here
// too; EntryOfRecord sets it afterwards.
UserIndexEntry EntryFor(std::string_view name, std::string_view alias) {
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32(name);
  entry.AliasCrc = StringCrc32(alias);
  return entry;
}

// The entry the store would have written for a record found without one.
RecordImage EntryOfRecord(const RecordImage& record, std::uint64_t offset) {
  constexpr std::size_t kName = OffsetOf(kUserFields, &UserRecord::Name);
  constexpr std::size_t kAlias = OffsetOf(kUserFields, &UserRecord::Alias);
  UserIndexEntry entry = EntryFor(record.TextView(kName, decltype(UserRecord::Name)::kWidth),
                                  record.TextView(kAlias, decltype(UserRecord::Alias)::kWidth));
  entry.Offset = static_cast<std::uint32_t>(offset);
  return ImageOf<kUserIndexFields>(entry);
}

// A live user's entry holds the key; one with any flag set is no user.
void HoldName(HeldKeys& keys, const std::uint8_t* entry) {
  if (DecodeFixed16(entry + kFlags) == 0) keys.Hold(DecodeFixed32(entry + kNameCrc));
}

}  // namespace

UserStore::UserStore(platform::Env& env, const std::string& folder, WarningSink& warnings)
    : AppendingStore(env, folder + new_file::kUsersDat, folder + new_file::kUsersIdx,
                     {kUserFields.end(), kUserIndexFields.end(), OffsetOf(kUserIndexFields, &UserIndexEntry::Offset)},
                     EntryOfRecord, HoldName, warnings) {}

void UserStore::SetPassword(std::string& password) {
  UpperCaseInPlace(password);
  PasswordCrc = StringCrc32(password);
}

// This is the same checksum of the same text that EntryFor puts in NameCrc, so it can be compared
// with the keys HoldName takes from the index.
std::uint32_t UserStore::NameKey() const { return StringCrc32(Name.str()); }

Status UserStore::Add() {
  EncodeFields<kUserFields>(*this, record_);
  EncodeFields<kUserIndexFields>(EntryFor(Name.str(), Alias.str()), entry_);
  return Append(record_, entry_);
}

}  // namespace tamup
