#include "driver/help_text.h"

#include <string>
#include <vector>

#include "driver/kind_table.h"

namespace tamup {

namespace {

// The usage text's list of kinds wraps before this column, as the old
// release's has it.
constexpr std::size_t kUsageWidth = 64;
// The help's column of what each kind converts.
constexpr std::size_t kWhatColumn = 31;

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

// "msg.dat and msg.idx in to", a line for each place the kind writes to.
std::string WhereItWrites(const KindRow& row) {
  std::string text;
  for (const Place place : {Place::To, Place::CurrentFolder}) {
    std::vector<std::string> names;
    for (const WrittenFile& file : row.writes) {
      if (file.place == place) names.emplace_back(file.name);
    }
    if (names.empty()) continue;
    if (!text.empty()) text += ",\n" + std::string(kWhatColumn, ' ');
    text += Listed(names) + (place == Place::To ? " in to" : " in the current folder");
  }
  return text;
}

void PrintKinds(std::ostream& out) {
  for (const KindRow* row : KindsInMigrateOrder()) {
    std::string words;
    for (std::string_view keyword : row->keywords) words += (words.empty() ? "" : ", ") + std::string(keyword);
    std::string line = "               " + words;
    line.resize(std::max(kWhatColumn, line.size() + 1), ' ');
    out << line << row->what << ": " << WhereItWrites(*row) << '\n';
  }
}

}  // namespace

const char* ProgramName(Edition edition) { return edition == Edition::Release240 ? "tamup240" : "tamup"; }

const char* VersionText(Edition edition) { return edition == Edition::Release240 ? "2.40" : "2.41"; }

void PrintBanner(std::ostream& out, Edition edition) {
  out << "\nTAMUP; TamrinBBS " << VersionText(edition) << " -> 3.00 File Conversion Utility\n";
  out << "Free to use and to pass on; it comes with no warranty of any kind.\n";
}

void PrintUsage(std::ostream& out, Edition edition) {
  out << "\nUsage:  tamup [what] [from] [to] [-N]\n\n";
  std::string line = "        what - What to convert: ";
  bool line_has_one = false;
  for (const KindRow& row : KindTable()) {
    const std::string keyword(row.keyword());
    if (line_has_one && line.size() + 2 + keyword.size() > kUsageWidth) {
      out << line << '\n';
      line = std::string(15, ' ');
      line_has_one = false;
    }
    line += (line_has_one ? ", " : "") + keyword;
    line_has_one = true;
  }
  out << line << '\n'
      << "        from - Location of the Tamrin " << VersionText(edition) << " files (default current directory)\n"
      << "        to   - Location where to write the new files (default current dir)\n"
      << "        -N   - Use short names instead of the area number for the message\n"
      << "               and file areas\n"
      << "\n";
}

void PrintHelp(std::ostream& out, Edition edition) {
  const std::string program = ProgramName(edition);
  out << "\nUsage:  " << program << " what [from] [to] [-N]\n\n"
      << "Converts one kind of data of a TamrinBBS " << VersionText(edition) << " system to release 3.00.\n\n"
      << "  what       the kind of data, in any letter case:\n";
  PrintKinds(out);
  out << "               migrate         every kind above, as one step: see below\n"
      << "  from       the folder of the old files, ending in \\ or / (default: the\n"
      << "             current folder)\n"
      << "  to         the folder for the new files, ending in \\ or / (default: the\n"
      << "             current folder)\n"
      << "  -N         key message and file areas by their short names instead of\n"
      << "             their numbers\n"
      << "  --help     show this text\n"
      << "  --version  show the version\n\n"
      << "Options may stand before, between or after the other words, a value after\n"
      << "its option or joined to it by = (--nodes=dir), and -- ends the options.\n\n"
      << "limits.dat and stats.dat are written to the current folder, whatever to is:\n"
      << "run tamup from inside the new system's folder.\n\n"
      << "Usage:  " << program << " migrate from to [--add | --replace] [--dry-run [--keep dir]]\n"
      << "                [--nodes dir] [--skip kind]... [-N]\n"
      << "        " << program << " migrate --undo to\n\n"
      << "Converts every kind of a whole system from `from` into `to` and checks the\n"
      << "result, all or nothing: `to` gets every file of the new system, or is left\n"
      << "as it was. limits.dat and stats.dat go into `to` too.\n"
      << "  --add        add to another system already in `to`; without it, a `to`\n"
      << "               that holds data of the new release no migrate recorded is\n"
      << "               refused (the same migrate again has nothing to do)\n"
      << "  --replace    migrate again into a `to` that holds an earlier migrate of\n"
      << "               the system, replacing it; --undo brings the earlier one back\n"
      << "  --dry-run    do everything but change `to`\n"
      << "  --keep dir   with --dry-run: leave the converted and checked files in dir,\n"
      << "               a folder that does not exist yet\n"
      << "  --nodes dir  the folder of the old node file, when config.dat names none\n"
      << "               that is found (a folder without one: the board has no nodes)\n"
      << "  --skip kind  leave the kind out; may be given more than once\n"
      << "  --undo       put `to` back as it was before the last migrate into it\n\n"
      << "Exit status:\n"
      << "  0    the kind was converted, or the system migrated (warnings may have\n"
      << "       been given); also after --help and --version\n"
      << "  1    no kind, an unknown kind or option, or a word too many was given\n"
      << "  2    the conversion or the migrate failed; standard error says why\n"
      << "  130  a migrate was stopped by Ctrl-C (SIGINT) before it moved a file in\n\n";
}

}  // namespace tamup
