#include "driver/migrate_kinds.h"

#include <array>

#include "driver/conversions.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/event_store.h"
#include "library/file_kinds.h"
#include "platform/file.h"

namespace tamup::migrate {

namespace {

using namespace new_file;

constexpr std::array<const char* const, 2> kMsgFiles = {kMsgDat, kMsgIdx};
constexpr std::array<const char* const, 1> kEchoLinkFiles = {kEchoLinkDat};
constexpr std::array<const char* const, 2> kFileFiles = {kFileDat, kFileIdx};
constexpr std::array<const char* const, 1> kFileLinkFiles = {kFileEchoLinkDat};
constexpr std::array<const char* const, 1> kEventFiles = {kEventsDat};
// users.dat before stats.dat, as in a users run.
constexpr std::array<const char* const, 3> kUserFiles = {kUsersDat, kUsersIdx, kStatsDat};
constexpr std::array<const char* const, 1> kLimitsFiles = {kLimitsDat};
constexpr std::array<const char* const, 1> kNodeFiles = {kNodesDat};
constexpr std::array<const char* const, 1> kPackerFiles = {kPackerDat};

constexpr const char* kAdded = "added to {}";
constexpr const char* kLinksReplaced = "each tag's links replaced in {}";
constexpr const char* kReplaced = "{} replaced";

const std::array kKinds = {
    Kind{"msg", "sysmsg", legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize, kMsgFiles,
         "there are no message areas", kAdded},
    Kind{"echolink", nullptr, legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize, kEchoLinkFiles,
         "there are no echo links of message areas", kLinksReplaced},
    Kind{"file", "sysfile", legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize, kFileFiles,
         "there are no file areas", kAdded},
    Kind{"filelink", nullptr, legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize, kFileLinkFiles,
         "there are no echo links of file areas", kLinksReplaced},
    Kind{"sched", "events", legacy::LegacyEvent::kFileName, legacy::LegacyEvent::kSize, kEventFiles, nullptr,
         kReplaced},
    Kind{"users", nullptr, legacy::LegacyUser::kFileName, legacy::LegacyUser::kSize, kUserFiles,
         "there are no users, and stats.dat is not written", kAdded,
         "the statistics line of stats.dat replaced by that of these users"},
    Kind{"limits", nullptr, nullptr, 0, kLimitsFiles, nullptr, kReplaced},
    Kind{"nodes", nullptr, legacy::LegacyNode::kFileName, legacy::LegacyNode::kSize, kNodeFiles, "there are no nodes",
         kAdded},
    Kind{"packers", nullptr, nullptr, 0, kPackerFiles, nullptr, kAdded},
};

}  // namespace

std::span<const Kind> Kinds() { return kKinds; }

const Kind* KindNamed(std::string_view name) {
  const std::string wanted = LowerCase(name);
  for (const Kind& kind : kKinds) {
    if (wanted == kind.keyword || (kind.alias != nullptr && wanted == kind.alias)) return &kind;
  }
  return nullptr;
}

std::vector<std::string> NewFiles() {
  std::vector<std::string> files;
  for (const Kind& kind : kKinds) files.insert(files.end(), kind.new_files.begin(), kind.new_files.end());
  return files;
}

const Kind& KindWriting(std::string_view name) {
  for (const Kind& kind : kKinds) {
    for (const char* file : kind.new_files) {
      if (name == file) return kind;
    }
  }
  return kKinds.front();
}

bool ConvertKind(Session& session, const Kind& kind, const KindInput& input, std::string& also) {
  const std::string& from = input.from;
  const std::string& to = input.to;
  const std::string_view which = kind.keyword;
  Conversion done;
  if (which == "msg") {
    done = ConvertMessageAreas(session, from, to, input.short_names);
  } else if (which == "echolink") {
    done = ConvertEchoLinks(session, from, to);
  } else if (which == "file") {
    done = ConvertFileAreas(session, from, to, input.short_names);
  } else if (which == "filelink") {
    done = ConvertFileLinks(session, from, to);
  } else if (which == "sched") {
    // A system without events gets an empty events.dat, as the release
    // writes one.
    platform::File old;
    if (!old.Open(session.env, from + kind.old_name, platform::kReadOnly).not_found()) {
      done = ConvertSchedule(session, from, to);
    } else {
      EventStore store(session.env, to + kEventsDat);
      const platform::Status saved = store.Save();
      ReportFileWarnings(session, store.TakeWarnings());
      if (!saved.ok()) session.diag.FileError(saved);
      if (saved.ok()) done = Converted{};
    }
  } else if (which == "users") {
    done = ConvertUsers(session, from, to, to);
  } else if (which == "limits") {
    done = ConvertLimits(session, from, to);
  } else if (which == "nodes") {
    done = ConvertNodeFile(session, from, input.node_file, to);
  } else {
    done = ConvertPackers(session, from, to);
  }
  if (done) also = done->also;
  return done.has_value();
}

namespace {

std::uint64_t LengthOf(platform::Env& env, const std::string& path) {
  platform::File file;
  std::uint64_t length = 0;
  if (!file.Open(env, path, platform::kReadOnly).ok() || !file.Length(length).ok()) return 0;
  return length;
}

}  // namespace

std::uint64_t RecordsRead(platform::Env& env, const Kind& kind, const std::string& old_file,
                          const legacy::LegacyConfig& config) {
  if (kind.old_name != nullptr) return LengthOf(env, old_file) / kind.old_size;
  if (std::string_view(kind.keyword) == "limits") return legacy::ConfigBlock::kLevelCount;
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < legacy::ConfigBlock::kPackerCount; ++i) used += config.Packer(i).Key != 0;
  return used;
}

std::uint64_t RecordsOf(platform::Env& env, const std::string& path) {
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  const FileKind& kind = NewKind(name);
  const std::uint64_t length = LengthOf(env, path);
  return length <= kind.header_size ? 0 : (length - kind.header_size) / kind.record_size;
}

}  // namespace tamup::migrate
