#pragma once

// The one error report of the program. Errors and warnings go to standard
// error, one line each, naming the file or record and the cause; standard
// output keeps only the program's own texts.

#include <ostream>
#include <string>
#include <string_view>

#include "library/file_warning.h"
#include "platform/status.h"

namespace tamup {

// The stores of a run warn through it as a WarningSink.
class Diagnostics final : public WarningSink {
 public:
  Diagnostics(std::ostream& err, std::string program) : err_(err), program_(std::move(program)) {}
  // Writes what is still held.
  ~Diagnostics();
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // "<program>: <subject>: <cause>"
  void Error(std::string_view subject, std::string_view cause);
  // A file operation that failed. `prefix` is the folder argument that the
  // file name was formed from by plain concatenation, when it was: a folder
  // that does not end in a separator is the usual reason such a name is not
  // found, so the message then says so.
  void FileError(const platform::Status& status, std::string_view prefix = {});
  // "<program>: warning: <subject>: <text>"; never changes the exit status.
  // A run may give one for every record, so warnings are held and written
  // many lines at a time, always before any later error or notice.
  void Warning(std::string_view subject, std::string_view text);
  // Warning(warning.file, warning.text).
  void Warn(const FileWarning& warning) override { Warning(warning.file, warning.text); }
  // From now on a warning about a file under `copies` names it under
  // `originals` instead: a run that works on copies of the sysop's files
  // warns of the files the sysop knows.
  void ShowCopiesAs(std::string copies, std::string originals);
  // "<program>: <subject>: <text>", written at once: what the sysop should
  // know while the run goes on, such as that it waits.
  void Notice(std::string_view subject, std::string_view text);
  // "<program>: <kind>: <what was done>; <N> warnings", the last line of a
  // conversion.
  void Summary(std::string_view kind, std::string_view done);
  // Writes the lines held so far.
  void Flush();

  unsigned errors() const { return errors_; }
  unsigned warnings() const { return warnings_; }

  // The hint that a folder used as a plain prefix needs its separator, or
  // nothing when `prefix` ends in one (or is empty).
  static std::string SeparatorHint(std::string_view prefix);

 private:
  void Hold(std::string_view subject, std::string_view text, std::string_view tag = {});

  std::ostream& err_;
  std::string program_;
  std::string held_;
  std::string copies_;
  std::string originals_;
  unsigned errors_ = 0;
  unsigned warnings_ = 0;
};

}  // namespace tamup
