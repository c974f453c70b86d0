#pragma once

// A folder of the migrate's own: the staging folder, the done folder, the
// staging of a dry run. It is made exclusively (nothing may stand at its
// name), for its owner alone, never through a link, and the first thing
// written into it is its marker, which says that the folder is the
// program's and lists the names in it that are. Only a folder with a marker
// is ever emptied, and only of what the marker lists: a folder that holds
// anything else (the sysop's files copied there, say) keeps it, and so is
// not removed.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/migrate_names.h"
#include "platform/env.h"
#include "platform/status.h"

namespace tamup::migrate {

// What stands at the name of a folder of the migrate's own. An empty
// folder holds nothing of anyone's: the program's own, whose marker went
// last before the folder could not be removed, or another's that nothing
// is lost by removing.
enum class Found { Missing, Ours, Empty, NotOurs, Link, NotAFolder };

class OwnFolder {
 public:
  // `folder` ends in a separator.
  OwnFolder(platform::Env& env, const Names& names, std::string folder)
      : env_(env), names_(names), folder_(std::move(folder)) {}

  const std::string& path() const { return folder_; }
  // The folder's name without its closing separator.
  std::string bare() const { return folder_.substr(0, folder_.size() - 1); }

  // Makes the folder and writes its marker, naming this process and
  // `names`: the names of the files the run may leave in it. A name that
  // ends in "*" stands for every name it begins.
  platform::Status Make(const std::vector<std::string>& names);
  Found Look() const;
  // The process that made the folder, from its marker; 0 when unknown.
  std::uint32_t maker() const { return maker_; }
  // Removes every file the marker lists, the record first (so that a stop
  // part way leaves no record of what is gone) and the marker last, then
  // the folder.
  // A folder that is a link, has no marker or holds anything else is left
  // as it is, failing with a cause that names what is in the way.
  platform::Status Remove();
  // Removes the marker alone, for a folder that is to stay the sysop's
  // (a dry run's kept result).
  platform::Status GiveUp();

 private:
  bool ReadMarker(std::vector<std::string>& names) const;

  platform::Env& env_;
  const Names& names_;
  std::string folder_;
  mutable std::uint32_t maker_ = 0;
};

// The names a migrate may leave in a folder of its own: each new file, its
// lock, its temporary file and its kept copy, the node journal, the record,
// the record before, the undo mark, the log, the journals of the nodes and
// link stores, and the scratch files of this process.
std::vector<std::string> OwnNames(platform::Env& env, std::uint32_t process);

}  // namespace tamup::migrate
