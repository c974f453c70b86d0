/*
 * Builds each message as one line in a shared buffer and writes the buffer to the error stream.
 * Warnings wait there until 64 KiB are held; errors, notices and the summary add their line and
 * flush at once, so lines come out in the order they were given. The stream is held by reference
 * and must outlive the object, whose destructor still writes to it.
 */
#include "library/diagnostics.h"

namespace tamup {
namespace {

// Held warnings are written once they fill this much, so that a run that
// warns of every record costs one write per many lines.
constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

Diagnostics::~Diagnostics() { Flush(); }

// `tag` brings its own colon and blank: "warning: " gives "<program>: warning: <subject>: <text>".
void Diagnostics::Hold(std::string_view subject, std::string_view text, std::string_view tag) {
  held_ += program_;
  held_ += ": ";
  held_ += tag;
  held_ += subject;
  held_ += ": ";
  held_ += text;
  held_ += '\n';
}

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

void Diagnostics::Warning(std::string_view subject, std::string_view text) {
  ++warnings_;
  // Every subject starts with an empty prefix, hence the first test. With copies "tmp/" and
  // originals "bbs/", "tmp/msg.dat" is shown as "bbs/msg.dat".
  if (!copies_.empty() && subject.starts_with(copies_)) {
    Hold(originals_ + std::string(subject.substr(copies_.size())), text, "warning: ");
  } else {
    Hold(subject, text, "warning: ");
  }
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
