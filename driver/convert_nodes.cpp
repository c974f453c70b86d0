// nodes: the node file of the old release becomes nodes.dat in the
// destination folder, each node inserted at its place by address, with the
// key of its packer in place of the packer's number.

#include <string>
#include <utility>
#include <vector>

#include "driver/conversions.h"
#include "legacy/node.h"
#include "library/node_address.h"
#include "library/node_batch.h"
#include "library/node_store.h"
#include "record/escaped.h"

namespace tamup {
namespace {

using platform::Status;

// The farthest byte of config.dat read: the Key of the last packer.
constexpr std::size_t kConfigExtent = legacy::kPackerTable.EntryAt(legacy::ConfigBlock::kPackerCount - 1) +
                                      OffsetOf(legacy::kPackerFields, &legacy::PackerEntry::Key) +
                                      WidthOf(legacy::kPackerFields, &legacy::PackerEntry::Key);

// The old release names its node file with NodeFileDir as it stands, so it
// is looked for there first; when it is not there, within the source
// folder. A file that is there but cannot be read is an error: the other
// one may be some other node file. Returns the file that opened, or null
// after reporting. The names hold the folder config.dat gives, a text of the
// data, so they are shown escaped.
legacy::RecordFile* OpenLegacyNodes(Session& session, legacy::RecordFile& as_stored, legacy::RecordFile& in_from,
                                    const std::string& from) {
  const Status first = as_stored.Open(session.env);
  if (first.ok()) return &as_stored;
  if (!first.not_found()) {
    session.diag.FileError(Status::Failed(Escaped(first.path()), first.cause(), first.os_error()));
    return nullptr;
  }
  if (Status s = in_from.Open(session.env); !s.ok()) {
    session.diag.FileError(
        Status::Failed(Escaped(s.path()), s.cause() + " (nor as " + Escaped(as_stored.path()) + ")", s.os_error()),
        from);
    return nullptr;
  }
  return &in_from;
}

std::string PackerKeyOf(Session& session, const legacy::LegacyConfig& config, const legacy::LegacyNode& node,
                        std::string_view name) {
  if (node.PackerIndex < 0 || node.PackerIndex >= static_cast<int>(legacy::ConfigBlock::kPackerCount)) {
    WarnChanged(session, name, "the packer number", "is outside 0 to 9, so the packer key is left empty",
                std::to_string(node.PackerIndex), "");
    return "";
  }
  const std::uint8_t key = config.PackerKey(static_cast<std::size_t>(node.PackerIndex));
  if (key == 0) {
    WarnChanged(session, name, "the packer number",
                "names an unused packer entry of config.dat, so the packer key is "
                "left empty",
                std::to_string(node.PackerIndex), "");
    return "";
  }
  return std::string(1, static_cast<char>(key));
}

// A text whose use is not known is named as tamdump shows it, in the old
// node and in the new one, so that the sysop can find it in both. Made once,
// not for every node.
template <auto Old, auto New>
const std::string& OldText() {
  static const std::string text = "the old node's " + std::string(NameOf(legacy::kNodeFields, Old)) +
                                  " (the new node's " + std::string(NameOf(kNodeFields, New)) + ")";
  return text;
}

// Fills the store's current record from one old node of `file`.
void ConvertNode(Session& session, const legacy::LegacyConfig& config, NodeStore& store, const RecordImage& record,
                 const std::string& file) {
  using legacy::LegacyNode;
  const LegacyNode node = DecodeAs<legacy::kNodeFields>(record);
  const std::string address = node.AddressText();
  const std::string name = file + " node " + address;
  store.Clear();
  store.Address.CutToFit(address);  // numbers only: always fits
  FitText(session, store.SystemName, node.SystemName, name, "the system name");
  FitText(session, store.SysopName, node.SysopName, name, "the sysop's name");
  FitText(session, store.Phone, node.Phone, name, "the phone number");
  FitText(session, store.Text360, node.Text10, name, OldText<&LegacyNode::Text10, &NodeRecord::Text360>());
  FitText(session, store.Text392, node.Text30, name, OldText<&LegacyNode::Text30, &NodeRecord::Text392>());
  FitText(session, store.Text424, node.Text70, name, OldText<&LegacyNode::Text70, &NodeRecord::Text424>());
  if (node.Text202.empty()) {
    static const std::string in_place =
        OldText<&LegacyNode::Text70, &NodeRecord::Text433>() + ", in place of an empty Text202,";
    FitText(session, store.Text433, node.Text70, name, in_place);
  } else {
    FitText(session, store.Text433, node.Text202, name, OldText<&LegacyNode::Text202, &NodeRecord::Text433>());
  }
  // Of the old flag byte only its lowest bit has a place in the new record,
  // as a byte of its own; the other bits have none and are not carried over.
  store.Byte474 = node.Byte185 & 1;
  store.PackerKey.CutToFit(PackerKeyOf(session, config, node, name));  // one character
}

// Stores every node of the opened old node file at its place in `store`.
// Nodes wait for their places in a scratch file in `to`.
Conversion StoreNodes(Session& session, const legacy::LegacyConfig& config, NodeStore& store,
                      legacy::RecordFile& legacy_nodes, const std::string& to) {
  // Both files are called nodes.dat; each Add would rewrite the file still
  // being read.
  const std::string shown = Escaped(legacy_nodes.path());
  bool same = false;
  if (const platform::Status s = platform::SameFile(session.env, legacy_nodes.path(), store.data_path(), same);
      !s.ok()) {
    session.diag.FileError(s);
    return std::nullopt;
  }
  if (same) {
    session.diag.Error(shown,
                       "is also the nodes.dat to be written; give a destination folder other "
                       "than the one the old node file is read from");
    return std::nullopt;
  }
  // All nodes are stored at once, as one Add after another would store
  // them, but in one pass over nodes.dat.
  NodeBatch nodes(session.env, to);
  const bool read = ForEachRecord(session, legacy_nodes, [&](const RecordImage& record) {
    ConvertNode(session, config, store, record, shown);
    const Status put = nodes.Put(ImageOf<kNodeFields>(store));
    if (!put.ok()) session.diag.FileError(put);
    return put.ok();
  });
  if (!read) return std::nullopt;
  const Status stored = store.AddAll(nodes);
  ReportFileWarnings(session, store.TakeWarnings());
  if (!stored.ok()) {
    session.diag.FileError(stored);
    return std::nullopt;
  }
  ReportHeld(session, store.held_before(), nodes.size(), store.data_path(), "node addresses");
  Converted done{
      .read = legacy_nodes.records_read(),
      .noun = "nodes",
      .source = shown,
      .verb = "added to",
      .files = {store.data_path()},
  };
  // A leftover of a stopped run may have added nodes first.
  if (!store.took_leftover()) done.now = store.stored_before() + nodes.size();
  return done;
}

}  // namespace

Conversion ConvertNodes(Session& session, const std::string& from, const std::string& to) {
  Turns turns(session);
  NodeStore store(session.env, to);
  // The store puts the separator after `to` itself.
  if (!turns.Take(store.data_path())) return std::nullopt;
  // Without config.dat neither the node file's folder nor the packer keys
  // are known.
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return std::nullopt;

  const std::string folder = config.NodeFileDir();
  legacy::RecordFile as_stored(folder + legacy::LegacyNode::kFileName, legacy::LegacyNode::kSize);
  legacy::RecordFile in_from(from + folder + legacy::LegacyNode::kFileName, legacy::LegacyNode::kSize);
  legacy::RecordFile* legacy_nodes = OpenLegacyNodes(session, as_stored, in_from, from);
  if (legacy_nodes == nullptr) return std::nullopt;
  return StoreNodes(session, config, store, *legacy_nodes, to);
}

Conversion ConvertNodeFile(Session& session, const std::string& from, const std::string& node_file,
                           const std::string& to) {
  Turns turns(session);
  NodeStore store(session.env, to);
  if (!turns.Take(store.data_path())) return std::nullopt;
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return std::nullopt;
  legacy::RecordFile legacy_nodes(node_file, legacy::LegacyNode::kSize);
  if (!OpenLegacy(session, legacy_nodes, {})) return std::nullopt;
  return StoreNodes(session, config, store, legacy_nodes, to);
}

}  // namespace tamup
