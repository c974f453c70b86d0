#include "library/event_store.h"

#include <utility>
#include <vector>

#include "library/replacement.h"
#include "library/checksum.h"
#include "library/field_list.h"
#include "library/folder.h"
#include "platform/file.h"

namespace tamup {

using namespace event_layout;
using platform::Status;

namespace {

// The minute of the day at which a listed event ends, summed in 16 bits as
// the scheduler does, so that a sum past 65535 wraps and sorts by its rest.
std::uint16_t EndTime(const std::uint8_t* record) {
  return static_cast<std::uint16_t>(record[kStartHour] * 60 + record[kStartMinute] +
                                    DecodeFixed16(record + kDuration));
}

// Days: one byte per weekday in the current event, one bit per weekday in
// the record.
const FieldList kFields(MakeField("Label", kLabel, FieldKind::Text, &CurrentEvent::Label),
                        MakeField("StartHour", kStartHour, FieldKind::Number, &CurrentEvent::StartHour),
                        MakeField("StartMinute", kStartMinute, FieldKind::Number, &CurrentEvent::StartMinute),
                        MakeBits("Days", kDays, 2, &CurrentEvent::Days),
                        MakeField("Duration", kDuration, FieldKind::Number, &CurrentEvent::Duration),
                        MakeField("LastDay", kLastDay, FieldKind::Number, &CurrentEvent::LastDay),
                        MakeField("Options40", kOptions40, FieldKind::Number, &CurrentEvent::Options40),
                        MakeField("Address", kAddress, FieldKind::Text, &CurrentEvent::Address),
                        MakeField("Options76", kOptions76, FieldKind::Number, &CurrentEvent::Options76),
                        MakeField("Number80", kNumber80, FieldKind::Number, &CurrentEvent::Number80),
                        MakeField("Options82", kOptions82, FieldKind::Number, &CurrentEvent::Options82),
                        MakeField("Text88", kText88, FieldKind::Text, &CurrentEvent::Text88),
                        MakeField("Text152", kText152, FieldKind::Text, &CurrentEvent::Text152),
                        MakeField("Number280", kNumber280, FieldKind::Number, &CurrentEvent::Number280),
                        MakeField("Number282", kNumber282, FieldKind::Number, &CurrentEvent::Number282),
                        MakeField("Options284", kOptions284, FieldKind::Number, &CurrentEvent::Options284));

}  // namespace

std::vector<FieldInfo> CurrentEvent::Fields() { return kFields.Describe(); }

std::uint16_t EventEndTime(std::span<const std::uint8_t> record) { return EndTime(record.data()); }

EventStore::EventStore(const std::string& path) : path_(LowerCaseFileName(path)) {
  if (path_.find('.') == std::string::npos) path_ += ".dat";
}

RecordImage EventStore::Image() const {
  RecordImage image(kSize);
  kFields.Encode(*this, image);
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
  const Status prepared = replacement.Prepare();
  warnings_ = replacement.TakeWarnings();
  if (!prepared.ok()) return prepared;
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

std::vector<FileWarning> EventStore::TakeWarnings() { return std::exchange(warnings_, {}); }

}  // namespace tamup
