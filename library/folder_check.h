#pragma once

// Checks a folder of the new release for damage: every file of the release
// is read as far as it goes, a batch of records at a time, and every
// finding is counted, by its kind. Of each kind in each file the first few
// findings are kept; whoever wants every one is handed each as it is made.
// So memory grows only with what the checks themselves must keep (the keys
// of a file, to find those given twice), never with the findings. Nothing
// is written.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace tamup {

// What one check of a file finds, as a file's counts name it.
struct FindingKind {
  const char* one;   // "link of zone 0"
  const char* many;  // "links of zone 0"
  // Damage no program of the release can have left; otherwise a note about
  // the content that a sysop may want to know of.
  bool damage = true;
};

struct Finding {
  std::string file;    // its name in the folder, as "msg.idx"
  std::string record;  // "record 3", or "header"
  std::string text;    // the cause
  const FindingKind* kind = nullptr;
};

// How many findings of one kind a file gave.
struct KindCount {
  const FindingKind* kind = nullptr;
  std::size_t count = 0;
};

// What the check saw of one file of the release.
struct CheckedFile {
  std::string name;
  bool there = false;
  bool read_whole = false;       // read to its end; not so when a read failed
  bool has_header_kind = false;  // a kind with a header before the records
  bool header = false;           // its header is whole
  std::size_t records = 0;
  std::size_t findings = 0;  // of damage
  std::size_t notes = 0;
  std::vector<KindCount> kinds;  // every kind it gave, in the order first found
  // What of it could not be checked, and why: "tags not matched to areas:
  // no msg.dat"; empty when all was.
  std::string unchecked;

  // How many findings of `kind` it gave.
  std::size_t CountOf(const FindingKind* kind) const;
};

// Of each kind of finding in each file, the first this many are kept.
inline constexpr std::size_t kFindingsKept = 10;

// Is handed every finding as the check makes it, in the order of the
// findings a FolderCheck keeps.
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  // `folder` is that of FolderCheck.
  virtual void Found(const std::string& folder, const Finding& finding) = 0;
};

struct FolderCheck {
  std::string folder;  // as given, ending in a separator unless empty
  // The first kFindingsKept of each kind of each file, in the order found:
  // file by file in the order of the release's kinds, except that the
  // records of a data file that no entry points at come after the findings
  // of its index, whose check finds them.
  std::vector<Finding> findings;
  std::vector<CheckedFile> files;            // every kind of the release, in that order
  std::vector<platform::Status> unreadable;  // files that are there but could not be read

  bool holds_no_file() const;
  // The findings of damage, and with `strict` the notes too, all of them.
  std::size_t Counted(bool strict) const;
  // The file of the release named `name`.
  const CheckedFile& Checked(const std::string& name) const;
};

// Checks `folder`, handing every finding to `every` too when given.
FolderCheck CheckFolder(platform::Env& env, const std::string& folder, FindingSink* every = nullptr);

}  // namespace tamup
