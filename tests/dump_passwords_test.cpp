// users.bbs holds each user's password scrambled in a way that can be
// undone: tamdump shows none of it, under any form or kind.

#include <algorithm>
#include <filesystem>

#include "legacy/user.h"
#include "library/checksum.h"
#include "record/field_values.h"
#include "tests/support/sample_folder.h"

namespace tamup::test {
namespace {

class PasswordsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ConvertSample("old", "new");
  }
};

TEST_F(PasswordsTest, AUsersBbsPasswordAppearsInNoOutput) {
  std::vector<std::string> passwords;
  const Bytes bytes = ReadBytes("old/users.bbs");
  for (const Bytes& record : SplitRecords(bytes, legacy::LegacyUser::kSize)) {
    RecordImage image(record.size());
    std::copy(record.begin(), record.end(), image.data());
    const legacy::LegacyUser user = DecodeAs<legacy::kUserFields>(image);
    std::string password = user.ScrambledPassword;
    passwords.push_back(Escaped(password));
    XorWithKey(password, user.Name);
    passwords.push_back(password);
  }
  ASSERT_EQ(passwords.size(), 24u);
  const std::vector<std::vector<std::string>> forms = {
      {"--old", "old/users.bbs"},
      {"--old", "--json", "old/users.bbs"},
      {"--old", "--fields", "Name,ScrambledPassword", "old/users.bbs"},
      {"--old", "--json", "--fields", "ScrambledPassword", "old/users.bbs"},
  };
  for (const auto& args : forms) {
    const RunResult r = RunTamdump(args);
    EXPECT_EQ(r.status, 0);
    for (const std::string& password : passwords) {
      EXPECT_EQ(r.out.find(password), std::string::npos) << password;
    }
    // Only that there is one.
    std::size_t told = 0;
    for (std::size_t at = r.out.find("(one is there, not shown)"); at != std::string::npos;
         at = r.out.find("(one is there, not shown)", at + 1)) {
      ++told;
    }
    EXPECT_EQ(told, 12u);
  }
}

TEST_F(PasswordsTest, AUsersBbsIsReadAsNoOtherKind) {
  std::filesystem::create_directory("upper");
  std::filesystem::copy_file("old/users.bbs", "upper/USERS.BBS");
  std::filesystem::copy_file("old/users.bbs", "old/copy.dat");
  for (const char* kind : {"packer.dat", "msg.dat", "echolink.dat", "fecholnk.dat"}) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (json ? " --json" : ""));
      for (const char* path : {"old/users.bbs", "upper/USERS.BBS"}) {
        std::vector<std::string> args{"--kind", kind, path};
        if (json) args.insert(args.begin(), "--json");
        const RunResult r = RunTamdump(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("tamdump: ") + path +
                             ": holds passwords, so it is read only as users.bbs: give --old and no other --kind\n"
                             "tamdump: try tamdump --help\n");
      }
      std::vector<std::string> args{"--kind", kind, "old/copy.dat"};
      if (json) args.insert(args.begin(), "--json");
      const RunResult r = RunTamdump(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("tamdump: old/copy.dat: its size fits users.bbs, which holds passwords, and not ") +
                           kind + ": read it as users.bbs (--old) or not at all\ntamdump: try tamdump --help\n");
    }
  }
  // Under a name of another kind, its bytes are not shown either: the run
  // fails as on a damaged file.
  std::filesystem::copy_file("old/users.bbs", "old/msg.dat");
  const RunResult named = RunTamdump({"--json", "old/msg.dat"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(named.err,
            "tamdump: old/msg.dat: its size fits users.bbs, which holds passwords, and not msg.dat: read "
            "it as users.bbs (--old) or not at all\n");
  EXPECT_EQ(RunTamdump({"--old", "--kind", "users.bbs", "old/copy.dat"}).status, 0);
  EXPECT_EQ(RunTamdump({"--old", "upper/USERS.BBS"}).status, 0);
}

}  // namespace
}  // namespace tamup::test
