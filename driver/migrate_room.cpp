#include "driver/migrate_room.h"

#include "driver/migrate_checks.h"
#include "driver/migrate_stage.h"
#include "library/file_kinds.h"

namespace tamup::migrate {

using platform::Code;
using platform::Status;

namespace {

// Links of an area, where the old file gives no count of them.
constexpr std::uint64_t kLinksPerArea = 4;

std::uint64_t SizeOf(const Context& c, const std::string& path) {
  const NameInfo info = c.names.Stat(path);
  return info.type == NameType::File ? info.size : 0;
}

}  // namespace

int RoomWatch::Noted(int code) {
  if (Status::CodeOf(code) == Code::NoSpace) ran_out_ = true;
  return code;
}

int RoomWatch::Open(const std::string& name, platform::OpenMode mode, int& handle) {
  return Noted(EnvWrapper::Open(name, mode, handle));
}

int RoomWatch::Write(int handle, std::span<const std::uint8_t> bytes) {
  return Noted(EnvWrapper::Write(handle, bytes));
}

int RoomWatch::Truncate(int handle, std::uint64_t length) { return Noted(EnvWrapper::Truncate(handle, length)); }

int RoomWatch::Rename(const std::string& from, const std::string& to) { return Noted(EnvWrapper::Rename(from, to)); }

std::uint64_t RoomNeeded(const Context& c, const OldSystem& old, const Plan& plan) {
  std::uint64_t bytes = 0;
  for (const Kind* kind : Kinds()) {
    if (!WhyLeftOut(c, old, plan.skipped, *kind).empty()) continue;
    const std::string own = OwnOldFile(*kind);
    const std::string old_file = kind->keyword() == "nodes" ? old.node_file : c.from + own;
    std::uint64_t records = RecordsRead(c.env(), *kind, old_file, old.config);
    if (kind->writes.front().existing == Existing::TagLinksReplaced) records *= kLinksPerArea;
    for (const WrittenFile& file : kind->writes) {
      const FileKind& written = NewKind(file.name);
      bytes += written.header_size + records * written.record_size;
      // The copy the staging starts from, and the copy kept of the file
      // it replaces.
      if (plan.start.count(file.name) != 0) bytes += SizeOf(c, plan.start.at(file.name));
      bytes += SizeOf(c, c.to + file.name);
    }
  }
  return bytes;
}

std::string RoomText(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1024} * 1024;
  return "about " + Count((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

}  // namespace tamup::migrate
