#pragma once

// The checks a migrate makes before it writes anything: that the old folder
// is an old system and none of the migrate's own folders, where its node
// file is, and that the new folder can take the result.

#include <string>
#include <vector>

#include "driver/migrate_context.h"
#include "driver/migrate_kinds.h"
#include "legacy/config.h"

namespace tamup::migrate {

// The old system, as the checks found it.
struct OldSystem {
  legacy::LegacyConfig config;
  std::string node_file;    // the old node file; empty when there is none
  std::string node_notice;  // where it was found, for the nodes line
  std::string no_nodes;     // why there are none, for the closing line ("no nodes.dat")
  std::string no_nodes_in;  // where none was found, for the nodes line
};

// None of the folders a migrate reads (the old one, --nodes) lies in, or
// is, a folder of the migrate's own in the new folder, however it is named
// or reached: a migrate may remove those. Nor may a dry run keep its result
// in the old folder or the new one.
bool CheckNotOwnFolders(const Context& c);

// The old folder holds an old system; finds its node file unless the
// nodes are left out.
bool CheckFrom(const Context& c, bool nodes_skipped, OldSystem& old);

// The new folder is another than the old one and exists, or can be made.
bool CheckTo(const Context& c, const OldSystem& old);

// What the files of the release in `folder` hold, as "msg.dat: 9 records,
// users.dat: 12 records"; empty when none holds a record.
std::string SystemHeld(const Context& c, const std::string& folder);

// Each of `files` of the new folder could be written, and no nodes run
// left its journal there.
bool CheckWritable(const Context& c, const std::vector<std::string>& files);

}  // namespace tamup::migrate
