#include "record/field_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dump/kinds.h"
#include "record/field_values.h"
#include "record/record_fields.h"

namespace tamup::test {
namespace {

// A record of every kind of field the lists use.
struct Sample {
  FixedText<8> Text;
  std::int16_t Signed = 0;
  std::array<std::uint8_t, 3> Bytes{};
  std::array<bool, 3> Bits{};
  std::uint16_t Zone = 0, Net = 0, Node = 0;
  // A std::string has no fixed size to take a width from, so the list entry for this member has to
  // state one, here 4.
  std::string Room;
};

constexpr FieldList kSample(MakeField("Text", 2, FieldKind::Text, &Sample::Text),
                            MakeField("Signed", 10, FieldKind::Signed, &Sample::Signed),
                            MakeField("Bytes", 12, FieldKind::Number, &Sample::Bytes),
                            MakeBits("Bits", 15, 2, &Sample::Bits),
                            MakeAddress("Address", 17, &Sample::Zone, &Sample::Net, &Sample::Node),
                            MakeField("Room", 23, FieldKind::Text, &Sample::Room, 4), SizeWordField{"Size", 0});

TEST(FieldListTest, ARecordReadsBackAsItWasWrittenAndIsDescribedByTheSameList) {
  Sample written;
  EXPECT_FALSE(written.Text.Assign("abcdefghij"));  // cut to the field, and said so
  written.Signed = -2;
  written.Bytes = {1, 2, 3};
  written.Bits = {true, false, true};
  written.Zone = 2, written.Net = 331, written.Node = 65535;
  written.Room = "xyz";
  RecordImage image(27);
  EncodeFields<kSample>(written, image);
  const std::vector<std::uint8_t> expected = {27, 0, 'a', 'b', 'c', 'd', 'e', 'f',  'g',  0,   0xFE, 0xFF, 1, 2,
                                              3,  5, 0,   2,   0,   75,  1,   0xFF, 0xFF, 'x', 'y',  'z',  0};
  EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + image.size()), expected);

  Sample read;
  kSample.Decode(image, read);
  EXPECT_EQ(read.Text.str(), "abcdefg");
  EXPECT_EQ(read.Signed, -2);
  EXPECT_EQ(read.Bytes, written.Bytes);
  EXPECT_EQ(read.Bits, written.Bits);
  EXPECT_EQ(std::tie(read.Zone, read.Net, read.Node), std::tie(written.Zone, written.Net, written.Node));
  EXPECT_EQ(read.Room, "xyz");

  const std::vector<FieldInfo> fields = kSample.Describe();
  ASSERT_EQ(fields.size(), 7u);
  EXPECT_EQ(fields[2].name, "Bytes");
  EXPECT_EQ(std::tie(fields[2].offset, fields[2].width, fields[2].count), std::make_tuple(12u, 3u, 3u));
  EXPECT_EQ(std::tie(fields[4].kind, fields[4].width, fields[4].count), std::make_tuple(FieldKind::Address, 6u, 3u));
  EXPECT_EQ(std::tie(fields[5].offset, fields[5].width), std::make_tuple(23u, 4u));
}

