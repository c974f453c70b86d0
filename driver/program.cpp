/*
 * Turns the words of the command line into one run and its exit status. ParseCommandLine reads
 * them by one grammar for all options, and RunProgram then settles version, faults and help in
 * that order before choosing between migrate and a row of the kind table. Only there are options
 * and folders checked against what the chosen work takes, so a usage error ends the run before a
 * Session exists. Convert and RunMigrate each build the Session and hand over to the conversion
 * proper.
 */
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
constexpr std::string_view kMigrateKeyword = "migrate";
// Handed to NearestKeyword beside the word typed, so that a misspelt migrate gets a hint too,
// although it has no row in the table.
constexpr std::array<std::string_view, 1> kMoreWords = {kMigrateKeyword};

// Every option of the program; a kind of data takes the first three, migrate
// every one.
constexpr std::array kOptions = {
    OptionRule{"-N"},
    OptionRule{"--help"},
    OptionRule{"--version"},
    OptionRule{"--add"},
    OptionRule{"--dry-run"},
    OptionRule{"--keep", OptionValue::Required},
    OptionRule{"--nodes", OptionValue::Required},
    OptionRule{"--replace"},
    OptionRule{"--skip", OptionValue::Required},
    OptionRule{"--undo"},
};
// Counts from the front of kOptions: -N, --help and --version. An option added for the kinds must
// stand among the first and raise this number; one added for migrate alone must come after them.
constexpr std::size_t kKindOptions = 3;

// A usage error: named on standard error, nothing converted.
int UsageError(std::ostream& err, Edition edition, std::string_view subject, std::string_view cause) {
  Diagnostics diag(err, ProgramName(edition));
  diag.Error(subject, std::string(cause) + " (" + ProgramName(edition) + " --help lists what it takes)");
  return kExitUsage;
}

// "; did you mean users?" when `word` is near a word the program takes.
std::string NearHint(std::string_view word) {
  const std::string_view near = NearestKeyword(word, kMoreWords);
  return near.empty() ? "" : "; did you mean " + std::string(near) + "?";
}

// The first option given that is none of the first `taken` of kOptions.
const GivenOption* OptionNotTaken(const CommandLine& line, std::size_t taken) {
  const auto* end = kOptions.begin() + taken;
  // With `taken` 3, a line with --help and --add gives --add. The pointer leads into `line` and is
  // good only as long as that is.
  for (const GivenOption& given : line.parsed.options) {
    if (std::none_of(kOptions.begin(), end, [&](const OptionRule& o) { return o.name == given.name; })) return &given;
  }
  return nullptr;
}

int Convert(const KindRow& row, std::string_view keyword, const CommandLine& line, Edition edition, std::ostream& out,
            std::ostream& err, platform::Env& env) {
  Diagnostics diag(err, ProgramName(edition));
  Session session{edition, out, diag, env};
  // File names are put directly behind the prefix, so a folder given as "old" would lead to
  // "oldsysfile.dat"; CheckPrefix refuses that. `to` is checked only for rows that use it as a
  // prefix.
  if (!CheckPrefix(session, line.from) || (row.to_is_prefix && !CheckPrefix(session, line.to))) return kExitFailed;
  const Conversion converted =
      row.convert(session, {.from = line.from, .to = line.to, .short_names = line.short_names});
  // Flushed ahead of the summary, so that the conversion's own output comes first where both
  // streams share a screen.
  out.flush();
  // An error reported on the way fails the run even when the conversion returned a result, and no
  // summary is printed then.
  if (!converted || diag.errors() != 0) return kExitFailed;
  diag.Summary(keyword, SummaryText(*converted));
  return kExitConverted;
}

int RunKind(const KindRow& row, std::string_view keyword, const CommandLine& line, Edition edition, std::ostream& out,
            std::ostream& err, platform::Env& env) {
  // The parser accepts migrate's options on any line, so a kind has to turn them away itself.
  if (const GivenOption* option = OptionNotTaken(line, kKindOptions)) {
    return UsageError(err, edition, option->word, std::string(keyword) + " takes no such option");
  }
  if (line.folders.size() > 2) return UsageError(err, edition, line.folders[2], "one word too many");
  return Convert(row, keyword, line, edition, out, err, env);
}

