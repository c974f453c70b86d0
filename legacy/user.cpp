#include "legacy/user.h"

namespace tamup::legacy {

using namespace user_layout;

LegacyUser LegacyUser::Decode(const RecordImage& r) {
  LegacyUser user;
  user.Name = r.GetText(kName, kNameRoom);
  user.Alias = r.GetText(kAlias, kAliasRoom);
  user.Location = r.GetText(kLocation, kLocationRoom);
  user.ScrambledPassword = r.GetText(kPassword, kPasswordRoom);
  user.Calls = r.Get32(kCalls);
  user.Options = r.Get8(kOptions);
  user.MoreOptions = r.Get8(kMoreOptions);
  user.Level = r.Get8(kLevel);
  user.AccessFlags = r.Get32(kAccessFlags);
  user.UploadKb = r.Get32(kUploadKb);
  user.DownloadKb = r.Get32(kDownloadKb);
  user.Uploads = r.Get16(kUploads);
  user.Downloads = r.Get16(kDownloads);
  user.Phone = r.GetText(kPhone, kPhoneRoom);
  user.ScreenWidth = r.Get8(kScreenWidth);
  user.ScreenLength = r.Get8(kScreenLength);
  return user;
}

}  // namespace tamup::legacy
