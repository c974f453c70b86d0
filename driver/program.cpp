#include "driver/program.h"

#include <array>
#include <strings.h>

#include "driver/conversions.h"
#include "driver/migrate.h"

namespace tamup {
namespace {

struct Dispatch {
  const char* keyword;
  bool (*convert)(Session&, const CommandLine&);
};

// In the order the keywords are tried; each names the routine it runs and
// the arguments it hands on.
constexpr std::array kDispatch = {
    Dispatch{"msg",
             [](Session& s, const CommandLine& c) { return ConvertMessageAreas(s, c.from, c.to, c.short_names); }},
    Dispatch{"sysmsg",
             [](Session& s, const CommandLine& c) { return ConvertMessageAreas(s, c.from, c.to, c.short_names); }},
    Dispatch{"file",
             [](Session& s, const CommandLine& c) { return ConvertFileAreas(s, c.from, c.to, c.short_names); }},
    Dispatch{"sysfile",
             [](Session& s, const CommandLine& c) { return ConvertFileAreas(s, c.from, c.to, c.short_names); }},
    Dispatch{"sched", [](Session& s, const CommandLine& c) { return ConvertSchedule(s, c.from, c.to); }},
    Dispatch{"events", [](Session& s, const CommandLine& c) { return ConvertSchedule(s, c.from, c.to); }},
    Dispatch{"users", [](Session& s, const CommandLine& c) { return ConvertUsers(s, c.from, c.to); }},
    Dispatch{"limits", [](Session& s, const CommandLine& c) { return ConvertLimits(s, c.from); }},
    Dispatch{"nodes", [](Session& s, const CommandLine& c) { return ConvertNodes(s, c.from, c.to); }},
    Dispatch{"echolink", [](Session& s, const CommandLine& c) { return ConvertEchoLinks(s, c.from, c.to); }},
    Dispatch{"filelink", [](Session& s, const CommandLine& c) { return ConvertFileLinks(s, c.from, c.to); }},
    Dispatch{"packers", [](Session& s, const CommandLine& c) { return ConvertPackers(s, c.from, c.to); }},
};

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
      << "        from - Location of the Tamrin " << VersionText(edition)
      << " files (default current directory)\n"
      << "        to   - Location where to write the new files (default current dir)\n"
      << "        -N   - Use short names instead of the area number for the message\n"
      << "               and file areas\n"
      << "\n";
}

bool EqualIgnoringCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  int positional = 0;
  for (const std::string& arg : args) {
    if (EqualIgnoringCase(arg, "-N")) {
      line.short_names = true;
      continue;
    }
    switch (positional++) {
      case 0: line.what = arg; break;
      case 1: line.from = arg; break;
      case 2: line.to = arg; break;
      default: break;  // further arguments are ignored
    }
  }
  return line;
}

int RunProgram(const std::vector<std::string>& args, Edition edition, std::ostream& out, std::ostream& err,
               std::function<std::uint32_t()> clock) {
  const CommandLine line = ParseCommandLine(args);
  if (line.what == "--version") {
    out << ProgramName(edition) << ' ' << TAMUP_VERSION << ", TamrinBBS " << VersionText(edition) << " -> 3.00\n";
    return kExitConverted;
  }
  PrintBanner(out, edition);
  if (line.what == "--help") {
    PrintUsage(out, edition);
    PrintMigrateUsage(out);
    return kExitConverted;
  }
  if (!line.what.empty() && EqualIgnoringCase(line.what, "migrate")) {
    Diagnostics diag(err, ProgramName(edition));
    Session session{edition, out, diag, std::move(clock)};
    const int status = RunMigrate(session, args);
    out.flush();
    return status;
  }
  for (const Dispatch& row : kDispatch) {
    if (!line.what.empty() && EqualIgnoringCase(line.what, row.keyword)) {
      Diagnostics diag(err, ProgramName(edition));
      Session session{edition, out, diag, std::move(clock)};
      const bool converted = row.convert(session, line);
      out.flush();
      return converted && diag.errors() == 0 ? kExitConverted : kExitFailed;
    }
  }
  PrintUsage(out, edition);
  return kExitUsage;
}

}  // namespace tamup
