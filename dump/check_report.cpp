/*
 * Turns the result of CheckFolder into text. With `all`, a sink prints the findings while the
 * check runs and the kept ones are not printed afterwards; without it, they are printed from the
 * finished FolderCheck. The counts per file come last in both cases. Findings and counts go
 * through one BlockOutput, which hands on its remainder when ReportCheck returns.
 */
#include "dump/check_report.h"

#include <map>
#include <utility>

#include "dump/block_output.h"
#include "record/field_values.h"

namespace tamup::dump {

namespace {

void PrintFinding(std::ostream& out, const std::string& folder, const Finding& finding) {
  out << folder << finding.file << ": " << finding.record << ": " << (finding.kind->damage ? "" : "note: ")
      << finding.text << '\n';
}

// Every finding, as the check makes it.
class EveryFinding : public FindingSink {
 public:
  explicit EveryFinding(std::ostream& out) : out_(out) {}
  void Found(const std::string& folder, const Finding& finding) override { PrintFinding(out_, folder, finding); }

 private:
  std::ostream& out_;
};

// The findings kept, each kind's last one followed by how many more of it
// there are.
void PrintKept(const FolderCheck& check, std::ostream& out) {
  std::map<std::pair<std::string, const FindingKind*>, std::size_t> shown;
  for (const Finding& finding : check.findings) {
    PrintFinding(out, check.folder, finding);
    const std::size_t count = check.Checked(finding.file).CountOf(finding.kind);
    // The equality makes this line come once, right after the last kept finding of a kind in a
    // file: if 10 are kept and 25 were counted, it says 15 more.
    if (++shown[{finding.file, finding.kind}] == kFindingsKept && count > kFindingsKept) {
      out << "\u2026 and " << count - kFindingsKept << " more of the same (`--all` shows every one)\n";
    }
  }
}

// " (2 links of zone 0, 1 link of unknown status)": the counts of the kinds
// of damage, or of the notes.
std::string KindCounts(const CheckedFile& file, bool damage) {
  std::string counts;
  for (const KindCount& count : file.kinds) {
    if (count.kind->damage != damage) continue;
    counts += (counts.empty() ? " (" : ", ") + std::to_string(count.count) + " " +
              (count.count == 1 ? count.kind->one : count.kind->many);
  }
  // Stays empty when no kind matched, so that the caller can append it as it is; a closing bracket
  // is added only where a first count has opened one.
  return counts.empty() ? counts : counts + ")";
}

void PrintCounts(const FolderCheck& check, std::ostream& out) {
  // Only the line of missing files uses this form; the lines of counts put check.folder in front
  // as it is, so that an empty folder leaves the bare file name.
  const std::string folder = check.folder.empty() ? "./" : check.folder;
  std::string missing;
  for (const CheckedFile& file : check.files) {
    if (!file.there) {
      missing += (missing.empty() ? "" : " ") + file.name;
      continue;
    }
    out << check.folder << file.name << ": ";
    // Only a file that gave neither a header nor a record ends here. One that broke off later
    // still gets its counts, marked below as not read to its end.
    if (!file.read_whole && file.records == 0 && !file.header) {
      out << "could not be read\n";
      continue;
    }
    if (file.has_header_kind) out << (file.header ? "header and " : "no header, ");
    out << Plural(file.records, "record") << ", "
        << (file.findings == 0 ? "no findings" : Plural(file.findings, "finding") + KindCounts(file, true));
    if (file.notes > 0) out << ", " << Plural(file.notes, "note") << KindCounts(file, false);
    if (!file.read_whole) out << "; not read to its end";
    if (!file.unchecked.empty()) out << "; " << file.unchecked;
    out << '\n';
  }
  if (!missing.empty()) out << folder << ": not there: " << missing << '\n';
}

}  // namespace

std::size_t ReportCheck(platform::Env& env, const std::string& folder, bool strict, bool all, std::ostream& out,
                        Diagnostics& diag) {
  BlockOutput block(out);
  EveryFinding every(block.stream());
  const FolderCheck check = CheckFolder(env, folder, all ? &every : nullptr);
  for (const platform::Status& s : check.unreadable) diag.FileError(s);
  if (check.holds_no_file()) {
    diag.Error(check.folder.empty() ? "." : check.folder, "holds no file of the new release");
    // The count is 0 although an error was reported, so a caller must look at diag.errors() as
    // well before it takes the folder as free of findings.
    return 0;
  }
  if (!all) PrintKept(check, block.stream());
  PrintCounts(check, block.stream());
  return check.Counted(strict);
}

}  // namespace tamup::dump
