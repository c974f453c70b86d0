#include "driver/migrate_names.h"

namespace tamup::migrate {

using platform::Status;

namespace {

// A name without its closing separators, as the questions below take it.
std::string Bare(const std::string& name) {
  const std::size_t end = name.find_last_not_of("\\/");
  return end == std::string::npos ? name : name.substr(0, end + 1);
}

}  // namespace

NameInfo Names::Stat(const std::string& name) const {
  NameInfo info;
  const std::string bare = Bare(name);
  info.link = platform::LinkTarget(bare) != platform::ResolveName(bare);
  if (!platform::FileExists(bare)) return info;
  if (platform::IsFolder(bare)) {
    info.type = NameType::Folder;
    return info;
  }
  if (!platform::PlainFileExists(bare)) {
    info.type = NameType::Other;
    return info;
  }
  info.type = NameType::File;
  platform::File file;
  if (file.Open(env_, bare, platform::kReadOnly).ok()) (void)file.Length(info.size);
  return info;
}

bool Names::SameFolder(const std::string& a, const std::string& b) const { return platform::SameFolder(a, b); }

bool Names::SameFile(const std::string& a, const std::string& b) const { return platform::SameFile(a, b); }

std::string Names::FullName(const std::string& name) const { return platform::FullName(name); }

Status Names::List(const std::string& folder, std::vector<std::string>& names) const {
  return platform::ListFolder(folder, names);
}

bool Names::CanWriteIn(const std::string& folder) const { return platform::CanWriteIn(folder); }

std::string Names::LinkTarget(const std::string& name) const { return platform::LinkTarget(name); }

std::uint32_t Names::ProcessId() const { return platform::ProcessId(); }

bool Names::ProcessLives(std::uint32_t) const { return true; }

Status Names::SyncFolder(const std::string&) const { return Status::Ok(); }

}  // namespace tamup::migrate
