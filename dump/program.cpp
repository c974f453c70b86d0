#include "dump/program.h"

#include <array>
#include <optional>

#include "dump/check_report.h"
#include "dump/kinds.h"
#include "dump/show.h"
#include "legacy/user.h"
#include "library/command_line.h"
#include "library/diagnostics.h"
#include "library/exit_status.h"
#include "library/migrate_record.h"
#include "platform/file.h"

namespace tamup::dump {

namespace {

constexpr const char* kProgram = "tamdump";

struct DumpLine {
  bool help = false;
  bool version = false;
  bool old = false;
  bool strict = false;
  bool list_fields = false;
  bool all = false;  // every finding of --check
  std::string kind;
  ShowOptions show;
  std::optional<std::string> check;
  std::vector<std::string> files;
};

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    if (comma > at) fields.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return fields;
}

constexpr std::array kOptions = {
    OptionRule{"--all"},
    OptionRule{"--check", OptionValue::Optional},
    OptionRule{"--fields", OptionValue::Required},
    OptionRule{"--help"},
    OptionRule{"--json"},
    OptionRule{"--kind", OptionValue::Required},
    OptionRule{"--list-fields"},
    OptionRule{"--old", OptionValue::Optional},
    OptionRule{"--raw"},
    OptionRule{"--strict"},
    OptionRule{"--version"},
};

// The folder of --check, given as --check=DIR or as the one word of the
// line; `line.files` holds the words.
std::string CheckFolderOf(const ParsedLine& parsed, DumpLine& line) {
  if (const std::string* folder = parsed.Value("--check")) {
    if (!line.files.empty()) return line.files.front() + ": one word too many";
    line.check = *folder;
    return {};
  }
  if (line.files.empty()) return "--check needs a folder";
  if (line.files.size() > 1) return line.files[1] + ": one word too many";
  line.check = line.files.front();
  line.files.clear();
  return {};
}

// Parses `args` into `line`; on bad usage returns its cause.
std::string Parse(const std::vector<std::string>& args, DumpLine& line) {
  const ParsedLine parsed = ParseLine(args, {.options = kOptions});
  if (!parsed.fault.empty()) return parsed.fault.word + ": " + parsed.fault.cause;
  line.help = parsed.Has("--help");
  line.version = parsed.Has("--version");
  if (line.help || line.version) return {};
  line.strict = parsed.Has("--strict");
  line.all = parsed.Has("--all");
  line.list_fields = parsed.Has("--list-fields");
  if (parsed.Has("--raw")) line.show.text = TextForm::Raw;
  if (parsed.Has("--json")) line.show.form = Form::Json;
  for (const GivenOption& old : parsed.options) {
    if (old.name != "--old") continue;
    if (old.has_value && old.value != "2.41" && old.value != "2.40")
      return old.word + ": the old release is 2.41 or 2.40";
    line.old = true;
  }
  if (const std::string* kind = parsed.Value("--kind")) line.kind = *kind;
  bool fields = false;
  if (const std::string* text = parsed.Value("--fields")) {
    line.show.fields = SplitFields(*text);
    if (line.show.fields.empty()) return "--fields: no field named";
    if (line.show.fields == std::vector<std::string>{"help"}) {
      line.list_fields = true;
      line.show.fields.clear();
    } else {
      fields = true;
    }
  }
  line.files = parsed.operands;
  if (fields && line.show.form != Form::Json) line.show.form = Form::Table;
  if (line.strict && !parsed.Has("--check")) return "--strict goes with --check";
  if (line.all && !parsed.Has("--check")) return "--all goes with --check";
  if (parsed.Has("--check")) {
    if (line.old || !line.kind.empty() || fields || line.show.form == Form::Json) {
      return "--check takes a folder and nothing else";
    }
    return CheckFolderOf(parsed, line);
  }
  if (line.files.empty()) return "no file named";
  return {};
}

std::string KindNames(bool old) {
  std::string names;
  for (const FileKind& kind : old ? OldKinds() : NewKinds()) names += (names.empty() ? "" : " ") + kind.name;
  return names;
}

void PrintHelp(std::ostream& out) {
  out << "Usage:  tamdump [--old[=2.40]] [--kind NAME] [--fields A,B,...] [--json] [--raw] FILE...\n"
      << "        tamdump --list-fields FILE...\n"
      << "        tamdump --check DIR [--strict] [--all]\n\n"
      << "Shows the records of data files of TamrinBBS 3.00, or of 2.41 and 2.40 with\n"
      << "--old, as text; never writes to them. The kind of a file is known from its\n"
      << "name:\n"
      << "  " << KindNames(false) << "\n"
      << "  with --old: " << KindNames(true) << "\n"
      << "2.41 and 2.40 lay these files out alike. Texts are shown in code page 437,\n"
      << "control bytes as \\xHH.\n\n"
      << "  --kind NAME    read every FILE as the file NAME, whatever it is called\n"
      << "  --fields A,B   only these fields, as a table of one row per record\n"
      << "  --list-fields  the fields of each FILE (also --fields help)\n"
      << "  --json         JSON Lines: one JSON object per record and line (jq; jq -s\n"
      << "                 for one array)\n"
      << "  --raw          texts byte for byte, every byte outside ASCII as \\xHH\n"
      << "  --check DIR    check every file of 3.00 in DIR\n"
      << "  --strict       with --check: notes count as damage\n"
      << "  --all          with --check: every finding, not only the first 10 of each\n"
      << "                 kind in each file\n"
      << "  --help         this text\n"
      << "  --version      the version\n\n"
      << "Options may stand before, between or after the files, a value after its\n"
      << "option or joined to it by = (--kind=msg.dat), and -- ends the options.\n\n"
      << "--check reports damage: a partial record, a wrong size word, an index entry\n"
      << "pointing nowhere or at another key, a record no index entry points at, a\n"
      << "link of unknown status, nodes or events out of order, stats.dat without\n"
      << "line 1. It reports as notes: a key or user name more than once, a user\n"
      << "without a name, a link to a tag no area of msg.dat or file.dat has (checked\n"
      << "only when that file is there), a link of zone 0.\n\n"
      << "Exit status: 0 when all is well (notes do not count but with --strict), 1\n"
      << "for bad usage, 2 when a file could not be read whole or the check found\n"
      << "damage.\n";
}

// Whether a file of `length` bytes is a whole number of records of `kind`.
bool Fits(const FileKind& kind, std::uint64_t length) {
  return length >= kind.header_size && (length - kind.header_size) % kind.record_size == 0;
}

// The length of the file at `path`; none when it cannot be told.
std::optional<std::uint64_t> LengthOf(platform::Env& env, const std::string& path) {
  platform::File file;
  std::uint64_t length = 0;
  if (!file.Open(env, path, platform::kReadOnly).ok() || !file.Length(length).ok()) return std::nullopt;
  return length;
}

// A file whose size fits users.bbs and not `kind` may be a users.bbs under
// another name; its bytes are not shown.
std::string PasswordsBySize(platform::Env& env, const std::string& path, const FileKind& kind) {
  const FileKind& users = *KindNamed(legacy::LegacyUser::kFileName, true);
  const std::optional<std::uint64_t> length = LengthOf(env, path);
  if (&kind == &users || !length || *length == 0 || !Fits(users, *length) || Fits(kind, *length)) return {};
  return "its size fits users.bbs, which holds passwords, and not " + kind.name +
         ": read it as users.bbs (--old) or not at all";
}

// users.bbs holds each user's password scrambled with the user's name; as
// users.bbs it is never shown, but read as another kind its bytes would
// be. A file named users.bbs, or one whose size is a whole number of
// users.bbs records and not of the kind it is read as, is read as
// users.bbs or not at all.
std::string PasswordsRefused(platform::Env& env, const std::string& path, const FileKind& kind) {
  const FileKind& users = *KindNamed(legacy::LegacyUser::kFileName, true);
  if (&kind == &users) return {};
  if (KindOfFile(path, true) == &users) {
    return path + ": holds passwords, so it is read only as users.bbs: give --old and no other --kind";
  }
  const std::string by_size = PasswordsBySize(env, path, kind);
  return by_size.empty() ? by_size : path + ": " + by_size;
}

// A file of a name both releases use, read as the release it is not of,
// would show nothing but garbage: when its size fits only the other
// release's layout, the cause, and what to give instead.
std::string OtherRelease(platform::Env& env, const std::string& path, const FileKind& kind) {
  const FileKind* other = KindNamed(kind.name, !kind.old);
  const std::optional<std::uint64_t> length = LengthOf(env, path);
  if (!other || !length || *length == 0 || Fits(kind, *length) || !Fits(*other, *length)) return {};
  return "its size, " + std::to_string(*length) + " bytes, fits only the " + kind.name + " of " +
         (kind.old ? "3.00: leave out --old" : "the old release: give --old");
}

// The kind of each file, or the cause why one has none.
std::string KindsOf(platform::Env& env, const DumpLine& line, std::vector<const FileKind*>& kinds) {
  for (const std::string& path : line.files) {
    const FileKind* kind = line.kind.empty() ? KindOfFile(path, line.old) : KindNamed(line.kind, line.old);
    if (!kind) {
      const std::string& name = line.kind.empty() ? path : line.kind;
      const bool other_release = line.kind.empty() ? KindOfFile(path, !line.old) : KindNamed(line.kind, !line.old);
      const char* hint = !other_release ? (line.kind.empty() ? "; give --kind" : "; tamdump --help lists them")
                         : line.old     ? " (it is one of 3.00: leave out --old)"
                                        : " (it is one of the old release: give --old)";
      return name + ": no kind of file of " + (line.old ? "the old release" : "3.00") + " has that name" + hint;
    }
    // A kind asked for that a file is not is the sysop's to correct; a file
    // known by its name that only looks like users.bbs is refused when it is
    // to be shown.
    if (!line.kind.empty()) {
      if (std::string refused = PasswordsRefused(env, path, *kind); !refused.empty()) return refused;
    }
    if (const std::string unknown = UnknownField(*kind, line.show.fields); !unknown.empty()) {
      std::string names;
      for (const std::string& name : FieldNames(*kind)) names += (names.empty() ? "" : ", ") + name;
      return "--fields: " + kind->name + " has no field " + unknown + "; its fields are " + names;
    }
    kinds.push_back(kind);
  }
  return {};
}

}  // namespace

