#include "dump/program.h"

#include <optional>

#include "dump/check_report.h"
#include "dump/kinds.h"
#include "dump/show.h"
#include "legacy/user.h"
#include "library/diagnostics.h"
#include "library/exit_status.h"
#include "platform/file.h"

namespace tamup::dump {

namespace {

constexpr const char* kProgram = "tamdump";

struct DumpLine {
  bool help = false;
  bool version = false;
  bool old = false;
  bool strict = false;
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

// Parses `args` into `line`; on bad usage returns its cause.
std::string Parse(const std::vector<std::string>& args, DumpLine& line) {
  bool fields = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option's value follows it or stands after "=".
    const auto value = [&](const std::string& option, std::string& to) {
      if (arg.rfind(option + "=", 0) == 0) {
        to = arg.substr(option.size() + 1);
        return true;
      }
      if (arg != option) return false;
      if (i + 1 == args.size()) return false;
      to = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--strict") {
      line.strict = true;
    } else if (arg == "--json") {
      line.show.form = Form::Json;
    } else if (arg == "--old" || arg == "--old=2.41" || arg == "--old=2.40") {
      line.old = true;
    } else if (arg.rfind("--old=", 0) == 0) {
      return arg + ": the old release is 2.41 or 2.40";
    } else if (value("--kind", line.kind)) {
    } else if (value("--fields", text)) {
      line.show.fields = SplitFields(text);
      fields = true;
      if (line.show.fields.empty()) return "--fields: no field named";
    } else if (value("--check", text)) {
      line.check = text;
    } else if (arg.size() > 1 && arg[0] == '-') {
      const bool takes_value = arg == "--kind" || arg == "--fields" || arg == "--check";
      return arg + ": no such option" + (takes_value ? " without a value" : "");
    } else {
      line.files.push_back(arg);
    }
  }
  if (line.help || line.version) return {};
  if (fields && line.show.form != Form::Json) line.show.form = Form::Table;
  if (line.strict && !line.check) return "--strict goes with --check";
  if (line.check) {
    if (!line.files.empty() || line.old || !line.kind.empty() || fields || line.show.form == Form::Json) {
      return "--check takes a folder and nothing else";
    }
    return {};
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
  out << "Usage:  tamdump [--old[=2.40]] [--kind NAME] [--fields A,B,...] [--json] FILE...\n"
      << "        tamdump --check DIR\n\n"
      << "Shows the records of data files of TamrinBBS 3.00, or of 2.41 and 2.40 with\n"
      << "--old, as text; never writes to them. The kind of a file is known from its\n"
      << "name:\n"
      << "  " << KindNames(false) << "\n"
      << "  with --old: " << KindNames(true) << "\n\n"
      << "  --kind NAME    read every FILE as the file NAME, whatever it is called\n"
      << "  --fields A,B   only these fields, as a table of one row per record\n"
      << "  --json         one JSON object per record\n"
      << "  --check DIR    check every file of 3.00 in DIR for damage\n"
      << "  --help         this text\n"
      << "  --version      the version\n\n"
      << "Exit status: 0 when all is well, 1 for bad usage, 2 when a file could not be\n"
      << "read whole or the check found anything.\n";
}

// users.bbs holds each user's password scrambled with the user's name; as
// users.bbs it is never shown, but read as another kind its bytes would
// be. A file named users.bbs, or one whose size is a whole number of
// users.bbs records and not of the kind asked for, is read as users.bbs or
// not at all.
std::string PasswordsRefused(const std::string& path, const FileKind& kind) {
  const FileKind& users = *KindNamed(legacy::user_layout::kFileName, true);
  if (&kind == &users) return {};
  if (KindOfFile(path, true) == &users) {
    return path + ": holds passwords, so it is read only as users.bbs: give --old and no other --kind";
  }
  platform::File file;
  std::uint64_t length = 0;
  if (!file.Open(path, platform::kReadOnly).ok() || !file.Length(length).ok()) return {};
  const bool fits_users = length > 0 && length % users.record_size == 0;
  const bool fits_kind = length >= kind.header_size && (length - kind.header_size) % kind.record_size == 0;
  if (!fits_users || fits_kind) return {};
  return path + ": its size fits users.bbs, which holds passwords, and not " + kind.name +
         ": read it as users.bbs (--old) or not at all";
}

// The kind of each file, or the cause why one has none.
std::string KindsOf(const DumpLine& line, std::vector<const FileKind*>& kinds) {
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
    if (const std::string refused = PasswordsRefused(path, *kind); !refused.empty()) return refused;
    if (const std::string unknown = UnknownField(*kind, line.show.fields); !unknown.empty()) {
      return "--fields: " + kind->name + " has no field " + unknown;
    }
    kinds.push_back(kind);
  }
  return {};
}

}  // namespace

int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  DumpLine line;
  std::string usage = Parse(args, line);
  std::vector<const FileKind*> kinds;
  if (usage.empty() && !line.help && !line.version && !line.check) usage = KindsOf(line, kinds);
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
    const std::size_t findings = PrintCheck(CheckFolder(*line.check), line.strict, out, diag);
    out.flush();
    return findings == 0 && diag.errors() == 0 ? kExitConverted : kExitFailed;
  }
  for (std::size_t i = 0; i < line.files.size(); ++i) {
    if (line.files.size() > 1 && line.show.form == Form::Table) out << (i > 0 ? "\n" : "") << line.files[i] << ":\n";
    ShowFile(line.files[i], *kinds[i], line.show, out, diag);
  }
  return diag.errors() == 0 ? kExitConverted : kExitFailed;
}

}  // namespace tamup::dump
