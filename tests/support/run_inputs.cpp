/*
 * Writes the old files that numbered runs of each conversion kind read, and describes each kind by
 * its keyword, its output paths and its writer. The run number goes into the records, so that what
 * is converted shows which run it came from. RunKinds joins the driver's kind table with the
 * writers below, and RunArgs gives the arguments of one run. The input has to be written into the
 * same run folder that RunArgs names before the run starts.
 */
#include "tests/support/run_inputs.h"

#include <map>
#include <stdexcept>

#include "driver/kind_table.h"
#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

constexpr int kAreas = 150;
constexpr int kLinkedAreas = 40;
constexpr int kUsers = 400;
constexpr int kEvents = 40;
constexpr int kNodes = 150;

// Limits and packers of its own for each run.
void WriteConfig(const std::string& folder, int run) {
  legacy::ConfigBlock config;
  for (std::size_t i = 0; i < config.Packers.size(); ++i) {
    config.Packers[i].Key = static_cast<std::uint8_t>('A' + i);
    config.Packers[i].Name = "Run " + std::to_string(run) + " packer " + std::to_string(i);
  }
  for (std::size_t i = 0; i < config.LevelLimits.size(); ++i) {
    // Run 2 gives 2000, 2001 and so on; from run 66 the value no longer fits in 16 bits.
    config.LevelLimits[i].LimitA = static_cast<std::uint16_t>(1000 * run + i);
  }
  // The file name is added straight to the folder, here and in the other writers, so the folder
  // must end in a slash.
  WriteRecords(folder + legacy::ConfigBlock::kFileName, {ImageOf<legacy::kConfigFields>(config)});
}

std::vector<RecordImage> Areas(int run, RecordImage (*area)(const Area&)) {
  std::vector<RecordImage> areas;
  for (int i = 0; i < kAreas; ++i) {
    // Numbers and tags differ between runs: run 0 has areas 0 to 149, run 1 has 1000 to 1149. The
    // number is a signed 16-bit one, so run 32, ending at 32149, is the last that fits.
    areas.push_back(area(
        {static_cast<std::int16_t>(1000 * run + i), "RUN" + std::to_string(run) + ".AREA" + std::to_string(i), {}}));
  }
  return areas;
}

std::vector<RecordImage> LinkedAreas(int run, RecordImage (*area)(const Area&)) {
  std::vector<RecordImage> areas;
  for (int i = 0; i < kLinkedAreas; ++i) {
    // Run r gives a tag r + 1 links, so that a later run's links take the
    // slots of an earlier one's and add more.
    std::string links = std::to_string(run + 1) + ":" + std::to_string(i) + "/1";
    // Run 2 and area 5 give "3:5/1 2 3", three links. The zone is the run plus one, so the links
    // of two runs differ although they share the tag.
    for (int link = 2; link <= run + 1; ++link) links += " " + std::to_string(link);
    areas.push_back(area({static_cast<std::int16_t>(i), "SHARED.TAG" + std::to_string(i), {links, "", ""}}));
  }
  return areas;
}

void WriteMsgAreas(const std::string& folder, int run) {
  WriteConfig(folder, run);
  WriteRecords(folder + legacy::LegacyMsgArea::kFileName, Areas(run, MsgArea));
}

void WriteFileAreas(const std::string& folder, int run) {
  WriteRecords(folder + legacy::LegacyFileArea::kFileName, Areas(run, FileArea));
}

void WriteEchoLinks(const std::string& folder, int run) {
  WriteRecords(folder + legacy::LegacyMsgArea::kFileName, LinkedAreas(run, MsgArea));
}

void WriteFileLinks(const std::string& folder, int run) {
  WriteRecords(folder + legacy::LegacyFileArea::kFileName, LinkedAreas(run, FileArea));
}

void WriteUsers(const std::string& folder, int run) {
  std::vector<RecordImage> users;
  for (int i = 0; i < kUsers; ++i) {
    legacy::LegacyUser user;
    user.Name = "Run " + std::to_string(run) + " caller " + std::to_string(i);
    user.Level = 64;
    // One more than the run, so that run 0 does not leave the count at zero.
    user.Calls = static_cast<std::uint32_t>(run + 1);
    users.push_back(ImageOf<legacy::kUserFields>(user));
  }
  WriteRecords(folder + legacy::LegacyUser::kFileName, users);
}

