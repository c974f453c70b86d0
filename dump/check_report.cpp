#include "dump/check_report.h"

#include "library/field_values.h"

namespace tamup::dump {

std::size_t PrintCheck(const FolderCheck& check, std::ostream& out, Diagnostics& diag) {
  for (const platform::Status& s : check.unreadable) diag.FileError(s);
  if (check.holds_no_file()) {
    diag.Error(check.folder.empty() ? "." : check.folder, "holds no file of the new release");
    return 0;
  }
  for (const Finding& finding : check.findings) {
    out << check.folder << finding.file << ": " << finding.record << ": " << finding.text << '\n';
  }
  for (const CheckedFile& file : check.files) {
    out << check.folder << file.name << ": ";
    if (!file.there) {
      out << "not there\n";
      continue;
    }
    if (file.has_header_kind) out << (file.header ? "header and " : "no header, ");
    out << Plural(file.records, "record") << ", "
        << (file.findings == 0 ? "no findings" : Plural(file.findings, "finding")) << '\n';
  }
  return check.findings.size();
}

}  // namespace tamup::dump
