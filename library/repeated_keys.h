#pragma once

// What the folder check keeps of the keys of a file: a checksum of each, a
// few bytes however long the keys are, so that a file of any size is
// checked in memory that grows only with its number of records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamup {

// The checksum of a key as the release looks it up: letter case aside.
std::uint32_t KeySum(std::string_view key);

// Checksums looked up in one step: an open table at most half full.
class SumSet {
 public:
  // Room for `count` checksums.
  explicit SumSet(std::size_t count);
  void Insert(std::uint32_t sum);
  bool Has(std::uint32_t sum) const;

 private:
  std::size_t SlotOf(std::uint32_t sum) const;

  std::vector<std::uint32_t> slots_;  // 0 where none is
  bool zero_ = false;                 // 0 itself, which no slot holds
  int shift_ = 0;
};

// The tags of an area file, as checksums in the order of its areas. The
// links of a tag mostly lie together, and their runs follow the areas in
// order: a run is looked up once, among the next few areas first, and in a
// table of every tag only when it is not there.
class AreaTags {
 public:
  explicit AreaTags(std::size_t areas);
  void Add(std::string_view tag);
  // Whether an area has the tag whose checksum is `sum`.
  bool Has(std::uint32_t sum);

 private:
  static constexpr std::size_t kAhead = 16;

  bool Find(std::uint32_t sum);

  std::vector<std::uint32_t> in_order_;
  std::size_t next_ = 0;                                // where the next run's tag is looked for first
  std::optional<SumSet> all_;                           // made when first needed
  std::optional<std::pair<std::uint32_t, bool>> last_;  // the last tag asked for, and whether an area has it
};

// Finds the records whose key an earlier record has, letter case aside.
// As the records pass, the checksum of each key is kept, and the key itself
// where it is short (an area's); then only the records whose checksums
// another record shares are compared by their keys, those kept or, when
// they are long (a user's name), as the records pass a second time. Of the
// keys compared, one per checksum is kept, and more only where different
// keys give one checksum.
class RepeatedKeys {
 public:
  // Record numbers are kept in 32 bits: an index points at its records by
  // 32-bit offsets, and no file of the release holds more records.
  static constexpr std::size_t kMostRecords = UINT32_MAX;

  // Keys of fields this wide or less are kept whole: 16 bytes a record.
  static constexpr std::size_t kKeptWidth = 16;

  // For `records` records whose keys lie in fields `width` bytes wide.
  RepeatedKeys(std::size_t records, std::size_t width);

  // The first pass: record `n` has `key`. Records not given take no part.
  void Add(std::size_t n, std::string_view key);
  // After it; false when no two records share a checksum, so that none
  // is compared.
  bool Group();
  // The records to compare, in order: those whose checksum another shares.
  std::vector<std::uint32_t> Compared() const;
  // Whether the keys were kept, so that those records need not be read
  // again; the key of record `n` as it was given.
  bool kept() const { return width_ <= kKeptWidth; }
  std::string_view KeptKey(std::size_t n) const;
  // Those records in that order: the earlier record that has the key of
  // record `n`, if there is one.
  std::optional<std::size_t> EarlierOf(std::size_t n, std::string_view key);

 private:
  static constexpr std::uint32_t kAlone = UINT32_MAX;

  void NumberInOrder();

  struct Sum {
    std::uint32_t sum;
    std::uint32_t record;
  };
  // The records of one checksum: the first of them and its key, then the
  // first of each other key found with that checksum.
  struct Shared {
    std::uint32_t first;
    std::string key;
    std::vector<std::pair<std::string, std::uint32_t>> others;
  };

  std::size_t records_;
  std::size_t width_;
  std::vector<Sum> sums_;
  std::string kept_;                     // when kept(): the key of each record, padded with NULs to kKeptWidth
  std::vector<std::uint32_t> group_of_;  // of each record, or kAlone
  std::vector<Shared> groups_;
  std::string upper_;
};

}  // namespace tamup
