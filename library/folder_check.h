#pragma once

// Checks a folder of the new release for damage: every file of the release
// is read as far as it goes and every finding is kept, never only the
// first. Nothing is written.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace tamup {

struct Finding {
  std::string file;    // its name in the folder, as "msg.idx"
  std::string record;  // "record 3", or "header"
  std::string text;    // the cause
  // Damage no program of the release can have left; otherwise a note about
  // the content that a sysop may want to know of.
  bool damage = true;
};

// What the check saw of one file of the release.
struct CheckedFile {
  std::string name;
  bool there = false;
  bool has_header_kind = false;  // a kind with a header before the records
  bool header = false;           // its header is whole
  std::size_t records = 0;
  std::size_t findings = 0;  // of damage
  std::size_t notes = 0;
  // Of a link file: the area file its tags would be matched to, when that
  // is not there.
  std::string areas_not_there;
};

struct FolderCheck {
  std::string folder;                        // as given, ending in a separator unless empty
  std::vector<Finding> findings;             // file by file in the order of the release's kinds
  std::vector<CheckedFile> files;            // every kind of the release, in that order
  std::vector<platform::Status> unreadable;  // files that are there but could not be read

  bool holds_no_file() const;
  // The findings of damage, and with `strict` the notes too.
  std::size_t Counted(bool strict) const;
};

FolderCheck CheckFolder(platform::Env& env, const std::string& folder);

}  // namespace tamup
