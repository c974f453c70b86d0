#pragma once

// What the conversions into an appending store (users, msg, file) share:
// the add of each record and the end of the run.

#include <functional>
#include <string>
#include <string_view>

#include "driver/conversions.h"
#include "driver/session.h"
#include "legacy/record_file.h"
#include "platform/status.h"

namespace tamup {

// Appends the current record of `store`; false when that fails (reported
// here). Only the first add opens files, so only its failure can come of
// the folder argument `to` lacking its separator, and only it says so.
template <typename Store>
bool AppendRecord(Session& session, Store& store, std::string_view to) {
  const std::string_view folder = store.is_open() ? std::string_view() : to;
  if (const platform::Status s = store.Add(); !s.ok()) {
    session.diag.FileError(s, folder);
    return false;
  }
  return true;
}

// What the run did, once every record of `source` was handed to
// AppendRecord (`converted` false when one failed, or a read): the store
// closed, `then` done (when given), the one warning of the keys (the
// `keys_noun`) the files held already, and the `noun` records added.
template <typename Store>
Conversion AppendedTo(Session& session, Store& store, bool converted, const legacy::RecordFile& source,
                      std::string_view noun, std::string_view keys_noun, const std::function<bool()>& then = {},
                      const std::string& also = {}) {
  if (!converted) return std::nullopt;
  if (const platform::Status s = store.Close(); !s.ok()) {
    session.diag.FileError(s);
    return std::nullopt;
  }
  if (then && !then()) return std::nullopt;
  const std::string& data_path = store.files().data_path();
  ReportHeld(session, store.keys(), data_path, keys_noun);
  return Converted{
      .read = source.records_read(),
      .noun = noun,
      .source = source.path(),
      .verb = "added to",
      .files = {data_path, store.files().index_path()},
      .now = store.keys().records() + store.keys().added(),
      .also = also,
  };
}

}  // namespace tamup
