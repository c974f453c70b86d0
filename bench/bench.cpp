// tamup-bench: what bench/run.sh needs besides the program itself.
//
//   tamup-bench make KIND COUNT SEED FOLDER
//       writes the sample data set's config.dat and a legacy file of COUNT
//       records into FOLDER: KIND users (users.bbs), msg (sysmsg.dat), file
//       (sysfile.dat), sched (sched.dat) or nodes (nodes.dat), first-nodes
//       (nodes.dat of nodes that sort before those of nodes); config writes
//       config.dat alone. SEED picks the names, addresses and links; the
//       echo tags of the areas run from SEED * COUNT / 2 on, so that two
//       seeds share half their tags. KIND msg-one-tag writes message areas
//       that all give one tag, their link lists alternately full and short.
//   tamup-bench slots spread|shuffle LINK_FILE
//       rewrites a link file with a free slot after every record (spread)
//       or with its records in a random order (shuffle).
//   tamup-bench floor [--flush] [--links msg|file AREA_FILE] IN_FILE...
//                     --out OUT_FILE BYTES [OUT_FILE BYTES]...
//       reads every IN_FILE (and AREA_FILE) whole and writes BYTES to each
//       OUT_FILE, a new file, all with calls of 1 MiB; with --flush, flushes
//       each OUT_FILE to disk once, after its last write; with --links, also
//       reads the link lists of the old message or file areas of AREA_FILE
//       as the link conversions must: the floor that no conversion can beat.
//   tamup-bench kinds
//       prints a line for every kind of the program's kind table: its
//       keyword, the old files it reads, then "|" and each file it writes
//       as PLACE/NAME:HOW, PLACE "new" for the destination folder and "."
//       for the current one, HOW "appended", "replaced" or "rewritten" (the
//       run reads what the file holds and changes it in place).
//   tamup-bench changed BEFORE AFTER
//       prints how many bytes of AFTER lie in records that are new or differ
//       from BEFORE (a missing BEFORE holds nothing), the records sized by
//       the file's name.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "bench/legacy_sets.h"
#include "driver/kind_table.h"
#include "library/echo_link_store.h"
#include "platform/env.h"
#include "platform/file.h"

