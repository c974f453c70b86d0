// fuzz_seeds FOLDER: the seeds of the conversion target, written into
// FOLDER: for each kind of the kind table, its first old file of the sample
// system, after the byte that picks the kind.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/kind_table.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 1;
  }
  const fs::path folder = argv[1];
  const fs::path sample = folder / "sample";
  fs::create_directories(sample);
  if (!tamup::WriteSampleSystem(sample.string() + "/")) return 1;
  const auto table = tamup::KindTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::ifstream in(sample / table[i].own_file().name, std::ios::binary);
    std::ofstream seed(folder / std::string(table[i].keyword()), std::ios::binary | std::ios::trunc);
    seed.put(static_cast<char>(i));
    seed << in.rdbuf();
    if (!seed) return 1;
  }
  fs::remove_all(sample);
  return 0;
}
