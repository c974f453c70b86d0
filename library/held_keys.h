#pragma once

// The keys that a file of the new release already holds, read before a run
// adds to it: adding to msg.dat or users.dat again is allowed, but the sysop
// should hear that records with the same keys were there already (an
// earlier run that converted them).

#include <cstddef>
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
  // `record_size` bytes each. A file that is not there holds none; one that
  // is not a plain file is left for the store to refuse.
  platform::Status Load(platform::Env& env, const std::string& path, std::size_t record_size, const KeyOf& key_of);

  // Counts `key` as added; true when the file held it before this run.
  bool Add(std::string_view key);

  std::size_t records() const { return records_; }        // records with a key the file held
  std::size_t added() const { return added_; }            // keys added by this run
  std::size_t added_held() const { return added_held_; }  // of them, keys the file held

 private:
  KeyTable keys_;
  std::size_t records_ = 0;
  std::size_t added_ = 0;
  std::size_t added_held_ = 0;
};

}  // namespace tamup
