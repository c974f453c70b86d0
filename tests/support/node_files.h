#pragma once

// Test support: old and new node records as the node tests write them, and
// the fixture of the node conversion's tests.

#include <filesystem>
#include <string>
#include <vector>

#include "legacy/config.h"
#include "legacy/node.h"
#include "library/checksum.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {

inline constexpr std::size_t kNodeSize = 719;

// One node of the old release's nodes.dat.
using Legacy = legacy::LegacyNode;

inline RecordImage LegacyImage(const Legacy& n) {
  RecordImage r(legacy::LegacyNode::kSize);
  for (std::size_t at = 0; at < r.size(); ++at) r.Put8(at, 0x5A);  // bytes nobody reads
  EncodeFields<legacy::kNodeFields>(n, r);
  return r;
}

inline std::vector<RecordImage> LegacyImages(const std::vector<Legacy>& nodes) {
  std::vector<RecordImage> images;
  for (const Legacy& n : nodes) images.push_back(LegacyImage(n));
  return images;
}

// One record of the new nodes.dat, with the fields the conversion fills.
struct Node {
  std::string address, system, sysop, phone, text360, text392, text424, text433;
  std::uint8_t byte474 = 0;
  std::string packer_key;
};

inline RecordImage NodeImage(const Node& n) {
  RecordImage r(kNodeSize);
  r.PutText(0, 64, n.address);
  r.PutText(64, 64, n.system);
  r.PutText(128, 48, n.sysop);
  r.PutText(232, 48, n.phone);
  r.PutText(360, 32, n.text360);
  r.PutText(392, 32, n.text392);
  r.PutText(424, 9, n.text424);
  r.PutText(433, 9, n.text433);
  r.Put8(474, n.byte474);
  r.PutText(605, 16, n.packer_key);
  return r;
}

inline Bytes NodeBytes(const std::vector<Node>& nodes) {
  std::vector<RecordImage> images;
  for (const Node& n : nodes) images.push_back(NodeImage(n));
  return Concat(images);
}

// A config.dat whose packer entries 0, 3 and 7 are used, with keys Z, A, L.
inline RecordImage Config(const std::string& node_file_dir = "") {
  legacy::ConfigBlock config;
  config.NodeFileDir = node_file_dir;
  config.Packers[0].Key = 'Z';
  config.Packers[3].Key = 'A';
  config.Packers[7].Key = 'L';
  return ImageOf<legacy::kConfigFields>(config);
}

inline Legacy Simple(std::int16_t node, const std::string& system) {
  Legacy n;
  n.Zone = 1;
  n.Net = 1;
  n.Node = node;
  n.SystemName = system;
  return n;
}

inline Node SimpleStored(std::int16_t node, const std::string& system) {
  return {"1:1/" + std::to_string(node), system, "", "", "", "", "", "", 0, "Z"};
}

class NodesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::filesystem::create_directories("old");
    std::filesystem::create_directories("new");
  }
};

}  // namespace tamup::test
