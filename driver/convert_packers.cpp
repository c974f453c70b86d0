// packers: the used entries of the packer table of config.dat are appended
// to packer.dat in the destination folder, in table order.

#include "driver/conversions.h"
#include "library/packer_store.h"

namespace tamup {
namespace {

using namespace legacy::config_layout;
using platform::Status;

constexpr std::size_t kConfigExtent = kPackerTable + kPackerEntrySize * kPackerCount;

}  // namespace

bool ConvertPackers(Session& session, const std::string& from, const std::string& to) {
  Turns turns(session);
  PackerStore store(to);
  if (!turns.Take(store.path(), to)) return false;
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return false;
  for (std::size_t i = 0; i < kPackerCount; ++i) {
    const legacy::PackerEntry entry = config.Packer(i);
    if (entry.key == 0) continue;  // an unused entry
    // Every legacy text has less room than its new field, so none is cut.
    store.Clear();
    store.Key = std::string(1, static_cast<char>(entry.key));
    store.Name = entry.name;
    store.Id = entry.id;
    store.PackCommand = entry.pack_command;
    store.UnpackCommand = entry.unpack_command;
    store.IdOffset = entry.id_offset;
    if (Status s = store.Add(); !s.ok()) {
      session.diag.FileError(s);
      return false;
    }
  }
  if (Status s = store.Close(); !s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  return true;
}

}  // namespace tamup
