/*
 * Decodes an old user record and describes its layout, both from one field list, so a change to an
 * entry reaches the two together. Decoding fills a fresh LegacyUser; describing needs no record at
 * all.
 */
#include "legacy/user.h"

#include "record/field_list.h"

namespace tamup::legacy {

using namespace user_layout;

namespace {

// Texts pass a room besides their offset, which bounds how far they are read; numbers pass none,
// since the member's type gives their width. The password is of kind Secret, which keeps it
// distinct from the plain texts wherever the field descriptions are used.
constexpr FieldList kFields(
    MakeField("Name", kName, FieldKind::Text, &LegacyUser::Name, kNameRoom),
    MakeField("Alias", kAlias, FieldKind::Text, &LegacyUser::Alias, kAliasRoom),
    MakeField("Location", kLocation, FieldKind::Text, &LegacyUser::Location, kLocationRoom),
    MakeField("ScrambledPassword", kPassword, FieldKind::Secret, &LegacyUser::ScrambledPassword, kPasswordRoom),
    MakeField("Calls", kCalls, FieldKind::Number, &LegacyUser::Calls),
    MakeField("Options", kOptions, FieldKind::Flags, &LegacyUser::Options),
    MakeField("MoreOptions", kMoreOptions, FieldKind::Flags, &LegacyUser::MoreOptions),
    MakeField("Level", kLevel, FieldKind::Number, &LegacyUser::Level),
    MakeField("AccessFlags", kAccessFlags, FieldKind::Flags, &LegacyUser::AccessFlags),
    MakeField("UploadKb", kUploadKb, FieldKind::Number, &LegacyUser::UploadKb),
    MakeField("DownloadKb", kDownloadKb, FieldKind::Number, &LegacyUser::DownloadKb),
    MakeField("Uploads", kUploads, FieldKind::Number, &LegacyUser::Uploads),
    MakeField("Downloads", kDownloads, FieldKind::Number, &LegacyUser::Downloads),
    MakeField("Phone", kPhone, FieldKind::Text, &LegacyUser::Phone, kPhoneRoom),
    MakeField("ScreenWidth", kScreenWidth, FieldKind::Number, &LegacyUser::ScreenWidth),
    MakeField("ScreenLength", kScreenLength, FieldKind::Number, &LegacyUser::ScreenLength));

}  // namespace

LegacyUser LegacyUser::Decode(const RecordImage& r) {
  LegacyUser user;
  // Members the list does not name keep the defaults of a new LegacyUser.
  kFields.Decode(r, user);
  return user;
}

std::vector<FieldInfo> LegacyUser::Fields() { return kFields.Describe(); }

}  // namespace tamup::legacy
