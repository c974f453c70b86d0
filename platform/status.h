#pragma once

#include <string>
#include <utility>

namespace tamup::platform {

// What became of an operation, in the few sorts a caller decides by: a name
// that is not there, a name already taken, a file another holds, a right
// the user lacks, a full disk, data that is not what it must be, a run
// asked to stop, or any other failure of the system or the disk.
enum class Code { Ok, NotFound, Exists, Busy, Denied, NoSpace, Damaged, Interrupted, IO };

// The outcome of one file operation. A failure carries the name of the file
// as the program formed it and a cause a sysop can read, so that whoever
// reports it never has to know which call failed.
class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  // A failure of the system, sorted by its error number; with none, a
  // failure of the data itself (Code::Damaged).
  static Status Failed(std::string path, std::string cause, int os_error = 0) {
    return Failed(std::move(path), std::move(cause), CodeOf(os_error), os_error);
  }
  static Status Failed(std::string path, std::string cause, Code code, int os_error = 0) {
    Status s;
    s.code_ = code;
    s.path_ = std::move(path);
    s.cause_ = std::move(cause);
    s.os_error_ = os_error;
    return s;
  }

  bool ok() const { return code_ == Code::Ok; }
  Code code() const { return code_; }
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  // The operating system's error number, 0 when the failure has none.
  int os_error() const { return os_error_; }
  bool not_found() const { return code_ == Code::NotFound; }
  // The file is held by another: an exclusive open was refused, or (on
  // Windows) the file is open elsewhere in a mode that denies this use.
  // Trying again later may succeed.
  bool busy() const { return code_ == Code::Busy; }

  // The sort of an error number of the runtime.
  static Code CodeOf(int os_error);

 private:
  Code code_ = Code::Ok;
  std::string path_;
  std::string cause_;
  int os_error_ = 0;
};

}  // namespace tamup::platform