// The usage errors of migrate's own options and folders; empty when none.
UsageFault MigrateFault(const CommandLine& line) {
  // One fault is reported, the first found, so the order of the tests decides which.
  // MigrateRequestOf relies on the folder counts checked here.
  const ParsedLine& parsed = line.parsed;
  for (const std::string& kind : parsed.Values("--skip")) {
    if (!KindNamed(kind)) return {kind, "no such kind of data to skip" + NearHint(kind)};
  }
  // Serves as the limit and as the index of the first word too many: in "migrate --undo a b" it is
  // 1, which names b.
  const std::size_t folders = parsed.Has("--undo") ? 1 : 2;
  if (line.folders.size() > folders) return {line.folders[folders], "one word too many"};
  if (parsed.Has("--undo")) {
    // -N is not in this list and so may stand beside --undo.
    for (const char* other : {"--add", "--replace", "--dry-run", "--keep", "--nodes", "--skip"}) {
      if (parsed.Has(other)) return {other, "does not go with --undo, which puts the new folder back as it was"};
    }
    if (line.folders.empty()) return {std::string(kMigrateKeyword), "--undo needs the new system's folder"};
    return {};
  }
  if (parsed.Has("--add") && parsed.Has("--replace")) {
    return {"--replace", "does not go with --add: one adds to the system there, the other replaces it"};
  }
  if (parsed.Has("--keep") && !parsed.Has("--dry-run")) return {"--keep", "goes with --dry-run"};
  // The default `from` of a kind does not help here: `folders` holds only what was typed, so
  // migrate needs both named.
  if (line.folders.size() < folders) {
    return {std::string(kMigrateKeyword), "needs two folders, the old system's and the new one's"};
  }
  return {};
}

// Call it only after MigrateFault found nothing, as the folders are indexed without a check.
MigrateRequest MigrateRequestOf(const CommandLine& line) {
  const ParsedLine& parsed = line.parsed;
  MigrateRequest request;
  request.undo = parsed.Has("--undo");
  if (request.undo) {
    // An undo has one folder, the new system's, so the first word is `to` here, not `from`.
    request.to = line.folders[0];
  } else {
    request.from = line.folders[0];
    request.to = line.folders[1];
  }
  request.add = parsed.Has("--add");
  request.dry_run = parsed.Has("--dry-run");
  // Value gives null for an option not on the line, and the request then keeps its default.
  if (const std::string* nodes = parsed.Value("--nodes")) request.nodes = *nodes;
  request.replace = parsed.Has("--replace");
  request.skip = parsed.Values("--skip");
  if (const std::string* keep = parsed.Value("--keep")) request.keep = *keep;
  request.short_names = line.short_names;
  return request;
}

int RunMigrate(const CommandLine& line, Edition edition, std::ostream& out, std::ostream& err, platform::Env& env) {
  if (const UsageFault fault = MigrateFault(line); !fault.empty()) {
    return UsageError(err, edition, fault.word, fault.cause);
  }
  Diagnostics diag(err, ProgramName(edition));
  Session session{edition, out, diag, env};
  // Migrate settles the exit status itself; unlike in Convert, the count of errors is not
  // consulted here.
  const int status = Migrate(session, MigrateRequestOf(line));
  out.flush();
  return status;
}

}  // namespace

// Reports nothing itself: a fault of the grammar travels in `parsed` for RunProgram to show.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // As the old release did, tamup reads a word of one dash that is not -N as
  // a word of the line ("-NN" is no kind), and -N in any case.
  line.parsed = ParseLine(args, {.options = kOptions, .short_options_any_case = true, .dash_words_are_operands = true});
  const ParsedLine& parsed = line.parsed;
  line.short_names = parsed.Has("-N");
  line.help = parsed.Has("--help");
  line.version = parsed.Has("--version");
  if (!parsed.operands.empty()) {
    line.what = parsed.operands.front();
    line.folders.assign(parsed.operands.begin() + 1, parsed.operands.end());
  }
  if (!line.folders.empty()) line.from = line.folders[0];
  if (line.folders.size() > 1) line.to = line.folders[1];
  return line;
}

int RunProgram(const std::vector<std::string>& args, Edition edition, std::ostream& out, std::ostream& err,
               platform::Env& env) {
  const CommandLine line = ParseCommandLine(args);
  const UsageFault& fault = line.parsed.fault;
  // The version line comes without the banner, and only if the line has no fault; --help beside
  // --version wins.
  if (fault.empty() && line.version && !line.help) {
    out << ProgramName(edition) << ' ' << TAMUP_VERSION << ", TamrinBBS " << VersionText(edition) << " -> 3.00\n";
    return kExitConverted;
  }
  PrintBanner(out, edition);
  if (!fault.empty()) return UsageError(err, edition, fault.word, fault.cause);
  if (line.help) {
    PrintHelp(out, edition);
    return kExitConverted;
  }
  // Compared in lower case, so MIGRATE works too, and ahead of the table, which has no row for it.
  if (!line.what.empty() && LowerCase(line.what) == kMigrateKeyword) return RunMigrate(line, edition, out, err, env);
  std::string_view keyword;
  const KindRow* row = line.what.empty() ? nullptr : KindNamed(line.what, &keyword);
  // Null both for no word and for an unknown one. Both print the usage and exit alike, but only
  // the unknown word is reported as an error.
  if (row == nullptr) {
    PrintUsage(out, edition);
    // The error below may say that the kinds are listed above, so the list has to be out first.
    out.flush();
    if (!line.what.empty()) {
      const std::string hint = NearHint(line.what);
      Diagnostics(err, ProgramName(edition))
          .Error(line.what, "no such kind of data" + (hint.empty() ? "; the kinds are listed above" : hint));
    }
    return kExitUsage;
  }
  return RunKind(*row, keyword, line, edition, out, err, env);
}

}  // namespace tamup
