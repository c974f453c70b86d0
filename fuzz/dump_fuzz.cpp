// tamdump on damaged files. The input becomes every file of a folder of the
// new release at once, so that each data file meets an index, and each
// index a data file, of the same bytes. Showing each file in every form and
// checking the folder must end with a status, never a crash or a hang, and
// must never change a byte of what was read.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dump/kinds.h"
#include "dump/program.h"
#include "fuzz/scratch.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = tamup::dump::RunDump(args, out, err, tamup::platform::Env::Default());
  if (status != 0 && status != 2) std::abort();
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = tamup::fuzz::Scratch("tamdump-fuzz");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const tamup::FileKind& kind : tamup::NewKinds()) {
    std::ofstream out(folder / kind.name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  Run({"--check", folder.string() + "/"});
  for (const tamup::FileKind& kind : tamup::NewKinds()) {
    const std::string path = (folder / kind.name).string();
    Run({path});
    Run({"--json", path});
    Run({"--fields", kind.fields.front().name, path});
    if (Read(path) != bytes) std::abort();  // tamdump wrote to what it read
  }
  return 0;
}
