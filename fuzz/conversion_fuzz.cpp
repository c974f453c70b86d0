// One conversion run on a damaged legacy file. The input becomes the kind's
// legacy file (for limits and packers: config.dat itself) in a scratch
// folder, beside a fixed config.dat, and the conversion runs in-process. It
// must end with a status, never a crash or a hang, and every file it writes
// must be a whole number of records.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "driver/program.h"
#include "fuzz/scratch.h"
#include "legacy/config.h"

#ifndef FUZZ_KIND
#error "FUZZ_KIND names the conversion"
#endif

namespace {

namespace fs = std::filesystem;

struct Kind {
  const char* input;                           // the legacy file the fuzz input becomes
  std::map<std::string, std::size_t> outputs;  // written file, record size
};

const std::map<std::string, Kind> kKinds = {
    {"msg", {"sysmsg.dat", {{"new/msg.dat", 755}, {"new/msg.idx", 32}}}},
    {"file", {"sysfile.dat", {{"new/file.dat", 738}, {"new/file.idx", 32}}}},
    {"sched", {"sched.dat", {{"new/events.dat", 416}}}},
    {"users", {"users.bbs", {{"new/users.dat", 748}, {"new/users.idx", 14}}}},
    {"limits", {"config.dat", {{"limits.dat", 132}}}},
    {"nodes", {"nodes.dat", {{"new/nodes.dat", 719}}}},
    {"echolink", {"sysmsg.dat", {{"new/echolink.dat", 51}}}},
    {"filelink", {"sysfile.dat", {{"new/fecholnk.dat", 51}}}},
    {"packers", {"config.dat", {{"new/packer.dat", 342}}}},
};

void Write(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A config.dat with a few addresses and packers, and the legacy node file
// in the folder the conversions read from.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Kind& kind = kKinds.at(FUZZ_KIND);
  static const std::string config = FixedConfig();
  const fs::path folder = tamup::fuzz::Scratch("tamup-fuzz");
  fs::remove_all(folder / "old");
  fs::remove_all(folder / "new");
  for (const auto& [name, record_size] : kind.outputs) fs::remove(folder / name);
  fs::create_directories(folder / "old");
  fs::create_directories(folder / "new");
  fs::current_path(folder);
  Write("old/config.dat", config.data(), config.size());
  Write(fs::path("old") / kind.input, data, size);

  std::ostringstream out, err;
  const int status = tamup::RunProgram({FUZZ_KIND, "old/", "new/"}, tamup::Edition::Release241, out, err,
                                       tamup::platform::Env::Default());
  if (status != tamup::kExitConverted && status != tamup::kExitFailed && status != tamup::kExitUsage) std::abort();
  for (const auto& [name, record_size] : kind.outputs) {
    std::error_code ec;
    const auto length = fs::file_size(name, ec);
    if (!ec && length % record_size != 0) std::abort();  // a partial record was written
  }
  return 0;
}
