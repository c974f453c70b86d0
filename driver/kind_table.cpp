#include "driver/kind_table.h"

#include <algorithm>
#include <set>

#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/command_line.h"
#include "library/file_kinds.h"
#include "sample/sample.h"

namespace tamup {

namespace {

using namespace new_file;

constexpr OldFile kConfig{legacy::ConfigBlock::kFileName, legacy::ConfigBlock::kSize};
constexpr OldFile kSysMsg{legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize};
constexpr OldFile kSysFile{legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize};
constexpr OldFile kSched{legacy::LegacyEvent::kFileName, legacy::LegacyEvent::kSize};
constexpr OldFile kUsersBbs{legacy::LegacyUser::kFileName, legacy::LegacyUser::kSize};
constexpr OldFile kOldNodes{legacy::LegacyNode::kFileName, legacy::LegacyNode::kSize};

// A file of `to` appended to in step with the other of its pair, or alone.
constexpr WrittenFile Appended(const char* name) {
  return {name, Place::To, Existing::AppendedTo, Durability::AppendedInStep};
}

Conversion Nodes(Session& session, const KindRun& run) {
  if (run.node_file.empty()) return ConvertNodes(session, run.from, run.to);
  return ConvertNodeFile(session, run.from, run.node_file, run.to);
}

std::vector<KindRow> MakeTable() {
  return {
      {
          .keywords = {"msg", "sysmsg"},
          .what = "message areas",
          .reads = {kSysMsg, kConfig},
          .writes = {Appended(kMsgDat), Appended(kMsgIdx)},
          .convert = [](Session& s, const KindRun& r) { return ConvertMessageAreas(s, r.from, r.to, r.short_names); },
          .to_is_prefix = true,
          .migrate_order = 1,
          .skipped_because = "there are no message areas",
          .write_sample = sample::WriteMsgAreas,
      },
      {
          .keywords = {"file", "sysfile"},
          .what = "file areas",
          .reads = {kSysFile},
          .writes = {Appended(kFileDat), Appended(kFileIdx)},
          .convert = [](Session& s, const KindRun& r) { return ConvertFileAreas(s, r.from, r.to, r.short_names); },
          .to_is_prefix = true,
          .migrate_order = 3,
          .skipped_because = "there are no file areas",
          .write_sample = sample::WriteFileAreas,
      },
      {
          .keywords = {"sched", "events"},
          .what = "the event schedule",
          .reads = {kSched},
          .writes = {{kEventsDat, Place::To, Existing::ReplacedWhole, Durability::ReplacedWhole}},
          .convert = [](Session& s, const KindRun& r) { return ConvertSchedule(s, r.from, r.to); },
          .to_is_prefix = true,
          .migrate_order = 5,
          .skipped_because = nullptr,
          .write_sample = sample::WriteSchedule,
      },
      {
          .keywords = {"users"},
          .what = "users",
          .reads = {kUsersBbs},
          .writes = {Appended(kUsersDat),
                     Appended(kUsersIdx),
                     {kStatsDat, Place::CurrentFolder, Existing::ReplacedWhole, Durability::ReplacedWhole}},
          .convert = [](Session& s, const KindRun& r) { return ConvertUsers(s, r.from, r.to, r.here); },
          .to_is_prefix = true,
          .migrate_order = 6,
          .skipped_because = "there are no users, and stats.dat is not written",
          .write_sample = sample::WriteUsers,
      },
      {
          .keywords = {"limits"},
          .what = "per-level limits",
          .reads = {kConfig},
          .writes = {{kLimitsDat, Place::CurrentFolder, Existing::ReplacedWhole, Durability::ReplacedWhole}},
          .convert = [](Session& s, const KindRun& r) { return ConvertLimits(s, r.from, r.here); },
          .to_is_prefix = false,
          .migrate_order = 7,
          .skipped_because = nullptr,
          .write_sample = sample::WriteConfig,
      },
      {
          .keywords = {"nodes"},
          .what = "node definitions",
          .reads = {kOldNodes, kConfig},
          .writes = {{kNodesDat, Place::To, Existing::InsertedInOrder, Durability::ChangedThroughJournal}},
          .convert = Nodes,
          .to_is_prefix = false,
          .migrate_order = 8,
          .skipped_because = "there are no nodes",
          .write_sample = sample::WriteLegacyNodes,
      },
      {
          .keywords = {"echolink"},
          .what = "links of echomail areas",
          .reads = {kSysMsg},
          .writes = {{kEchoLinkDat, Place::To, Existing::TagLinksReplaced, Durability::ChangedThroughJournal}},
          .convert = [](Session& s, const KindRun& r) { return ConvertEchoLinks(s, r.from, r.to); },
          .to_is_prefix = false,
          .migrate_order = 2,
          .skipped_because = "there are no echo links of message areas",
          .write_sample = sample::WriteMsgAreas,
      },
      {
          .keywords = {"packers"},
          .what = "packer definitions",
          .reads = {kConfig},
          .writes = {{kPackerDat, Place::To, Existing::AppendedTo, Durability::ReplacedWhole}},
          .convert = [](Session& s, const KindRun& r) { return ConvertPackers(s, r.from, r.to); },
          .to_is_prefix = false,
          .migrate_order = 9,
          .skipped_because = nullptr,
          .write_sample = sample::WriteConfig,
      },
      {
          .keywords = {"filelink"},
          .what = "links of file echoes",
          .reads = {kSysFile},
          .writes = {{kFileEchoLinkDat, Place::To, Existing::TagLinksReplaced, Durability::ChangedThroughJournal}},
          .convert = [](Session& s, const KindRun& r) { return ConvertFileLinks(s, r.from, r.to); },
          .to_is_prefix = false,
          .migrate_order = 4,
          .skipped_because = "there are no echo links of file areas",
          .write_sample = sample::WriteFileAreas,
      },
  };
}

// The part of a file name before its extension: "sched" of "sched.dat".
std::string_view Stem(std::string_view name) { return name.substr(0, name.find('.')); }

}  // namespace

bool KindRow::writes_only_here() const {
  return std::all_of(writes.begin(), writes.end(),
                     [](const WrittenFile& f) { return f.place == Place::CurrentFolder; });
}

std::span<const KindRow> KindTable() {
  static const std::vector<KindRow> table = MakeTable();
  return table;
}

std::vector<const KindRow*> KindsInMigrateOrder() {
  std::vector<const KindRow*> rows;
  for (const KindRow& row : KindTable()) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(),
            [](const KindRow* a, const KindRow* b) { return a->migrate_order < b->migrate_order; });
  return rows;
}

