/*
 * Makes the sample's user file from a table of names, passwords and levels. For each row
 * WriteUsers fills a legacy user, scrambles the password and derives the remaining counters and
 * flags from the row's place in the table, so every run gives the same values. The finished
 * records are then written in one call.
 */
#include "legacy/user.h"
#include "library/checksum.h"
#include "sample/sample.h"

namespace tamup::sample {

// A user of every security level and one of a level the new release does
// not name; passwords are stored scrambled with the user's name, as the old
// release keeps them.
bool WriteUsers(const std::string& folder) {
  struct User {
    const char* name;
    const char* alias;
    const char* location;
    const char* password;
    std::uint8_t level;
    std::uint32_t calls;
    std::uint8_t options;
  };
  const User users[] = {
      {"Wilma Twitchell", "", "Springfield", "flintstone", 16, 3, 0x00},
      {"Dirk Grace", "DG", "Lakeside", "oops", 32, 12, 0x01},
      {"Lee Mitts", "", "Hill Valley", "narrow", 48, 7, 0x03},
      {"John Smith", "Johnny", "Centerville", "secret", 64, 150, 0x23},
      {"Mary Ann Jones", "Mae", "Riverdale", "Secret", 80, 88, 0x21},
      {"Pat Privett", "", "Greendale", "private", 96, 41, 0x02},
      {"Fay Vored", "Fave", "Twin Peaks", "lucky7", 112, 230, 0x20},
      {"Ext Raordinary", "", "Smallville", "extra", 128, 19, 0x01},
      {"Clara Clerk", "Desk", "Pawnee", "ledger", 144, 502, 0x22},
      {"Alexander Wolfgang", "Wolf", "Stars Hollow", "cosysop", 160, 1200, 0x23},
      {"Sysop", "", "Here", "ThePassword", 176, 4321, 0x23},
      {"Odd Level", "", "Nowhere", "strange", 200, 1, 0x00},
  };
  std::vector<RecordImage> records;
  for (std::size_t i = 0; i < std::size(users); ++i) {
    const User& u = users[i];
    legacy::LegacyUser user;
    user.Name = u.name;
    user.Alias = u.alias;
    user.Location = u.location;
    user.ScrambledPassword = u.password;
    // Works in place on the plain password just copied in, with the same name as key that went
    // into user.Name; a name changed in only one of the two would leave a password that does not
    // match its record.
    XorWithKey(user.ScrambledPassword, u.name);
    user.Calls = u.calls;
    user.Options = u.options;
    user.MoreOptions = static_cast<std::uint8_t>(i % 2);
    user.Level = u.level;
    // One bit moves up with each user and starts again after eight: user 0 has 0x00010000, user 7
    // has 0x00800000, user 8 has 0x00010000 again.
    user.AccessFlags = 0x00010000u << (i % 8);
    user.UploadKb = static_cast<std::uint32_t>(100 * i);
    user.DownloadKb = static_cast<std::uint32_t>(250 * i);
    user.Uploads = static_cast<std::uint16_t>(i);
    user.Downloads = static_cast<std::uint16_t>(3 * i);
    // Starting at 10 keeps the suffix at two digits: the first user gets 555-0110, the twelfth
    // 555-0121.
    user.Phone = "555-01" + std::to_string(10 + i);
    user.ScreenWidth = 80;
    user.ScreenLength = 24;
    records.push_back(ImageOf<legacy::kUserFields>(user));
  }
  return WriteRecords(folder + legacy::LegacyUser::kFileName, records);
}

}  // namespace tamup::sample
