#include "library/node_address.h"

#include <gtest/gtest.h>

namespace tamup {
namespace {

TEST(NodeAddressTest, ParsesTextsIntoNumbersAndTheCanonicalForm) {
  struct Case {
    const char* given;
    std::uint16_t zone, net, node, point;
    const char* domain;
    const char* text;
  };
  // Numbers wrap at 65536: 70000 becomes 4464 and -1 becomes 65535, the value all and * also give.
  // With a point after it, all gives node 0 instead.
  const Case cases[] = {
      {"2:332/100", 2, 332, 100, 0, "", "2:332/100"},
      {"2:332/100.7@alpha", 2, 332, 100, 7, "alpha", "2:332/100.7@alpha"},
      {"332/100", 0, 332, 100, 0, "", "0:332/100"},
      {"100", 0, 0, 100, 0, "", "0:0/100"},
      {"2:332/all", 2, 332, 65535, 0, "", "2:332/65535"},
      {"2:all", 2, 65535, 65535, 0, "", "2:65535/65535"},
      {"all", 0, 65535, 65535, 0, "", "0:65535/65535"},
      {"2:all/5", 2, 65535, 5, 0, "", "2:65535/5"},
      {"2:332/100.*", 2, 332, 100, 65535, "", "2:332/100.65535"},
      {"2:ALL", 2, 65535, 65535, 0, "", "2:65535/65535"},
      {"2:332/All", 2, 332, 65535, 0, "", "2:332/65535"},
      {"2:332/all.5", 2, 332, 0, 5, "", "2:332/0.5"},
      {"2:332/100.0", 2, 332, 100, 0, "", "2:332/100"},
      {"2:70000/1", 2, 4464, 1, 0, "", "2:4464/1"},
      {"-1:2/3", 65535, 2, 3, 0, "", "65535:2/3"},
      {"", 0, 0, 0, 0, "", "0:0/0"},
      {"garbage", 0, 0, 0, 0, "", "0:0/0"},
  };
  for (const Case& c : cases) {
    NodeAddress a;
    a.Parse(std::string_view(c.given));
    SCOPED_TRACE(c.given);
    EXPECT_EQ(a.Zone, c.zone);
    EXPECT_EQ(a.Net, c.net);
    EXPECT_EQ(a.Node, c.node);
    EXPECT_EQ(a.Point, c.point);
    EXPECT_EQ(a.Domain.str(), c.domain);
    EXPECT_EQ(a.Text.str(), c.text);
  }
}

TEST(NodeAddressTest, TheAtSignIsOverwrittenInTheCallersText) {
  NodeAddress a;
  std::string text = "1:2/3@beta";
  // The string must shrink from 10 characters to 5; a NUL written over the @ would not compare
  // equal.
  a.Parse(&text);
  EXPECT_EQ(text, "1:2/3");
  EXPECT_EQ(a.Domain.str(), "beta");
}

TEST(NodeAddressTest, ANullTextClearsTheNumbersButKeepsTheText) {
  NodeAddress a;
  a.Parse(std::string_view("1:2/3.4@x"));
  a.Parse(nullptr);
  // The numbers are added as int, so the sum cannot wrap to 0.
  EXPECT_EQ(a.Zone + a.Net + a.Node + a.Point, 0);
  EXPECT_EQ(a.Domain.str(), "");
  EXPECT_EQ(a.Text.str(), "1:2/3.4@x");
}

TEST(NodeAddressTest, ALongDomainIsCutToItsField) {
  NodeAddress a;
  a.Parse(std::string_view(std::string("1:2/3@") + std::string(40, 'd')));
  EXPECT_TRUE(a.domain_cut());
  EXPECT_EQ(a.Domain.str(), std::string(31, 'd'));
  // The flag tells of the latest Parse.
  a.Parse(std::string_view("1:2/3@short"));
  EXPECT_FALSE(a.domain_cut());
}

}  // namespace
}  // namespace tamup
