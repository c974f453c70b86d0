#pragma once

#include <string>
#include <utility>

namespace tamup::platform {

// The outcome of one file operation. A failure carries the name of the file
// as the program formed it and a cause a sysop can read, so that whoever
// reports it never has to know which call failed.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failed(std::string path, std::string cause, int code = 0) {
    Status s;
    s.ok_ = false;
    s.path_ = std::move(path);
    s.cause_ = std::move(cause);
    s.code_ = code;
    return s;
  }

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  // The operating system's error number, 0 when the failure has none.
  int code() const { return code_; }
  bool not_found() const;
  // The file is held by another: an exclusive open was refused, or (on
  // Windows) the file is open elsewhere in a mode that denies this use.
  // Trying again later may succeed.
  bool busy() const;

 private:
  bool ok_ = true;
  std::string path_;
  std::string cause_;
  int code_ = 0;
};

}  // namespace tamup::platform
