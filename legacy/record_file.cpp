#include "legacy/record_file.h"

namespace tamup::legacy {

using platform::Status;

Status RecordFile::Open() { return file_.Open(path_, platform::kReadOnly); }

Status RecordFile::Next(RecordImage& record, bool& got) {
  got = false;
  std::size_t read = 0;
  if (Status s = file_.Read(record.bytes(), read); !s.ok()) return s;
  if (read == record_size_) {
    got = true;
  } else {
    trailing_ = read;
    (void)file_.Close();
  }
  return Status::Ok();
}

}  // namespace tamup::legacy
