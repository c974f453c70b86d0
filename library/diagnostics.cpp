#include "library/diagnostics.h"

namespace tamup {

void Diagnostics::Error(std::string_view subject, std::string_view cause) {
  ++errors_;
  err_ << program_ << ": " << subject << ": " << cause << '\n';
}

void Diagnostics::FileError(const platform::Status& status, std::string_view folder) {
  std::string cause = status.cause();
  const bool plain_prefix = !folder.empty() && folder.back() != '\\' && folder.back() != '/';
  if (plain_prefix) {
    cause += " (the folder \"";
    cause += folder;
    cause += "\" must end in \\ or /)";
  }
  Error(status.path(), cause);
}

void Diagnostics::Warning(std::string_view subject, std::string_view text) {
  ++warnings_;
  err_ << program_ << ": warning: " << subject << ": " << text << '\n';
}

void Diagnostics::Note(std::string_view subject, std::string_view text) {
  err_ << program_ << ": " << subject << ": " << text << '\n';
}

}  // namespace tamup