int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, platform::Env& env) {
  DumpLine line;
  std::string usage = Parse(args, line);
  std::vector<const FileKind*> kinds;
  if (usage.empty() && !line.help && !line.version && !line.check) usage = KindsOf(env, line, kinds);
  if (!usage.empty()) {
    err << kProgram << ": " << usage << "\n" << kProgram << ": try tamdump --help\n";
    return kExitUsage;
  }
  if (line.help) {
    PrintHelp(out);
    return kExitConverted;
  }
  if (line.version) {
    out << kProgram << ' ' << TAMUP_VERSION << '\n';
    return kExitConverted;
  }
  Diagnostics diag(err, kProgram);
  if (line.check) {
    // A folder a migrate was stopped in holds some files of one system and
    // some of another: no check of it tells the sysop anything true.
    const std::string& folder = *line.check;
    const bool ends = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    if (const std::string unfinished = UnfinishedMigrate(env, folder.empty() || ends ? folder : folder + "/", folder);
        !unfinished.empty()) {
      diag.Error(folder, unfinished + "; it is checked once that is done");
      return kExitFailed;
    }
    const std::size_t findings = ReportCheck(env, folder, line.strict, line.all, out, diag);
    return findings == 0 && diag.errors() == 0 ? kExitConverted : kExitFailed;
  }
  if (line.list_fields) {
    for (std::size_t i = 0; i < line.files.size(); ++i) {
      if (line.files.size() > 1) out << (i > 0 ? "\n" : "") << line.files[i] << ":\n";
      for (const std::string& name : FieldNames(*kinds[i])) out << name << '\n';
    }
    return kExitConverted;
  }
  for (std::size_t i = 0; i < line.files.size(); ++i) {
    if (line.files.size() > 1 && line.show.form == Form::Table) out << (i > 0 ? "\n" : "") << line.files[i] << ":\n";
    if (const std::string other = OtherRelease(env, line.files[i], *kinds[i]); !other.empty()) {
      diag.Error(line.files[i], other);
      continue;
    }
    if (const std::string refused = PasswordsBySize(env, line.files[i], *kinds[i]); !refused.empty()) {
      diag.Error(line.files[i], refused);
      continue;
    }
    ShowFile(env, line.files[i], *kinds[i], line.show, out, diag);
  }
  return diag.errors() == 0 ? kExitConverted : kExitFailed;
}

}  // namespace tamup::dump
