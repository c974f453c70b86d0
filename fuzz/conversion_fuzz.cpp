// Every conversion run on a damaged old file. The first byte of the input
// picks the kind from the kind table; the rest becomes the first old file
// the kind reads (for limits and packers: config.dat itself) in a scratch
// folder, beside a fixed config.dat, and the conversion runs in-process. It
// must end with a status, never a crash or a hang, and every file it writes
// must be a whole number of records.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/kind_table.h"
#include "driver/program.h"
#include "fuzz/scratch.h"
#include "legacy/config.h"
#include "library/file_kinds.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A config.dat with a few addresses and packers, and the old node file in
// the folder the conversions read from.
std::string FixedConfig() {
  tamup::legacy::ConfigBlock block;
  block.MsgBasePath = "c:\\bbs\\base\\";
  block.NodeFileDir = "old/";
  block.AddressTable[0] = {2, 331, 0, 0};
  block.Packers[0].Key = 'Z';
  block.Packers[3].Key = 'A';
  const tamup::RecordImage config = tamup::ImageOf<tamup::legacy::kConfigFields>(block);
  return std::string(reinterpret_cast<const char*>(config.data()), config.size());
}

// Where a run started in the scratch folder, reading old/ and writing new/,
// puts `file`.
fs::path PathOf(const tamup::WrittenFile& file) {
  return file.place == tamup::Place::To ? fs::path("new") / file.name : fs::path(file.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string config = FixedConfig();
  if (size == 0) return 0;
  const auto table = tamup::KindTable();
  const tamup::KindRow& row = table[data[0] % table.size()];
  const fs::path folder = tamup::fuzz::Scratch("tamup-fuzz");
  fs::remove_all(folder / "old");
  fs::remove_all(folder / "new");
  for (const tamup::WrittenFile& file : row.writes) fs::remove(folder / PathOf(file));
  fs::create_directories(folder / "old");
  fs::create_directories(folder / "new");
  fs::current_path(folder);
  Write("old/config.dat", config.data(), config.size());
  Write(fs::path("old") / row.own_file().name, data + 1, size - 1);

  std::ostringstream out, err;
  const int status = tamup::RunProgram({std::string(row.keyword()), "old/", "new/"}, tamup::Edition::Release241, out,
                                       err, tamup::platform::Env::Default());
  if (status != tamup::kExitConverted && status != tamup::kExitFailed && status != tamup::kExitUsage) std::abort();
  for (const tamup::WrittenFile& file : row.writes) {
    const tamup::FileKind& kind = tamup::NewKind(file.name);
    std::error_code ec;
    const auto length = fs::file_size(PathOf(file), ec);
    if (ec || length == 0) continue;
    // A partial record was written.
    if (length < kind.header_size || (length - kind.header_size) % kind.record_size != 0) std::abort();
  }
  return 0;
}
