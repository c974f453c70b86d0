/*
 * Makes, recognises and empties a folder that belongs to the migrate, taking a marker file inside
 * it as the proof of whose it is. Make writes the marker before anything else, Look judges the
 * folder afresh from disk, and Remove acts on what Look finds. The list of names Make writes is
 * the one Remove later deletes by, so a later run can clear the folder without knowing what the
 * earlier one put there.
 */
#include "driver/migrate_staging.h"

#include <algorithm>

#include "driver/migrate_context.h"
#include "driver/migrate_files.h"
#include "driver/migrate_kinds.h"
#include "library/file_kinds.h"
#include "library/link_journal.h"
#include "library/migrate_record.h"
#include "library/node_store.h"
#include "platform/file.h"

namespace tamup::migrate {

using platform::Status;

namespace {

// ReadMarker compares this line whole. With other wording here, folders already made would read as
// NotOurs, and Remove would refuse them.
constexpr const char* kMarkerTitle =
    "tamup migrate: this folder is tamup's own; only the names below are removed with it";
constexpr const char* kProcess = "process ";
constexpr std::uint64_t kLongestMarker = std::uint64_t{64} * 1024;

// A closing star matches by beginning: "tamup-12-*" covers "tamup-12-a". A star elsewhere in a
// name is an ordinary character.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& listed) {
    if (!listed.empty() && listed.back() == '*') return name.starts_with(listed.substr(0, listed.size() - 1));
    return listed == name;
  });
}

}  // namespace

std::vector<std::string> OwnNames(platform::Env& env, std::uint32_t process) {
  using namespace migrate_file;
  std::vector<std::string> names;
  // Each new file gives six names: itself, its .tmp and its .lck, and the same three again under
  // the kept prefix.
  for (const std::string& file : NewFiles()) {
    for (const std::string& name : {file, kKeptPrefix + file}) {
      names.insert(names.end(), {name, name + ".tmp", name + ".lck"});
    }
  }
  // The journals the stores of nodes and links keep beside their files.
  for (const std::string& name :
       {std::string(kRecord), std::string(kPrevious), std::string(kUndoing), std::string(kLog),
        LastName(NodeStore(env, "").copy_path()), LinksJournalPath(new_file::kEchoLinkDat),
        LinksJournalPath(new_file::kFileEchoLinkDat)}) {
    names.insert(names.end(), {name, name + ".tmp"});
  }
  // The dash after the number keeps processes apart: "tamup-12-*" does not cover "tamup-123-a".
  names.push_back("tamup-" + std::to_string(process) + "-*");
  return names;
}

// Other files may go into the folder only after this returns Ok: Look takes a folder with files
// but no whole marker for somebody else's.
Status OwnFolder::Make(const std::vector<std::string>& names) {
  if (Status s = platform::MakeFolder(env_, folder_); !s.ok()) {
    if (s.code() != platform::Code::Exists) return s;
    return Status::Failed(folder_,
                          "is already there; the migrate makes a folder of its own only where nothing stands, "
                          "so move that away",
                          platform::Code::Exists);
  }
  // Made, it is the program's; anyone who could replace it by a link in
  // the meantime gets nothing written through that.
  if (Look() != Found::Empty) return Status::Failed(folder_, "was replaced by something else as it was made");
  // The title, then "process 4242", then one name a line, each closed by a line end. ReadMarker
  // splits at line ends, so a name must not contain one.
  std::string text = std::string(kMarkerTitle) + "\n" + kProcess + std::to_string(names_.ProcessId()) + "\n";
  for (const std::string& name : names) text += name + "\n";
  if (Status s = WriteNewText(env_, folder_ + migrate_file::kMarker, {text}); !s.ok()) return s;
  maker_ = names_.ProcessId();
  return names_.SyncFolder(folder_);
}

