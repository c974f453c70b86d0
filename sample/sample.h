#pragma once

// The sample data set: a small 2.41 installation written from code. Each
// legacy file has its own writer.

#include <string>
#include <vector>

#include "record/codec.h"

namespace tamup::sample {

// Writes `records` one after the other to `path`; false when it cannot.
bool WriteRecords(const std::string& path, const std::vector<RecordImage>& records);

bool WriteConfig(const std::string& folder);
bool WriteMsgAreas(const std::string& folder);
bool WriteFileAreas(const std::string& folder);
bool WriteSchedule(const std::string& folder);
bool WriteUsers(const std::string& folder);
// nodes.dat of the old release; its folder is the source folder itself.
bool WriteLegacyNodes(const std::string& folder);

}  // namespace tamup::sample
