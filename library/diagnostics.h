#pragma once

// The one error report of the program. Errors and warnings go to standard
// error, one line each, naming the file or record and the cause; standard
// output keeps only the program's own texts.

#include <ostream>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tamup {

class Diagnostics {
 public:
  Diagnostics(std::ostream& err, std::string program) : err_(err), program_(std::move(program)) {}

  // "<program>: <subject>: <cause>"
  void Error(std::string_view subject, std::string_view cause);
  // A file operation that failed. `folder` is the folder argument that the
  // file name was formed from by plain concatenation, when it was: a folder
  // that does not end in a separator is the usual reason such a name cannot
  // be opened, so the message says so.
  void FileError(const platform::Status& status, std::string_view folder = {});
  // "<program>: warning: <subject>: <text>"; never changes the exit status.
  void Warning(std::string_view subject, std::string_view text);
  // "<program>: <subject>: <text>": what a run of many steps did, for the
  // sysop to follow; no failure.
  void Note(std::string_view subject, std::string_view text);

  unsigned errors() const { return errors_; }
  unsigned warnings() const { return warnings_; }

 private:
  std::ostream& err_;
  std::string program_;
  unsigned errors_ = 0;
  unsigned warnings_ = 0;
};

}  // namespace tamup
