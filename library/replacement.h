#pragma once

// A file that a conversion replaces whole is first written beside its target
// under a temporary name and put in its place only when it is complete, so
// that a failure part way leaves the old file exactly as it was.

#include <string>
#include <vector>

#include "library/file_warning.h"
#include "platform/env.h"
#include "platform/status.h"

namespace tamup {

class Replacement {
 public:
  Replacement(platform::Env& env, std::string target);
  // A replacement whose new content was written elsewhere in advance, at
  // `temporary` on the same volume as the place; Commit puts it there.
  Replacement(platform::Env& env, std::string target, std::string temporary);
  ~Replacement();  // an uncommitted, prepared replacement deletes its temporary file
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  const std::string& target() const { return target_; }
  // Where the new content is written: beside the file replaced, which is
  // where the links at the target lead, under its name plus ".tmp".
  // Whoever can write in the folder could plant a link there, so it is
  // opened only with own_file_only.
  const std::string& temporary() const { return temporary_; }

  // Removes a temporary file left by an earlier run that was cut short,
  // with a warning. Complete or not, it never took the target's place, so
  // the target is still what that run started from. A link or a file of
  // another user at the name is no such file: it is refused and left as it
  // is. So is a file to be replaced that could not be written in place
  // (marked read-only, a folder, no plain file), before anything changes.
  platform::Status Prepare();
  // Gives the temporary file the permissions of the one it replaces,
  // flushes it to disk, puts it in its place and syncs the folder, so that
  // the new file stays there through a power cut. When only that sync
  // fails, the new file is in place and the failure says so.
  platform::Status Commit();
  // What Prepare removed; each call hands it over once.
  std::vector<FileWarning> TakeWarnings();

 private:
  platform::Env& env_;
  std::string target_;
  platform::Status place_failure_;  // where the links at the target lead could not be read
  std::string place_;               // the file replaced
  std::string temporary_;
  bool prepared_ = false;
  bool committed_ = false;
  std::vector<FileWarning> warnings_;
};

}  // namespace tamup
