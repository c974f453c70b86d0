#pragma once

// A store whose current record, filled field by field, is appended with its
// index entry to a data file and its index kept in step (in_step.h): users,
// message areas, file areas. The store owns the keys its files hold, read
// as the files are brought into step, and tells what it put right to the
// sink it is handed.

#include <string>
#include <utility>

#include "library/file_warning.h"
#include "library/held_keys.h"
#include "library/in_step.h"
#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

template <typename Record>
class AppendingStore : public Record {
 public:
  void Clear() { static_cast<Record&>(*this) = Record{}; }
  // Brings the files into step before the first Add, when they are there,
  // and reads the keys they hold; where neither is there, nothing is made.
  platform::Status OpenExisting() { return files_.OpenExisting(); }
  bool is_open() const { return files_.is_open(); }
  // Writes the records still pending and closes both files. A store
  // destroyed without Close drops its pending records; both files stay
  // whole.
  platform::Status Close() { return files_.Close(); }

  const InStepPair& files() const { return files_; }
  // The keys the files hold once in step; a conversion counts its adds in it.
  HeldKeys& keys() { return keys_; }
  const HeldKeys& keys() const { return keys_; }

 protected:
  AppendingStore(platform::Env& env, std::string data_path, std::string index_path, PairLayout layout, EntryOf entry_of,
                 HoldKey hold_key, WarningSink& warnings)
      : files_(env, std::move(data_path), std::move(index_path), layout, std::move(entry_of), warnings, &keys_,
               std::move(hold_key)) {}

  // Appends `record` and its `entry`, at the latest when Close is called.
  // When either write fails, both files are cut back to the records they
  // held before, and the records of that group are dropped.
  platform::Status Append(const RecordImage& record, const RecordImage& entry) { return files_.Add(record, entry); }

 private:
  HeldKeys keys_;
  InStepPair files_;
};

}  // namespace tamup
