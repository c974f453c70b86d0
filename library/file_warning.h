#pragma once

#include <string>
#include <vector>

namespace tamup {

// Something a store found and put right in one of its files, for the sysop
// to be told: the file and what was done.
struct FileWarning {
  std::string file;
  std::string text;
};

// Where a store tells what it found and put right, as it does it: the
// conversion hands each store the sink its run reports through, so that no
// warning waits in a store to be asked for.
class WarningSink {
 public:
  virtual void Warn(const FileWarning& warning) = 0;

 protected:
  ~WarningSink() = default;
};

// A sink that keeps what it is told, in order, for whoever reads it after.
class KeptWarnings final : public WarningSink {
 public:
  void Warn(const FileWarning& warning) override { list.push_back(warning); }

  std::vector<FileWarning> list;
};

}  // namespace tamup