TEST(FieldListTest, OnlyTheFieldsOfTheMembersNamedAreReadOrAllButThose) {
  Sample written;
  written.Text = "abc";
  written.Signed = -2;
  written.Bytes = {1, 2, 3};
  written.Zone = 2;
  written.Room = "xyz";
  RecordImage image(27);
  EncodeFields<kSample>(written, image);
  Sample read;
  kSample.DecodeOnly(image, read, &Sample::Signed, &Sample::Room);
  EXPECT_EQ(read.Signed, -2);
  EXPECT_EQ(read.Room, "xyz");
  EXPECT_EQ(read.Text.str(), "") << "a field not named is not read";
  EXPECT_EQ(read.Bytes, (std::array<std::uint8_t, 3>{}));
  EXPECT_EQ(read.Zone, 0);

  Sample all_but;
  kSample.DecodeAllBut(image, all_but, &Sample::Signed, &Sample::Room);
  EXPECT_EQ(all_but.Signed, 0) << "a field named is not read";
  EXPECT_EQ(all_but.Room, "");
  EXPECT_EQ(all_but.Text.str(), "abc");
  EXPECT_EQ(all_but.Bytes, (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(all_but.Zone, 2);
}

// Sizes, identities and checksums of files take eight bytes; they are
// written, read and shown whole.
TEST(FieldListTest, AnEightByteNumberIsWrittenReadAndShownWhole) {
  struct Wide {
    std::uint64_t Size = 0;
    std::uint64_t Sum = 0;
  };
  static constexpr FieldList kWide(MakeField("Size", 0, FieldKind::Number, &Wide::Size),
                                   MakeField("Sum", 8, FieldKind::Checksum, &Wide::Sum));
  Wide written{0x0000000123456789ull, 0xFEDCBA9876543210ull};
  RecordImage image(16);
  EncodeFields<kWide>(written, image);
  const std::vector<std::uint8_t> expected = {0x89, 0x67, 0x45, 0x23, 0x01, 0,    0,    0,
                                              0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + image.size()), expected);
  Wide read;
  kWide.Decode(image, read);
  EXPECT_EQ(read.Size, written.Size);
  EXPECT_EQ(read.Sum, written.Sum);
  const std::vector<FieldInfo> fields = kWide.Describe();
  EXPECT_EQ(FieldText(image, fields[0]), "4886718345");
  EXPECT_EQ(FieldText(image, fields[1]), "0xFEDCBA9876543210");
}

// A list that placed a field outside its record, or two fields on the same
// bytes, would be a layout fault that no conversion test need notice.
TEST(FieldListTest, EveryFieldOfEveryKindLiesInsideItsRecordAndOnNoOtherField) {
  for (const bool old : {false, true}) {
    for (const FileKind& kind : old ? dump::OldKinds() : NewKinds()) {
      for (const auto& [fields, size] :
           {std::pair{&kind.fields, kind.record_size}, std::pair{&kind.header_fields, kind.header_size}}) {
        std::vector<FieldInfo> sorted = *fields;
        // config.dat's two folder texts have no width of their own and run
        // on to the end of the block.
        std::erase_if(sorted, [](const FieldInfo& f) { return f.name == "MsgBasePath" || f.name == "NodeFileDir"; });
        std::sort(sorted.begin(), sorted.end(),
                  [](const FieldInfo& a, const FieldInfo& b) { return a.offset < b.offset; });
        std::size_t end = 0;
        for (const FieldInfo& field : sorted) {
          SCOPED_TRACE(kind.name + " " + field.name);
          EXPECT_GE(field.offset, end);
          EXPECT_GT(field.width, 0u);
          EXPECT_EQ(field.width % field.count, 0u);
          end = field.offset + field.width;
          EXPECT_LE(end, size);
        }
      }
    }
  }
}

// A record declared once: its list holds every byte, a constant byte and
// reserved ones among them.
struct Declared {
  std::uint16_t Number = 0;
  FixedText<4> Text;
  std::uint16_t Zone = 0, Net = 0;
};

// The entries cover bytes 0 to 15 without a gap, and the 16 given to RecordFields is the size they
// add up to. A change of one width therefore has to move the entries after it or take the bytes
// from a reserved field.
constexpr auto kDeclared = RecordFields<Declared, 16>(
    SizeWordField{"Size", 0}, MakeField("Number", 2, FieldKind::Number, &Declared::Number), ReservedField{4, 2},
    ConstantField{"Option6", 6, 1, FieldKind::Number, 1}, MakeField("Text", 7, FieldKind::Text, &Declared::Text),
    ReservedField{11, 1}, MakeAddress("Address", 12, &Declared::Zone, &Declared::Net));

TEST(RecordFieldsTest, EveryFieldIsWrittenTheConstantOnesShownAndTheReservedOnesLeftAndNotShown) {
  Declared written;
  written.Number = 0x0102;
  written.Text = "abc";
  written.Zone = 2, written.Net = 331;
  const RecordImage image = ImageOf<kDeclared>(written);
  const std::vector<std::uint8_t> expected = {16, 0, 2, 1, 0, 0, 1, 'a', 'b', 'c', 0, 0, 2, 0, 75, 1};
  EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + image.size()), expected);

  // Every other byte is written whatever the image held before; the
  // reserved ones keep it.
  RecordImage reused(16);
  std::fill_n(reused.data(), reused.size(), 0xEE);
  EncodeFields<kDeclared>(written, reused);
  std::vector<std::uint8_t> kept = expected;
  // Only bytes 4, 5 and 11 belong to reserved fields. Text is not among them: its fourth byte, at
  // 10, is cleared although "abc" is one shorter than the field.
  kept[4] = kept[5] = kept[11] = 0xEE;
  EXPECT_EQ(std::vector<std::uint8_t>(reused.data(), reused.data() + reused.size()), kept);

  const Declared read = DecodeAs<kDeclared>(image.bytes());
  EXPECT_EQ(std::tie(read.Number, read.Zone, read.Net), std::tie(written.Number, written.Zone, written.Net));
  EXPECT_EQ(read.Text, "abc");

  std::vector<std::string> names;
  for (const FieldInfo& field : kDeclared.Describe()) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Size", "Number", "Option6", "Text", "Address"}));
}

TEST(RecordFieldsTest, OffsetsAreLookedUpByMemberByAddressPartAndByName) {
  static_assert(OffsetOf(kDeclared, &Declared::Text) == 7);
  // Zone takes the two bytes at 12, so Net starts at 14.
  static_assert(OffsetOf(kDeclared, &Declared::Net) == 14, "the second part of the address");
  static_assert(OffsetOf(kDeclared, "Option6") == 6);
  static_assert(OffsetOf(kDeclared, "Size") == 0);
  static_assert(kDeclared.end() == 16);
  EXPECT_EQ(OffsetOf(kDeclared, &Declared::Zone), 12u);
}

}  // namespace
}  // namespace tamup::test
