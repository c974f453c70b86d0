#include "driver/program.h"

#include <algorithm>
#include <array>

#include "driver/conversions.h"
#include "driver/migrate.h"
#include "library/checksum.h"

namespace tamup {
namespace {

struct Dispatch {
  const char* keyword;
  Conversion (*convert)(Session&, const CommandLine&);
  // Whether the kind puts `to` directly in front of its file names, as it
  // does `from`; the others put a separator between when it lacks one.
  bool to_is_prefix;
  // The "--" options the kind takes, besides --help and --version.
  std::span<const Option> options = {};
};

// In the order the keywords are tried; each names the routine it runs and
// the arguments it hands on.
constexpr std::array kDispatch = {
    Dispatch{"msg",
             [](Session& s, const CommandLine& c) { return ConvertMessageAreas(s, c.from, c.to, c.short_names); },
             true},
    Dispatch{"sysmsg",
             [](Session& s, const CommandLine& c) { return ConvertMessageAreas(s, c.from, c.to, c.short_names); },
             true},
    Dispatch{"file", [](Session& s, const CommandLine& c) { return ConvertFileAreas(s, c.from, c.to, c.short_names); },
             true},
    Dispatch{"sysfile",
             [](Session& s, const CommandLine& c) { return ConvertFileAreas(s, c.from, c.to, c.short_names); }, true},
    Dispatch{"sched", [](Session& s, const CommandLine& c) { return ConvertSchedule(s, c.from, c.to); }, true},
    Dispatch{"events", [](Session& s, const CommandLine& c) { return ConvertSchedule(s, c.from, c.to); }, true},
    Dispatch{"users", [](Session& s, const CommandLine& c) { return ConvertUsers(s, c.from, c.to); }, true},
    Dispatch{"limits", [](Session& s, const CommandLine& c) { return ConvertLimits(s, c.from); }, false},
    Dispatch{"nodes", [](Session& s, const CommandLine& c) { return ConvertNodes(s, c.from, c.to); }, false},
    Dispatch{"echolink", [](Session& s, const CommandLine& c) { return ConvertEchoLinks(s, c.from, c.to); }, false},
    Dispatch{"filelink", [](Session& s, const CommandLine& c) { return ConvertFileLinks(s, c.from, c.to); }, false},
    Dispatch{"packers", [](Session& s, const CommandLine& c) { return ConvertPackers(s, c.from, c.to); }, false},
};

// migrate runs every kind, and so stands outside the table.
constexpr const char* kMigrateKeyword = "migrate";
constexpr std::array kMigrateOptions = {Option{"--add"}, Option{"--dry-run"}, Option{"--nodes", true}};

// Every option some kind takes, so that the scan knows which take a value.
std::vector<Option> KnownOptions() {
  std::vector<Option> known(kMigrateOptions.begin(), kMigrateOptions.end());
  for (const Dispatch& row : kDispatch) known.insert(known.end(), row.options.begin(), row.options.end());
  return known;
}

const char* ProgramName(Edition edition) { return edition == Edition::Release240 ? "tamup240" : "tamup"; }

const char* VersionText(Edition edition) { return edition == Edition::Release240 ? "2.40" : "2.41"; }

void PrintBanner(std::ostream& out, Edition edition) {
  out << "\nTAMUP; TamrinBBS " << VersionText(edition) << " -> 3.00 File Conversion Utility\n";
  out << "Free to use and to pass on; it comes with no warranty of any kind.\n";
}

void PrintUsage(std::ostream& out, Edition edition) {
  out << "\nUsage:  tamup [what] [from] [to] [-N]\n\n"
      << "        what - What to convert: msg, file, sched, users, limits\n"
      << "               nodes, echolink, packers, filelink\n"
      << "        from - Location of the Tamrin " << VersionText(edition) << " files (default current directory)\n"
      << "        to   - Location where to write the new files (default current dir)\n"
      << "        -N   - Use short names instead of the area number for the message\n"
      << "               and file areas\n"
      << "\n";
}

void PrintHelp(std::ostream& out, Edition edition) {
  out << "\nUsage:  " << ProgramName(edition) << " what [from] [to] [-N]\n\n"
      << "Converts one kind of data of a TamrinBBS " << VersionText(edition) << " system to release 3.00.\n\n"
      << "  what       the kind of data, in any letter case:\n"
      << "               msg, sysmsg     message areas: msg.dat and msg.idx in to\n"
      << "               echolink        links of echomail areas: echolink.dat in to\n"
      << "               file, sysfile   file areas: file.dat and file.idx in to\n"
      << "               filelink        links of file echoes: fecholnk.dat in to\n"
      << "               sched, events   the event schedule: events.dat in to\n"
      << "               users           users: users.dat and users.idx in to,\n"
      << "                               stats.dat in the current folder\n"
      << "               limits          per-level limits: limits.dat in the current folder\n"
      << "               nodes           node definitions: nodes.dat in to\n"
      << "               packers         packer definitions: packer.dat in to\n"
      << "               migrate         every kind above, as one step: see below\n"
      << "  from       the folder of the old files, ending in \\ or / (default: the\n"
      << "             current folder)\n"
      << "  to         the folder for the new files, ending in \\ or / (default: the\n"
      << "             current folder)\n"
      << "  -N         key message and file areas by their short names instead of\n"
      << "             their numbers\n"
      << "  --help     show this text\n"
      << "  --version  show the version\n\n"
      << "limits.dat and stats.dat are written to the current folder, whatever to is:\n"
      << "run tamup from inside the new system's folder.\n\n"
      << "Usage:  " << ProgramName(edition) << " migrate from to [--add] [--dry-run] [--nodes dir] [-N]\n\n"
      << "Converts every kind of a whole system from `from` into `to` and checks the\n"
      << "result, all or nothing: `to` gets every file of the new system, or is left\n"
      << "as it was. limits.dat and stats.dat go into `to` too.\n"
      << "  --add      add to a system already in `to`; without it, a `to` that holds\n"
      << "             data of the new release is refused\n"
      << "  --dry-run  do everything but change `to`\n"
      << "  --nodes    the folder of the old node file, when config.dat names none\n"
      << "             that is found\n\n"
      << "Exit status:\n"
      << "  0  the kind was converted, or the system migrated (warnings may have\n"
      << "     been given); also after\n"
      << "     --help and --version\n"
      << "  1  no kind, an unknown kind or an unknown option was given\n"
      << "  2  the conversion failed; standard error says why\n\n";
}

const Dispatch* RowFor(const std::string& what) {
  for (const Dispatch& row : kDispatch) {
    if (!what.empty() && EqualIgnoringCase(what, row.keyword)) return &row;
  }
  return nullptr;
}

// The first option given that a kind taking `options` does not take.
const std::string* OptionNotTaken(const CommandLine& line, std::span<const Option> options) {
  for (const auto& given : line.options) {
    const std::string& name = given.first;
    const bool taken =
        std::any_of(options.begin(), options.end(), [&](const Option& option) { return option.name == name; });
    if (!taken) return &name;
  }
  return nullptr;
}

// A usage error: named on standard error, nothing converted.
int UsageError(std::ostream& err, Edition edition, std::string_view subject, std::string_view cause) {
  Diagnostics diag(err, ProgramName(edition));
  diag.Error(subject, std::string(cause) + " (" + ProgramName(edition) + " --help lists what it takes)");
  return kExitUsage;
}

int Convert(const Dispatch& row, const CommandLine& line, Edition edition, std::ostream& out, std::ostream& err,
            platform::Env& env) {
  Diagnostics diag(err, ProgramName(edition));
  Session session{edition, out, diag, env};
  if (!CheckPrefix(session, line.from) || (row.to_is_prefix && !CheckPrefix(session, line.to))) return kExitFailed;
  const Conversion converted = row.convert(session, line);
  out.flush();
  if (!converted || diag.errors() != 0) return kExitFailed;
  diag.Summary(row.keyword, SummaryText(*converted));
  return kExitConverted;
}

MigrateRequest MigrateRequestOf(const CommandLine& line) {
  MigrateRequest request;
  request.from = line.from;
  request.to = line.to;
  request.short_names = line.short_names;
  for (const auto& [name, value] : line.options) {
    if (name == "--add") request.add = true;
    if (name == "--dry-run") request.dry_run = true;
    if (name == "--nodes") request.nodes = value;
  }
  return request;
}

int RunMigrate(const CommandLine& line, Edition edition, std::ostream& out, std::ostream& err, platform::Env& env) {
  if (const std::string* option = OptionNotTaken(line, kMigrateOptions)) {
    return UsageError(err, edition, *option, std::string(kMigrateKeyword) + " takes no such option");
  }
  if (line.folders != 2) {
    return UsageError(err, edition, kMigrateKeyword, "needs two folders, the old system's and the new one's");
  }
  Diagnostics diag(err, ProgramName(edition));
  Session session{edition, out, diag, env};
  const int status = Migrate(session, MigrateRequestOf(line));
  out.flush();
  return status;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const Option> known) {
  CommandLine line;
  int positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (EqualIgnoringCase(arg, "-N")) {
      line.short_names = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const auto option = std::find_if(known.begin(), known.end(), [&](const Option& o) { return o.name == arg; });
      if (arg == "--help") {
        line.help = true;
      } else if (arg == "--version") {
        line.version = true;
      } else if (option == known.end()) {
        if (line.unknown.empty()) line.unknown = arg;
      } else if (!option->takes_value) {
        line.options.emplace_back(arg, "");
      } else if (i + 1 < args.size()) {
        line.options.emplace_back(arg, args[++i]);
      } else {
        line.missing_value = arg;
      }
      continue;
    }
    switch (positional++) {
      case 0:
        line.what = arg;
        break;
      case 1:
        line.from = arg;
        break;
      case 2:
        line.to = arg;
        break;
      default:
        break;  // further arguments are ignored
    }
    line.folders = positional - 1;
  }
  return line;
}

int RunProgram(const std::vector<std::string>& args, Edition edition, std::ostream& out, std::ostream& err,
               platform::Env& env) {
  const std::vector<Option> known = KnownOptions();
  const CommandLine line = ParseCommandLine(args, known);
  if (line.version && !line.help) {
    out << ProgramName(edition) << ' ' << TAMUP_VERSION << ", TamrinBBS " << VersionText(edition) << " -> 3.00\n";
    return kExitConverted;
  }
  PrintBanner(out, edition);
  if (line.help) {
    PrintHelp(out, edition);
    return kExitConverted;
  }
  if (!line.unknown.empty()) return UsageError(err, edition, line.unknown, "no such option");
  if (!line.missing_value.empty()) return UsageError(err, edition, line.missing_value, "needs a value after it");
  if (!line.what.empty() && EqualIgnoringCase(line.what, kMigrateKeyword)) {
    return RunMigrate(line, edition, out, err, env);
  }
  const Dispatch* row = RowFor(line.what);
  if (row == nullptr) {
    PrintUsage(out, edition);
    out.flush();
    if (!line.what.empty()) {
      Diagnostics(err, ProgramName(edition)).Error(line.what, "no such kind of data; the kinds are listed above");
    }
    return kExitUsage;
  }
  if (const std::string* option = OptionNotTaken(line, row->options)) {
    return UsageError(err, edition, *option, std::string(row->keyword) + " takes no such option");
  }
  return Convert(*row, line, edition, out, err, env);
}

}  // namespace tamup
