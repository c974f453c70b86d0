// Peak memory of conversions of large legacy files: each kind is converted at
// three sizes, ten times apart, by the program in a process of its own, and
// the process's peak resident size is printed. A store that streams its
// records keeps that peak flat whatever the size.
//
// Two conversions keep records in memory by design: the event store holds
// every event (at most 65535) until it writes events.dat whole, so its peak
// grows with sched.dat; and the link conversions hold the whole link file,
// so that it is read and written once rather than twice per area. The node
// conversion sorts the old nodes a batch at a time, the sorted batches
// waiting in a scratch file; the user store holds at most one batch of
// users.
// Every other store writes each record as it is added and holds none:
// message and file areas, limits, packers.
//
//   tamup-bench-memory [folder]   (default: a new folder under /tmp)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/msg_area.h"
#include "legacy/user.h"
#include "record/codec.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tamup;

// Writes `count` records made by `make` to `path`, one at a time.
void WriteRecords(const fs::path& path, std::size_t count, const std::function<RecordImage(std::size_t)>& make) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < count; ++i) {
    const RecordImage r = make(i);
    out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  }
  if (!out) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

RecordImage User(std::size_t i) {
  legacy::LegacyUser user;
  user.Name = "Caller " + std::to_string(i);
  user.Location = "Somewhere " + std::to_string(i % 977);
  user.Level = 64;
  user.Calls = static_cast<std::uint32_t>(i % 1000);
  return ImageOf<legacy::kUserFields>(user);
}

RecordImage MsgArea(std::size_t i) {
  legacy::LegacyMsgArea area;
  area.Name = "Area " + std::to_string(i);
  area.AreaNumber = static_cast<std::int16_t>(i);
  area.Path = "C:\\BBS\\MSG\\A" + std::to_string(i);
  area.AreaFlags = legacy::LegacyMsgArea::kSquishFlag | legacy::LegacyMsgArea::kEchoMailFlag;
  area.EchoTag = "TAG." + std::to_string(i);
  area.ShortName = "A" + std::to_string(i);
  return ImageOf<legacy::kMsgAreaFields>(area);
}

RecordImage Event(std::size_t i) {
  legacy::LegacyEvent event;
  event.Days = 0x7F;
  event.Start = static_cast<std::int16_t>(i % 1440);
  event.Duration = 10;
  event.Label = "Event " + std::to_string(i);
  return ImageOf<legacy::kEventFields>(event);
}

struct Peak {
  int status = -1;
  long kilobytes = 0;
  double seconds = 0;
};

// Runs the program in `folder` and reads its peak resident size as the
// kernel counted it.
Peak Run(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), TAMUP_PROGRAM);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Peak peak;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) peak.status = WEXITSTATUS(status);
    peak.kilobytes = usage.ru_maxrss;
  }
  peak.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  posix_spawn_file_actions_destroy(&actions);
  fs::current_path(previous);
  return peak;
}

struct Kind {
  const char* keyword;
  const char* legacy_file;
  const char* what;
  std::vector<std::size_t> sizes;
  std::function<RecordImage(std::size_t)> make;
  const char* note;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path root =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("tamup-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const Kind kinds[] = {
      {"users", "users.bbs", "users", {2'000, 20'000, 200'000}, User, "streamed"},
      {"msg", "sysmsg.dat", "areas", {500, 5'000, 50'000}, MsgArea, "streamed"},
      {"sched", "sched.dat", "events", {650, 6'500, 65'000}, Event, "every event in memory, by design"},
  };
  std::printf("%-6s %9s %-7s %14s %14s %9s  %s\n", "kind", "records", "", "legacy bytes", "peak RSS (KB)", "seconds",
              "store");
  int failed = 0;
  for (const Kind& kind : kinds) {
    for (std::size_t size : kind.sizes) {
      const fs::path folder = root / (std::string(kind.keyword) + "-" + std::to_string(size));
      fs::remove_all(folder);
      fs::create_directories(folder / "old");
      fs::create_directories(folder / "new");
      WriteRecords(folder / "old" / legacy::ConfigBlock::kFileName, 1,
                   [](std::size_t) { return ImageOf<legacy::kConfigFields>(legacy::ConfigBlock()); });
      WriteRecords(folder / "old" / kind.legacy_file, size, kind.make);
      const Peak peak = Run(folder, {kind.keyword, "old/", "new/"});
      std::printf("%-6s %9zu %-7s %14ju %14ld %9.2f  %s\n", kind.keyword, size, kind.what,
                  static_cast<std::uintmax_t>(fs::file_size(folder / "old" / kind.legacy_file)), peak.kilobytes,
                  peak.seconds, kind.note);
      if (peak.status != 0) {
        std::fprintf(stderr, "%s of %zu %s: exit status %d\n", kind.keyword, size, kind.what, peak.status);
        failed = 1;
      }
      fs::remove_all(folder);
    }
  }
  if (argc <= 1) fs::remove_all(root);
  return failed;
}
