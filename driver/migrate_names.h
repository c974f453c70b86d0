#pragma once

// The questions migrate asks about names and folders, each through the
// session's Env.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"

namespace tamup::migrate {

using platform::NameInfo;
using platform::NameType;

class Names {
 public:
  explicit Names(platform::Env& env) : env_(env) {}

  // What stands at `name` (without its closing separator). A name that
  // cannot be looked at reads as something other than a file or folder,
  // never as missing, and the failure is kept: a run asks failure() before
  // each step that rests on what it saw, and stops when one failed.
  NameInfo Stat(const std::string& name) const;
  const platform::Status& failure() const { return failure_; }
  bool IsFolder(const std::string& name) const { return Stat(name).type == NameType::Folder; }
  bool IsPlainFile(const std::string& name) const { return Stat(name).type == NameType::File; }
  bool Exists(const std::string& name) const { return Stat(name).type != NameType::Missing; }
  // Both name one existing folder, however spelled or reached.
  bool SameFolder(const std::string& a, const std::string& b) const { return platform::SameFolder(env_, a, b); }
  bool SameFile(const std::string& a, const std::string& b) const { return platform::SameFile(env_, a, b); }
  std::string FullName(const std::string& name) const { return platform::FullName(env_, name); }
  platform::Status List(const std::string& folder, std::vector<std::string>& names) const {
    return platform::ListFolder(env_, folder, names);
  }
  bool CanWriteIn(const std::string& folder) const { return platform::CanWriteIn(env_, folder); }
  std::uint32_t ProcessId() const { return env_.ProcessId(); }
  bool ProcessLives(std::uint32_t id) const { return env_.ProcessLives(id); }
  // Makes the entries of `folder` (files made, renamed or deleted in it)
  // durable.
  platform::Status SyncFolder(const std::string& folder) const { return platform::SyncFolder(env_, folder); }

 private:
  platform::Env& env_;
  mutable platform::Status failure_;
};

}  // namespace tamup::migrate
