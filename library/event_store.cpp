#include "library/event_store.h"

#include <vector>

#include "library/replacement.h"
#include "library/checksum.h"
#include "platform/file.h"

namespace tamup {

using namespace event_layout;
using platform::Status;

namespace {

template <std::size_t N>
void PutBytes(RecordImage& image, std::size_t offset, const std::array<std::uint8_t, N>& bytes) {
  for (std::size_t i = 0; i < N; ++i) image.Put8(offset + i, bytes[i]);
}

// The minute of the day at which a listed event ends, summed in 16 bits as
// the scheduler does, so that a sum past 65535 wraps and sorts by its rest.
std::uint16_t EndTime(const std::uint8_t* record) {
  return static_cast<std::uint16_t>(record[kStartHour] * 60 + record[kStartMinute] +
                                    DecodeFixed16(record + kDuration));
}

}  // namespace

EventStore::EventStore(const std::string& path) : path_(LowerCase(path)) {
  if (path_.find('.') == std::string::npos) path_ += ".dat";
}

RecordImage EventStore::Image() const {
  RecordImage image(kSize);
  Label.Store(image, kLabel);
  image.Put8(kStartHour, StartHour);
  image.Put8(kStartMinute, StartMinute);
  std::uint16_t days = 0;
  for (std::size_t day = 0; day < Days.size(); ++day) {
    if (Days[day] == 1) days |= static_cast<std::uint16_t>(1u << day);
  }
  image.Put16(kDays, days);
  image.Put16(kDuration, Duration);
  image.Put16(kLastDay, LastDay);
  PutBytes(image, kOptions40, Options40);
  Address.Store(image, kAddress);
  PutBytes(image, kOptions76, Options76);
  image.Put16(kNumber80, Number80);
  PutBytes(image, kOptions82, Options82);
  Text88.Store(image, kText88);
  Text152.Store(image, kText152);
  image.Put16(kNumber280, Number280);
  image.Put16(kNumber282, Number282);
  PutBytes(image, kOptions284, Options284);
  return image;
}

Status EventStore::Add() {
  const RecordImage record = Image();
  const std::uint16_t end = EndTime(record.data());
  std::uint16_t place = 1;
  const std::uint8_t* listed = events_.First();
  while (listed && EndTime(listed) < end) {
    listed = events_.Next();
    ++place;
  }
  const bool held = listed ? InsertBeforeCursor(record) : events_.Add(record.bytes());
  if (!held) return Status::Failed(path_, "no room in memory for another event");
  Position = place;
  return Status::Ok();
}

// The list inserts only after its cursor. In front of a later event the new
// one goes after that event's predecessor; in front of the first it goes
// second, a copy of the first goes third, and the first is dropped.
bool EventStore::InsertBeforeCursor(const RecordImage& record) {
  if (events_.Previous()) return events_.InsertAfter(record.bytes());
  const std::uint8_t* at = events_.Current();
  const std::vector<std::uint8_t> first(at, at + events_.CurrentLength());
  if (!events_.InsertAfter(record.bytes())) return false;
  if (!events_.InsertAfter(first)) {
    events_.Remove();  // the cursor is on the new event: the list is as it was
    return false;
  }
  events_.First();
  events_.Remove();  // leaves the cursor on the new event
  return true;
}

Status EventStore::Save() {
  Replacement replacement(path_);
  if (Status s = replacement.Prepare(); !s.ok()) return s;
  platform::File file;
  const platform::OpenMode mode{platform::Access::Write, true, true, platform::Sharing::DenyNone, true};
  if (Status s = file.Open(replacement.temporary(), mode); !s.ok()) return s;
  // One write for the whole list rather than one per event.
  std::vector<std::uint8_t> events;
  events.reserve(events_.Count() * kSize);
  for (const std::uint8_t* event = events_.First(); event; event = events_.Next()) {
    events.insert(events.end(), event, event + kSize);
  }
  if (Status s = file.Write(events); !s.ok()) return s;
  if (Status s = file.Close(); !s.ok()) return s;
  return replacement.Commit();
}

}  // namespace tamup
