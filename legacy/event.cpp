/*
 * Decodes an old event record and describes its fields, both from one field list, so the two
 * cannot disagree about an offset.
 */
#include "legacy/event.h"

#include "record/field_list.h"

namespace tamup::legacy {

using namespace sched_layout;

namespace {

// Start is signed and Duration is not: stored bytes FF FF give -1 for the one and 65535 for the
// other. Address covers three numbers from kZone on, without a point.
constexpr FieldList kFields(
    MakeField("Days", kDays, FieldKind::Flags, &LegacyEvent::Days),
    MakeField("Start", kStart, FieldKind::Signed, &LegacyEvent::Start),
    MakeField("Duration", kDuration, FieldKind::Number, &LegacyEvent::Duration),
    MakeField("Options", kOptions, FieldKind::Flags, &LegacyEvent::Options),
    MakeField("Number32", kNumber32, FieldKind::Number, &LegacyEvent::Number32),
    MakeField("Number34", kNumber34, FieldKind::Number, &LegacyEvent::Number34),
    MakeField("Label", kLabel, FieldKind::Text, &LegacyEvent::Label, kLabelRoom),
    MakeAddress("Address", kZone, &LegacyEvent::Zone, &LegacyEvent::Net, &LegacyEvent::Node));

}  // namespace

LegacyEvent LegacyEvent::Decode(const RecordImage& r) {
  LegacyEvent event;
  kFields.Decode(r, event);
  return event;
}

std::vector<FieldInfo> LegacyEvent::Fields() { return kFields.Describe(); }

}  // namespace tamup::legacy
