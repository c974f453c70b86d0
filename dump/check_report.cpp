/*
 * Sends unreadable files to `diag` before anything is written to `out`, and gathers the names of
 * missing files while the counts are printed, so that they make one last line.
 */
#include "dump/check_report.h"

#include "record/field_values.h"

namespace tamup::dump {

std::size_t PrintCheck(const FolderCheck& check, bool strict, std::ostream& out, Diagnostics& diag) {
  for (const platform::Status& s : check.unreadable) diag.FileError(s);
  const std::string folder = check.folder.empty() ? "./" : check.folder;
  // RunDump also looks at diag.errors(), so the 0 returned here does not pass for a clean folder.
  if (check.holds_no_file()) {
    diag.Error(check.folder.empty() ? "." : check.folder, "holds no file of the new release");
    return 0;
  }
  for (const Finding& finding : check.findings) {
    // The folder stands directly before the file name, so one that is not empty has to end in its
    // separator.
    out << check.folder << finding.file << ": " << finding.record << ": " << (finding.damage ? "" : "note: ")
        << finding.text << '\n';
  }
  std::string missing;
  for (const CheckedFile& file : check.files) {
    if (!file.there) {
      missing += (missing.empty() ? "" : " ") + file.name;
      continue;
    }
    out << check.folder << file.name << ": ";
    if (file.has_header_kind) out << (file.header ? "header and " : "no header, ");
    out << Plural(file.records, "record") << ", "
        << (file.findings == 0 ? "no findings" : Plural(file.findings, "finding"));
    if (file.notes > 0) out << ", " << Plural(file.notes, "note");
    if (!file.areas_not_there.empty()) out << "; tags not matched to areas: no " << file.areas_not_there;
    out << '\n';
  }
  if (!missing.empty()) out << folder << ": not there: " << missing << '\n';
  return check.Counted(strict);
}

}  // namespace tamup::dump
