#include "driver/program.h"

#include <algorithm>
#include <array>

#include "driver/help_text.h"
#include "driver/kind_table.h"
#include "driver/migrate.h"
#include "library/checksum.h"

namespace tamup {
namespace {

// migrate runs every kind, and so stands outside the table.
constexpr const char* kMigrateKeyword = "migrate";
constexpr std::array kMigrateOptions = {Option{"--add"}, Option{"--dry-run"}, Option{"--nodes", true}};

// Every option some kind takes, so that the scan knows which take a value.
std::vector<Option> KnownOptions() { return {kMigrateOptions.begin(), kMigrateOptions.end()}; }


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

int Convert(const KindRow& row, std::string_view keyword, const CommandLine& line, Edition edition, std::ostream& out,
            std::ostream& err, platform::Env& env) {
  Diagnostics diag(err, ProgramName(edition));
  Session session{edition, out, diag, env};
  if (!CheckPrefix(session, line.from) || (row.to_is_prefix && !CheckPrefix(session, line.to))) return kExitFailed;
  const Conversion converted =
      row.convert(session, {.from = line.from, .to = line.to, .short_names = line.short_names});
  out.flush();
  if (!converted || diag.errors() != 0) return kExitFailed;
  diag.Summary(keyword, SummaryText(*converted));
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
  std::string_view keyword;
  const KindRow* row = line.what.empty() ? nullptr : KindNamed(line.what, &keyword);
  if (row == nullptr) {
    PrintUsage(out, edition);
    out.flush();
    if (!line.what.empty()) {
      Diagnostics(err, ProgramName(edition)).Error(line.what, "no such kind of data; the kinds are listed above");
    }
    return kExitUsage;
  }
  if (const std::string* option = OptionNotTaken(line, {})) {
    return UsageError(err, edition, *option, std::string(keyword) + " takes no such option");
  }
  return Convert(*row, keyword, line, edition, out, err, env);
}

}  // namespace tamup