void WriteSchedule(const std::string& folder, int run) {
  std::vector<RecordImage> events;
  for (int i = 0; i < kEvents; ++i) {
    legacy::LegacyEvent event;
    event.Days = 0x7F;
    // The starts within a run all differ and stay below 1440: run 0 has 0, 37, 74 and on to 1406,
    // then its last event wraps to 3. Run 1 starts each of its events 11 later, modulo 1440.
    event.Start = static_cast<std::int16_t>((37 * i + 11 * run) % 1440);
    event.Duration = 10;
    event.Label = "Run " + std::to_string(run) + " event " + std::to_string(i);
    events.push_back(ImageOf<legacy::kEventFields>(event));
  }
  WriteRecords(folder + legacy::LegacyEvent::kFileName, events);
}

// Every run has nodes of the same addresses, in an order that is not theirs,
// so that each run's nodes go in among the others' and the order of the runs
// shows (a node goes after those of its address already there). config.dat
// names no folder for the old node file, so it is read from the run's own
// folder.
void WriteNodes(const std::string& folder, int run) {
  WriteConfig(folder, run);
  std::vector<RecordImage> nodes;
  for (int i = 0; i < kNodes; ++i) {
    legacy::LegacyNode node;
    node.Zone = 2;
    // The net goes round every seven nodes, which breaks the address order: node 6 is 2:106/18 and
    // node 7 is 2:100/21.
    node.Net = static_cast<std::int16_t>(100 + i % 7);
    node.Node = static_cast<std::int16_t>(3 * i);
    node.SystemName = "Run " + std::to_string(run) + " system " + std::to_string(i);
    nodes.push_back(ImageOf<legacy::kNodeFields>(node));
  }
  WriteRecords(folder + legacy::LegacyNode::kFileName, nodes);
}

// The old files of each kind's runs, by its keyword.
using InputWriter = void (*)(const std::string& folder, int run);
// Each keyword must match the kind table's spelling. This map is built at program start, so
// RunKinds must not be called while another source file's globals are being set up.
const std::map<std::string_view, InputWriter> kInputWriters = {
    {"msg", WriteMsgAreas},       {"file", WriteFileAreas},     {"users", WriteUsers},
    {"echolink", WriteEchoLinks}, {"filelink", WriteFileLinks}, {"sched", WriteSchedule},
    {"limits", WriteConfig},      {"packers", WriteConfig},     {"nodes", WriteNodes},
};

}  // namespace

std::string OutputPath(const WrittenFile& file) {
  // The new/ here has to stay the target folder RunArgs passes; other outputs are named relative
  // to the current folder.
  return file.place == Place::To ? std::string("new/") + file.name : std::string(file.name);
}

const std::vector<RunKind>& RunKinds() {
  // Built once, at the first call, and kept to the end of the program, so references from here and
  // from RunKindNamed stay valid.
  static const std::vector<RunKind> kinds = [] {
    std::vector<RunKind> kinds;
    for (const KindRow* row : KindsInMigrateOrder()) {
      const auto writer = kInputWriters.find(row->keyword());
      // A kind in the table without a writer stops the tests instead of being left out of them
      // unnoticed.
      if (writer == kInputWriters.end()) throw std::logic_error(std::string(row->keyword()) + " has no run inputs");
      // Passed on as a plain char pointer, so the keyword's characters must be followed by a zero,
      // as a literal's are.
      RunKind kind{row->keyword().data(), {}, writer->second};
      for (const WrittenFile& file : row->writes) kind.outputs.push_back(OutputPath(file));
      kinds.push_back(std::move(kind));
    }
    return kinds;
  }();
  return kinds;
}

const RunKind& RunKindNamed(std::string_view kind) {
  for (const RunKind& each : RunKinds()) {
    if (each.kind == kind) return each;
  }
  throw std::invalid_argument("no kind " + std::string(kind));
}

std::vector<std::string> RunArgs(const RunKind& kind, int run) {
  const std::string from = "run" + std::to_string(run) + "/";
  // A kind that writes only into the current folder gets no target; the others, for run 2, get the
  // keyword, run2/ and new/.
  if (KindNamed(kind.kind)->writes_only_here()) return {kind.kind, from};
  return {kind.kind, from, "new/"};
}

}  // namespace tamup::test