// Fails on a marker that is unreadable, empty or cut short, and then leaves both `names` and
// maker_ as they were.
bool OwnFolder::ReadMarker(std::vector<std::string>& names) const {
  std::string text;
  if (!ReadText(env_, folder_ + migrate_file::kMarker, text, kLongestMarker).ok() || text.empty()) return false;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // A marker is written whole and ends in a line end.
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() < 2 || lines[0] != kMarkerTitle || !lines[1].starts_with(kProcess)) return false;
  // Text without digits after the word gives 0, which maker() hands on as unknown.
  maker_ = static_cast<std::uint32_t>(std::strtoul(lines[1].c_str() + std::string_view(kProcess).size(), nullptr, 10));
  names.assign(lines.begin() + 2, lines.end());
  return true;
}

Found OwnFolder::Look() const {
  const NameInfo info = names_.Stat(bare());
  // Asked before the type, so that a link to a folder counts as a link and its target is never
  // searched for a marker.
  if (info.link) return Found::Link;
  if (info.type == NameType::Missing) return Found::Missing;
  if (info.type != NameType::Folder) return Found::NotAFolder;
  std::vector<std::string> names;
  if (ReadMarker(names)) return Found::Ours;
  // The marker is on disk before anything else is written into the folder:
  // one cut short by a stop is all the folder holds.
  if (!names_.List(folder_, names).ok()) return Found::NotOurs;
  // A marker alone that ReadMarker refused still counts as Empty; beside any other entry it makes
  // the folder NotOurs.
  return names.empty() || (names.size() == 1 && names[0] == migrate_file::kMarker) ? Found::Empty : Found::NotOurs;
}

Status OwnFolder::Remove() {
  switch (Look()) {
    case Found::Missing:
      return Status::Ok();
    case Found::Empty:
      // Empty may still mean a marker cut short, so that is cleared before the folder goes.
      if (Status s = GiveUp(); !s.ok()) return s;
      return platform::RemoveFolder(env_, bare());
    case Found::Link:
      return Status::Failed(folder_, "is a link; refused, as a folder of tamup's own is never emptied through a link");
    case Found::NotAFolder:
      return Status::Failed(folder_, "is not a folder");
    case Found::NotOurs:
      return Status::Failed(folder_, "holds no " + std::string(migrate_file::kMarker) +
                                         ", so tamup did not make it; it was left as it is");
    case Found::Ours:
      break;
  }
  // A sealed staging stops speaking for a move-in before anything it
  // speaks for goes.
  if (Status s = platform::DeleteFile(env_, folder_ + migrate_file::kRecord); !s.ok() && !s.not_found()) return s;
  // Puts the loss of the record on disk ahead of the other deletions.
  if (Status s = names_.SyncFolder(folder_); !s.ok()) return s;
  std::vector<std::string> own;
  // Should the marker not be readable this time, `own` stays empty, every other entry counts as
  // foreign and none is deleted.
  ReadMarker(own);
  std::vector<std::string> entries;
  if (Status s = names_.List(folder_, entries); !s.ok()) return s;
  std::sort(entries.begin(), entries.end());
  std::string foreign;
  for (const std::string& entry : entries) {
    if (entry == migrate_file::kMarker) continue;
    if (!Listed(own, entry)) {
      // A foreign entry does not end the loop: listed files beside it still go. The marker stays,
      // so a later Remove finds the folder Ours again.
      foreign += (foreign.empty() ? "" : ", ") + entry;
      continue;
    }
    if (Status s = platform::DeleteFile(env_, folder_ + entry); !s.ok() && !s.not_found()) return s;
  }
  if (!foreign.empty()) {
    return Status::Failed(folder_, "holds " + foreign + ", which tamup did not make; they were left there");
  }
  // The marker goes once nothing it speaks for is left.
  if (Status s = names_.SyncFolder(folder_); !s.ok()) return s;
  // A stop right after this leaves an empty folder, which the next Remove takes away by its Empty
  // case.
  if (Status s = GiveUp(); !s.ok()) return s;
  return platform::RemoveFolder(env_, bare());
}

Status OwnFolder::GiveUp() {
  const Status s = platform::DeleteFile(env_, folder_ + migrate_file::kMarker);
  return s.not_found() ? Status::Ok() : s;
}

}  // namespace tamup::migrate
