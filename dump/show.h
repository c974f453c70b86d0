#pragma once

// Shows the records of one file: as blocks of one line per field, as a
// table of chosen fields, or as one JSON object per record.

#include <ostream>
#include <string>
#include <vector>

#include "dump/kinds.h"
#include "library/diagnostics.h"
#include "platform/env.h"
#include "record/field_values.h"

namespace tamup::dump {

enum class Form { Blocks, Table, Json };

struct ShowOptions {
  Form form = Form::Blocks;
  std::vector<std::string> fields;  // all when empty; a table always names them
  TextForm text = TextForm::Decoded;
};

// The names of the fields a file of `kind` has: of its header, then of its
// records.
std::vector<std::string> FieldNames(const FileKind& kind);

// The first of `names` that no record of `kind` has; empty when all are
// there.
std::string UnknownField(const FileKind& kind, const std::vector<std::string>& names);

// Shows every whole record of the file and reports what is wrong with it (a
// file that cannot be read, a partial record at its end) to `diag`.
void ShowFile(platform::Env& env, const std::string& path, const FileKind& kind, const ShowOptions& options,
              std::ostream& out, Diagnostics& diag);

}  // namespace tamup::dump
