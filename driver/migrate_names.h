#pragma once

// The questions migrate asks about names and folders, in one place, each
// answered through the session's Env where it has the call.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"

namespace tamup::migrate {

enum class NameType { Missing, File, Folder, Other };

struct NameInfo {
  NameType type = NameType::Missing;
  bool link = false;  // a link stands at the name itself
  std::uint64_t size = 0;
  std::uint32_t modified = 0;  // seconds since 1970; 0 where not known
};

class Names {
 public:
  explicit Names(platform::Env& env) : env_(env) {}

  NameInfo Stat(const std::string& name) const;
  bool IsFolder(const std::string& name) const { return Stat(name).type == NameType::Folder; }
  bool IsPlainFile(const std::string& name) const { return Stat(name).type == NameType::File; }
  bool Exists(const std::string& name) const { return Stat(name).type != NameType::Missing; }
  // Both name one existing folder, however spelled or reached.
  bool SameFolder(const std::string& a, const std::string& b) const;
  bool SameFile(const std::string& a, const std::string& b) const;
  std::string FullName(const std::string& name) const;
  platform::Status List(const std::string& folder, std::vector<std::string>& names) const;
  bool CanWriteIn(const std::string& folder) const;
  // Where the links at `name` lead; `name` when none stands there.
  std::string LinkTarget(const std::string& name) const;
  std::uint32_t ProcessId() const;
  // Whether the process `id` still runs; true where that cannot be told.
  bool ProcessLives(std::uint32_t id) const;
  // Makes the entries of `folder` (files made, renamed or deleted in it)
  // durable.
  platform::Status SyncFolder(const std::string& folder) const;

 private:
  platform::Env& env_;
};

}  // namespace tamup::migrate