const KindRow* KindNamed(std::string_view word, std::string_view* keyword) {
  const std::string wanted = LowerCase(word);
  for (const KindRow& row : KindTable()) {
    for (std::string_view each : row.keywords) {
      if (each != wanted) continue;
      if (keyword != nullptr) *keyword = each;
      return &row;
    }
  }
  return nullptr;
}

std::string_view NearestKeyword(std::string_view word, std::span<const std::string_view> more) {
  std::vector<NearWord> near;
  for (std::string_view each : more) near.push_back({std::string(each), each});
  // A file is a hint only when one kind alone reads or writes it.
  std::multiset<std::string_view> files;
  for (const KindRow& row : KindTable()) {
    for (const OldFile& old : row.reads) files.insert(old.name);
    for (const WrittenFile& written : row.writes) files.insert(written.name);
  }
  for (const KindRow& row : KindTable()) {
    for (std::string_view each : row.keywords) near.push_back({std::string(each), each});
    const auto by_file = [&](std::string_view name) {
      if (files.count(name) == 1) near.push_back({std::string(name), row.keyword()});
    };
    for (const OldFile& old : row.reads) by_file(old.name);
    for (const WrittenFile& written : row.writes) by_file(written.name);
  }
  if (const std::string_view found = NearestWord(word, near); !found.empty()) return found;
  // "sysmsg.dat", which two kinds read, is still the alias sysmsg.
  const std::string_view stem = Stem(word);
  return stem.size() < word.size() ? NearestWord(stem, near) : std::string_view();
}

bool WriteSampleSystem(const std::string& folder) {
  std::set<bool (*)(const std::string&)> written;
  for (const KindRow& row : KindTable()) {
    if (!written.insert(row.write_sample).second) continue;
    if (!row.write_sample(folder)) return false;
  }
  return true;
}

}  // namespace tamup
