#include "legacy/node.h"
#include "sample/sample.h"

namespace tamup::sample {

bool WriteLegacyNodes(const std::string& folder) {
  // Out of address order on purpose; the uplink's point, a node whose packer
  // entry is unused and one without a text at 202 among them. Each: address,
  // Text10, Text30, Text70, phone, packer entry (entries 0, 3 and 7 of the
  // sample config.dat are used), sysop, system, Byte185, Text202.
  const legacy::LegacyNode nodes[] = {
      {2, 331, 200, 0, "SECRET", "hub", "MO", "46-8-555-0200", 0, "Ann Hub", "Hub Central", 1, "CM"},
      {1, 120, 5, 0, "", "", "", "1-555-0105", 7, "Bo Far", "Far Away BBS", 0, "XA"},
      {2, 331, 100, 3, "PT", "point", "", "-Unpublished-", 3, "Cy Point", "Point Three", 0, ""},
      {2, 331, 100, 0, "UPLINK", "boss", "XX", "46-8-555-0100", 5, "Di Up", "Uplink", 1, "V32B,V42B"},
      {21, 4, 10, 0, "", "", "", "61-2-555-0110", 0, "Ed South", "Southern Cross", 0, ""},
  };
  std::vector<RecordImage> records;
  for (const legacy::LegacyNode& node : nodes) records.push_back(ImageOf<legacy::kNodeFields>(node));
  return WriteRecords(folder + legacy::LegacyNode::kFileName, records);
}

}  // namespace tamup::sample