namespace tamup::bench {
namespace {

using platform::File;

int Usage() {
  std::fprintf(stderr,
               "usage: tamup-bench make KIND COUNT SEED FOLDER\n"
               "       tamup-bench floor [--flush] [--links msg|file AREA_FILE] IN_FILE... --out OUT_FILE BYTES...\n"
               "       tamup-bench kinds\n"
               "       tamup-bench changed BEFORE AFTER\n"
               "       tamup-bench slots spread|shuffle LINK_FILE\n");
  return 1;
}

int Fail(const platform::Status& s) {
  std::fprintf(stderr, "tamup-bench: %s: %s\n", s.path().c_str(), s.cause().c_str());
  return 1;
}

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes, platform::Status& status) {
  bytes.clear();
  File file;
  if (status = file.Open(platform::Env::Default(), path, platform::kReadOnly); !status.ok()) return status.not_found();
  std::uint64_t length = 0;
  if (status = file.Length(length); !status.ok()) return false;
  bytes.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  if (status = file.Read(bytes, got); !status.ok()) return false;
  bytes.resize(got);
  return true;
}

// The arguments of floor, after the word itself.
bool ParseFloor(const std::vector<std::string>& args, FloorJob& job) {
  std::size_t at = 1;
  for (; at < args.size() && args[at] != "--out"; ++at) {
    if (args[at] == "--flush") {
      job.flush = true;
    } else if (args[at] == "--links" && at + 2 < args.size()) {
      if (args[at + 1] != "msg" && args[at + 1] != "file") return false;
      job.links = args[at + 1] == "msg" ? LinkLists::MsgAreas : LinkLists::FileAreas;
      job.link_file = args[at + 2];
      job.inputs.push_back(job.link_file);
      at += 2;
    } else {
      job.inputs.push_back(args[at]);
    }
  }
  if (at == args.size() || (args.size() - at - 1) % 2 != 0) return false;
  for (++at; at < args.size(); at += 2) job.outputs.push_back({args[at], std::stoull(args[at + 1])});
  return true;
}

int Kinds() {
  for (const KindRow& row : KindTable()) {
    std::printf("%.*s", static_cast<int>(row.keyword().size()), row.keyword().data());
    for (const OldFile& old : row.reads) std::printf(" %s", old.name);
    std::printf(" |");
    for (const WrittenFile& file : row.writes) {
      const char* how = file.existing == Existing::AppendedTo      ? "appended"
                        : file.existing == Existing::ReplacedWhole ? "replaced"
                                                                   : "rewritten";
      std::printf(" %s/%s:%s", file.place == Place::To ? "new" : ".", file.name, how);
    }
    std::printf("\n");
  }
  return 0;
}

int Changed(const std::string& before_path, const std::string& after_path) {
  const std::size_t size = OutputRecordSize(std::filesystem::path(after_path).filename().string());
  if (size == 0) {
    std::fprintf(stderr, "tamup-bench: %s: not a file the program writes\n", after_path.c_str());
    return 1;
  }
  std::vector<std::uint8_t> before, after;
  platform::Status s;
  if (!ReadWhole(before_path, before, s) || !ReadWhole(after_path, after, s)) return Fail(s);
  std::uint64_t changed = 0;
  for (std::size_t at = 0; at < after.size(); at += size) {
    const std::size_t n = std::min(size, after.size() - at);
    const bool same =
        at + n <= before.size() && std::equal(after.begin() + at, after.begin() + at + n, before.begin() + at);
    if (!same) changed += n;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(changed));
  return 0;
}

int Slots(const std::string& how, const std::string& path) {
  constexpr std::size_t kSize = kEchoLinkFields.end();
  std::vector<std::uint8_t> bytes;
  platform::Status s;
  if (!ReadWhole(path, bytes, s)) return Fail(s);
  std::vector<std::uint8_t> slots;
  const std::size_t records = bytes.size() / kSize;
  if (how == "spread") {
    std::vector<std::uint8_t> free_slot(kSize, 0);
    free_slot[OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status)] = echo_link_slots::kFree;
    for (std::size_t i = 0; i < records; ++i) {
      slots.insert(slots.end(), bytes.begin() + i * kSize, bytes.begin() + (i + 1) * kSize);
      slots.insert(slots.end(), free_slot.begin(), free_slot.end());
    }
  } else if (how == "shuffle") {
    std::vector<std::size_t> order(records);
    for (std::size_t i = 0; i < records; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (std::size_t i : order) slots.insert(slots.end(), bytes.begin() + i * kSize, bytes.begin() + (i + 1) * kSize);
  } else {
    return Usage();
  }
  File out;
  if (s = out.Open(platform::Env::Default(), path,
                   {.access = platform::Access::Write, .create = true, .truncate = true});
      !s.ok())
    return Fail(s);
  if (s = out.Write(slots); !s.ok()) return Fail(s);
  if (s = out.Close(); !s.ok()) return Fail(s);
  return 0;
}

}  // namespace
}  // namespace tamup::bench

int main(int argc, char** argv) {
  using namespace tamup::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "make") {
    std::string folder = args[4];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const tamup::platform::Status s = MakeLegacySet(args[1], std::stoul(args[2]), std::stoul(args[3]), folder);
    return s.ok() ? 0 : Fail(s);
  }
  if (!args.empty() && args[0] == "floor") {
    FloorJob job;
    if (!ParseFloor(args, job)) return Usage();
    return RunFloor(job);
  }
  if (args.size() == 1 && args[0] == "kinds") return Kinds();
  if (args.size() == 3 && args[0] == "changed") return Changed(args[1], args[2]);
  if (args.size() == 3 && args[0] == "slots") return Slots(args[1], args[2]);
  return Usage();
}
