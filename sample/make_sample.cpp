// tamup-sample FOLDER: writes a small set of 2.41 data files into FOLDER.

#include <cstdio>

#include "driver/kind_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tamup-sample FOLDER\n");
    return 1;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!tamup::WriteSampleSystem(folder)) {
    std::fprintf(stderr, "tamup-sample: cannot write the sample files into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
