#pragma once

// The keys that a file of the new release holds, known before a run adds to
// it: adding to msg.dat or users.dat again is allowed, but the sysop should
// hear that records with the same keys were there already (an earlier run
// that converted them), and, where the keys are to be unique, that two
// records of one run share one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "library/key_table.h"
#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

class HeldKeys {
 public:
  // The key of a record; none for a record the file holds no more (an index
  // entry marked deleted).
  using KeyOf = std::function<std::optional<std::string>(const RecordImage&)>;

  // Reads the key of every whole record of `path`, records of
  // `record_size` bytes each, for a file that no store reads in step. A
  // file that is not there holds none; one that is not a plain file is left
  // for the store to refuse.
  platform::Status Load(platform::Env& env, const std::string& path, std::size_t record_size, const KeyOf& key_of);

  // Forgets every key, for a file read again from its start.
  void Clear() { *this = HeldKeys(); }
  // Makes room for `keys` keys the file holds, before the first is held,
  // where they are numbers.
  void Reserve(std::size_t keys) { reserve_ = keys; }
  // One record of the file with `key`, as the store reads them. A file holds
  // its keys as texts or, where they are checksums, as numbers, never both.
  void Hold(std::string_view key);
  void Hold(std::uint32_t key);

  // Counts `key` as added; true when the file held it before this run.
  bool Add(std::string_view key);
  bool Add(std::uint32_t key);
  // Add, keeping `note` with the key the first time this run adds it; gives
  // the note of that first add when this run added the key before.
  std::optional<std::uint16_t> AddNoted(std::string_view key, std::uint16_t note);

  std::size_t records() const { return records_; }        // records with a key the file held
  std::size_t added() const { return added_; }            // keys added by this run
  std::size_t added_held() const { return added_held_; }  // of them, keys the file held

 private:
  // What a text key's value holds: whether the file held it before the
  // run, whether the run added it and the note of that first add.
  static constexpr std::uint32_t kHeldBefore = 1u << 31;
  static constexpr std::uint32_t kAddedByRun = 1u << 30;

  KeyTable texts_;
  NumberSet numbers_;
  std::size_t reserve_ = 0;
  std::size_t records_ = 0;
  std::size_t added_ = 0;
  std::size_t added_held_ = 0;
};

}  // namespace tamup
