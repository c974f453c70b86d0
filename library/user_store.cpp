/*
 * Turns the current user record into a record for the users file and an index entry of name
 * checksums, and hands both to files_, which does the writing. EntryFor computes the checksums for
 * Add and for EntryOfRecord alike, so an entry rebuilt from a stored record matches the one Add
 * would have made.
 */
#include "library/user_store.h"

#include <utility>

#include "library/checksum.h"
#include "library/in_step.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

// Assigns only the record part of the store; files_ is left alone.
void UserStore::Clear() { static_cast<UserRecord&>(*this) = UserRecord(); }

void UserStore::SetPassword(std::string& password) {
  // Changes the caller's own string, and makes "Secret" and "SECRET" give the same checksum.
  UpperCaseInPlace(password);
  PasswordCrc = StringCrc32(password);
}

namespace {

UserIndexEntry EntryFor(const std::string& name, const std::string& alias) {
  // Offset keeps its default here; EntryOfRecord sets it, and for Add files_ was told where the
  // field lies.
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32(name);
  entry.AliasCrc = StringCrc32(alias);
  return entry;
}

// The entry the store would have written for a record found without one.
RecordImage EntryOfRecord(const RecordImage& record, std::uint64_t offset) {
  constexpr std::size_t kName = OffsetOf(kUserFields, &UserRecord::Name);
  constexpr std::size_t kAlias = OffsetOf(kUserFields, &UserRecord::Alias);
  UserIndexEntry entry = EntryFor(record.GetText(kName, decltype(UserRecord::Name)::kWidth),
                                  record.GetText(kAlias, decltype(UserRecord::Alias)::kWidth));
  entry.Offset = static_cast<std::uint32_t>(offset);
  return ImageOf<kUserIndexFields>(entry);
}

}  // namespace

UserStore::UserStore(platform::Env& env, const std::string& folder)
    : files_(env, folder + new_file::kUsersDat, folder + new_file::kUsersIdx,
             {kUserFields.end(), kUserIndexFields.end(), OffsetOf(kUserIndexFields, &UserIndexEntry::Offset)},
             EntryOfRecord) {}

Status UserStore::Add() {
  return files_.Add(ImageOf<kUserFields>(*this), ImageOf<kUserIndexFields>(EntryFor(Name.str(), Alias.str())));
}

}  // namespace tamup
