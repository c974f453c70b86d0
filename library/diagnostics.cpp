#include "library/diagnostics.h"

#include <algorithm>
#include <utility>

namespace tamup {
namespace {

// Held warnings are written once they fill this much, so that a run that
// warns of every record costs one write per many lines.
constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

Diagnostics::~Diagnostics() { Flush(); }

void Diagnostics::Hold(std::string_view subject, std::string_view text, std::string_view tag) {
  const std::size_t start = held_.size();
  held_ += program_;
  held_ += ": ";
  held_ += tag;
  held_ += subject;
  held_ += ": ";
  held_ += text;
  if (copy_) copy_(std::string_view(held_).substr(start));
  held_ += '\n';
}

void Diagnostics::Sorted(std::string line, std::string_view sort, std::string_view text) {
  if (copy_) copy_(line);
  const std::string name = sort.empty() ? SortOf(text) : std::string(sort);
  auto it = std::find_if(sorts_.begin(), sorts_.end(), [&](const WarningSort& s) { return s.sort == name; });
  if (it == sorts_.end()) it = sorts_.insert(sorts_.end(), WarningSort{name, 0, {}});
  ++it->count;
  if (it->first.size() < kept_) it->first.push_back(std::move(line));
}

std::string Diagnostics::SortOf(std::string_view text) {
  if (const std::size_t was = text.find(": was \""); was != std::string_view::npos)
    return std::string(text.substr(0, was));
  // What differs from one record to the next: its numbers and its texts.
  std::string sort;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (!quoted) sort += "\"...\"";
      quoted = !quoted;
    } else if (quoted) {
    } else if (c >= '0' && c <= '9') {
      if (sort.empty() || sort.back() != 'N') sort += 'N';
    } else {
      sort += c;
    }
  }
  return sort;
}

void Diagnostics::CopyLinesTo(std::function<void(std::string_view line)> copy) { copy_ = std::move(copy); }

void Diagnostics::SortWarnings(bool sort, std::size_t kept) {
  Flush();
  sorting_ = sort;
  kept_ = kept;
}

void Diagnostics::Echo(std::string_view line) {
  Flush();
  err_ << line << '\n';
  err_.flush();
}

std::vector<WarningSort> Diagnostics::TakeSorts() { return std::exchange(sorts_, {}); }

void Diagnostics::Flush() {
  if (held_.empty()) return;
  err_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
  err_.flush();
  held_.clear();
}

void Diagnostics::Error(std::string_view subject, std::string_view cause) {
  ++errors_;
  Hold(subject, cause);
  Flush();
}

std::string Diagnostics::SeparatorHint(std::string_view prefix) {
  // "C:" names the current folder of a drive, as DOS wrote it: "C:USERS.BBS".
  if (prefix.empty() || prefix.back() == '\\' || prefix.back() == '/' || prefix.back() == ':') return "";
  // Without the separator, folder "old" and name "users.bbs" would form "oldusers.bbs".
  return " (the folder \"" + std::string(prefix) + "\" must end in \\ or /)";
}

void Diagnostics::FileError(const platform::Status& status, std::string_view prefix) {
  Error(status.path(), status.not_found() ? status.cause() + SeparatorHint(prefix) : status.cause());
}

void Diagnostics::Warning(std::string_view subject, std::string_view text, std::string_view sort) {
  ++warnings_;
  std::string shown;
  if (!copies_.empty() && subject.starts_with(copies_)) {
    shown = originals_ + std::string(subject.substr(copies_.size()));
    subject = shown;
  }
  if (sorting_) {
    Sorted(program_ + ": warning: " + std::string(subject) + ": " + std::string(text), sort, text);
    return;
  }
  Hold(subject, text, "warning: ");
  if (held_.size() >= kHeldBytes) Flush();
}

void Diagnostics::ShowCopiesAs(std::string copies, std::string originals) {
  copies_ = std::move(copies);
  originals_ = std::move(originals);
}

void Diagnostics::Notice(std::string_view subject, std::string_view text) {
  Hold(subject, text);
  Flush();
}

void Diagnostics::Summary(std::string_view kind, std::string_view done) {
  // Counts all warnings given so far, including those already written.
  const std::string count = warnings_ == 0   ? "no warnings"
                            : warnings_ == 1 ? "1 warning"
                                             : std::to_string(warnings_) + " warnings";
  Hold(kind, std::string(done) + "; " + count);
  Flush();
}

}  // namespace tamup
