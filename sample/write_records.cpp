/*
 * Writes record images back to back in binary, replacing what the file held; a file that cannot be
 * opened gives false.
 */
#include <fstream>

#include "sample/sample.h"

namespace tamup::sample {

bool WriteRecords(const std::string& path, const std::vector<RecordImage>& records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const RecordImage& record : records) {
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace tamup::sample
