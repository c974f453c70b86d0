/*
 * Decides, before any kind is converted, whether a migrate can go ahead with the folders it was
 * given. The folders given are first compared with migrate's own staging and done folders, then
 * the old system is examined, then the new one. The look at the old system fills the OldSystem
 * with the config and the place of the node file, and the look at the new one reads that, so their
 * order matters. A check that returns false has already told the user why, so the caller only has
 * to end the run.
 */
#include "driver/migrate_checks.h"

#include "driver/migrate_files.h"
#include "legacy/node.h"
#include "library/file_kinds.h"
#include "library/node_store.h"

namespace tamup::migrate {

using platform::Status;

namespace {

constexpr const char* kConfigName = legacy::ConfigBlock::kFileName;

// A drive letter is enough to count as full, so "C:NODES" is never put behind the old folder's
// name.
bool IsFullPath(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// The last folder of a path written for DOS: "C:\TAMRIN\NODES\" gives
// "NODES".
std::string LastFolder(const std::string& path) {
  // For "C:\TAMRIN\NODES\", end is 14, the S, and begin is 9, the separator before NODES, so five
  // characters from 10 on are taken. The colon counts as a separator in the second search only:
  // "C:NODES" gives "NODES", and a bare "C:\" gives an empty text, which the caller takes as no
  // folder.
  const std::size_t end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return "";
  const std::size_t begin = path.find_last_of("\\/:", end);
  return path.substr(begin == std::string::npos ? 0 : begin + 1,
                     end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// Whether `folder` is the folder `own`, or lies inside it, however either
// is named: through links, mounts or another letter case.
bool LiesIn(const Names& names, const std::string& folder, const std::string& own) {
  // A folder that is not there can hold nothing.
  if (!names.IsFolder(own)) return false;
  // Climbs from the folder to the root and compares each step with `own`, as comparing the names
  // as text would miss links and mounts. "/a/b" is tried as "/a/b", "/a/" and "/"; at "/" no name
  // is left and the answer is false. Each round cuts off at least one name, so the loop ends.
  std::string at = names.FullName(folder);
  for (;;) {
    if (names.SameFolder(at, own)) return true;
    const std::size_t end = at.find_last_not_of("\\/");
    if (end == std::string::npos) return false;
    const std::size_t separator = at.find_last_of("\\/", end);
    if (separator == std::string::npos) return false;
    at = at.substr(0, separator + 1);
  }
}

// --nodes names the old node file's folder outright; a folder without one
// is a board without nodes. Else it is the folder config.dat names: as
// written when that is a full path, inside the old folder when it is not
// (the old board ran from there); and for a DOS path not found here, its
// last folder inside the old folder.
bool FindNodeFile(const Context& c, OldSystem& old) {
  // Returning true means the migrate may go on, with either node_file set or no_nodes telling why
  // there are none. False comes only after a refusal.
  const std::string name = legacy::LegacyNode::kFileName;
  if (!c.request.nodes.empty()) {
    const std::string folder = FolderText(c.request.nodes);
    if (!c.names.IsFolder(folder)) {
      c.Refuse(c.request.nodes, std::string(c.names.Exists(folder) ? "is not a folder" : "does not exist") +
                                    " (the folder given with --nodes)");
      return false;
    }
    if (c.names.IsPlainFile(folder + name)) {
      old.node_file = folder + name;
    } else {
      // A given folder without the file is an answer, not an error, and config.dat is then not
      // consulted.
      old.no_nodes = "no " + name + " in " + folder;
      old.no_nodes_in = "there is no " + folder + name + " (the folder given with --nodes)";
    }
    return true;
  }
  // Needs the config already loaded. The places are tried in the order they are added, and the
  // first that is a plain file wins.
  const std::string folder = old.config.NodeFileDir();
  std::vector<std::string> places;
  if (folder.empty()) {
    places.push_back(c.from + name);
  } else if (IsFullPath(folder)) {
    places.push_back(FolderText(folder) + name);
  } else {
    places.push_back(c.from + FolderText(folder) + name);
  }
  // With "C:\TAMRIN\NODES\" in the config and the old system in "old/", the second place tried is
  // the node file in "old/NODES/". A relative path with a backslash gets this second place too.
  const bool dos = folder.find('\\') != std::string::npos || (folder.size() >= 2 && folder[1] == ':');
  if (dos && !LastFolder(folder).empty()) places.push_back(c.from + LastFolder(folder) + "/" + name);
  const std::string named = folder.empty() ? "names no folder" : "names the folder \"" + folder + "\"";
  for (const std::string& place : places) {
    if (!c.names.IsPlainFile(place)) continue;
    old.node_file = place;
    old.node_notice = "the old node file is " + place + " (config.dat " + named + ")";
    return true;
  }
  if (folder.empty()) {
    old.no_nodes = "no " + name;
    old.no_nodes_in = "there is no " + c.from + name + ", and config.dat names no folder for it";
    return true;
  }
  // A board that names a node folder had nodes; they are not left behind
  // unnoticed.
  std::string tried;
  for (const std::string& place : places) tried += (tried.empty() ? "" : " nor ") + place;
  c.Refuse(c.from + kConfigName, named + " for the old node file, but there is no " + tried +
                                     "; give the folder that holds it with --nodes DIR, or leave the nodes out "
                                     "with --skip nodes");
  return false;
}

}  // namespace

// Must run before anything left in the new folder is cleaned up: a migrate may remove its staging
// or done folder, and an old system lying in there would go with it.
bool CheckNotOwnFolders(const Context& c) {
  const std::string own[] = {c.staging, c.done};
  // Returns true when it has refused, the opposite sense of the function around it.
  const auto refused = [&](const std::string& folder, const std::string& given, const char* what) {
    for (const std::string& folder_of_own : own) {
      if (!LiesIn(c.names, folder, folder_of_own)) continue;
      c.Refuse(given, std::string("is, or lies inside, ") + folder_of_own + ", a folder of migrate's own in " + c.to +
                          ", which a migrate may remove; " + what);
      return true;
    }
    return false;
  };
  if (!c.request.from.empty() && refused(c.from, c.request.from, "copy the old system to a folder of its own"))
    return false;
  if (!c.request.nodes.empty() &&
      refused(FolderText(c.request.nodes), c.request.nodes, "copy the old node file to a folder of its own"))
    return false;
  if (c.request.keep.empty()) return true;
  const std::string keep = FolderText(c.request.keep);
  if (c.names.Exists(keep)) {
    c.Refuse(c.request.keep, "already exists; --keep names a folder that does not exist yet, which the dry run makes");
    return false;
  }
  // The dry run's folder is still to be made at this point, so it is the folders above it that can
  // show it to be inside the old or the new system.
  for (const auto& [folder, whose] : {std::pair{c.from, "the old system's"}, std::pair{c.to, "the new system's"}}) {
    if (LiesIn(c.names, keep, folder)) {
      c.Refuse(c.request.keep, std::string("lies inside ") + folder + ", " + whose +
                                   " folder, which a dry run leaves as it is; give a folder elsewhere");
      return false;
    }
  }
  return refused(keep, c.request.keep, "give a folder elsewhere") ? false : true;
}

bool CheckFrom(const Context& c, bool nodes_skipped, OldSystem& old) {
  if (!c.names.IsFolder(c.from)) {
    c.Refuse(c.request.from, c.names.Exists(c.from) ? "is not a folder" : "does not exist");
    return false;
  }
  if (!c.names.IsPlainFile(c.from + kConfigName)) {
    c.Refuse(c.from + kConfigName, "is not there, so this is no folder of an old system");
    return false;
  }
  if (Status s = old.config.Load(c.env(), c.from); !s.ok()) {
    c.session.diag.FileError(s);
    return false;
  }
  // Comes after the config is loaded, which names the node folder. When nodes are skipped
  // node_file stays empty, and the checks on it below and in CheckTo pass it over.
  if (!nodes_skipped && !FindNodeFile(c, old)) return false;
  // The migrate record keeps both names whole, so that a later migrate of
  // the same board knows it.
  for (const std::string& name : {c.from, old.node_file}) {
    // The width of From limits both names, and the longest name accepted is one character shorter
    // than that width.
    constexpr std::size_t kRoom = decltype(MigrateRecordHeader::From)::kWidth;
    if (name.empty()) continue;
    if (const std::size_t length = c.names.FullName(name).size(); length >= kRoom) {
      c.Refuse(name, "has a full name of " + std::to_string(length) + " characters, more than the " +
                         std::to_string(kRoom - 1) + " that the migrate's record keeps; " +
                         (name == c.from ? "move the old system to a folder of a shorter name"
                                         : "copy it to a folder of a shorter name and give that folder with --nodes"));
      return false;
    }
  }
  // A node file alone is enough to migrate. Apart from nodes, skipped kinds are not considered
  // here, so the old file of a skipped kind still counts.
  bool any = !old.node_file.empty();
  for (const Kind* kind : Kinds()) {
    if (!OwnOldFile(*kind).empty() && c.names.IsPlainFile(c.from + OwnOldFile(*kind))) any = true;
  }
  if (!any) {
    c.Refuse(c.request.from,
             "holds config.dat but no sysmsg.dat, sysfile.dat, sched.dat, users.bbs nor old node file; there is "
             "nothing to migrate");
    return false;
  }
  return true;
}

// Takes `old` as CheckFrom left it. Nothing is made here; a new folder that does not exist passes
// if it could be made.
bool CheckTo(const Context& c, const OldSystem& old) {
  if (c.names.IsFolder(c.to)) {
    if (c.names.SameFolder(c.from, c.to)) {
      c.Refuse(c.request.to, "is the folder of the old system; the new system needs a folder of its own");
      return false;
    }
    if (!c.names.CanWriteIn(c.to)) {
      c.Refuse(c.request.to, "cannot be written (no permission to make files in it)");
      return false;
    }
    // With --nodes the old node file may lie in the new folder itself, where the migrate would
    // replace its own source.
    if (!old.node_file.empty() && c.names.SameFile(old.node_file, c.to + new_file::kNodesDat)) {
      c.Refuse(old.node_file,
               "is the old node file and also the nodes.dat of the new system; give a folder of its own");
      return false;
    }
    return true;
  }
  if (c.names.Exists(c.to)) {
    c.Refuse(c.request.to, "is not a folder");
    return false;
  }
  // Only the last folder of the path is ever made, so the one above it must exist already.
  const std::string parent = ParentFolder(c.to);
  if (!c.names.IsFolder(parent)) {
    c.Refuse(c.request.to, "does not exist, nor does the folder it would be made in");
    return false;
  }
  if (!c.names.CanWriteIn(parent)) {
    c.Refuse(c.request.to, "does not exist and cannot be made (no permission to make it in " + parent + ")");
    return false;
  }
  return true;
}

// An empty result means that no new file holds records, which is how the caller tells a free
// folder from one in use. Files with no records are left out, and the others are joined with ", ".
std::string SystemHeld(const Context& c, const std::string& folder) {
  std::string held;
  for (const std::string& file : NewFiles()) {
    const std::uint64_t records = RecordsOf(c.env(), folder + file);
    if (records == 0) continue;
    held += (held.empty() ? "" : ", ") + file + ": " + Counted(records, "record", "records");
  }
  return held;
}

bool CheckWritable(const Context& c, const std::vector<std::string>& files) {
  // An unfinished nodes run is looked for first, since its copy has to be dealt with by that
  // command before nodes.dat is replaced.
  if (const std::string copy = NodeStore(c.env(), c.to).copy_path(); c.names.Exists(copy)) {
    c.Refuse(copy, "was left by a nodes run that was stopped; run tamup nodes into " + c.to +
                       " first, which finishes or discards what that run left");
    return false;
  }
  for (const std::string& file : files) {
    // This is the overload that takes one path and returns a Status, not a call to itself. Asking
    // for every file now lets a refusal come while none has been moved in; the first that fails
    // ends the check.
    if (Status s = migrate::CheckWritable(c.env(), c.to + file); !s.ok()) {
      c.Refuse(s.path(), s.cause() + "; the migrate would replace it");
      return false;
    }
  }
  return true;
}

}  // namespace tamup::migrate
