#include "legacy/file_area.h"

namespace tamup::legacy {

void LegacyFileArea::ReadLinked(const RecordImage& r) {
  // Picks four members from the full record's list, so their offsets are stated only once.
  kFileAreaFields.DecodeOnly(r, *this, &LegacyFileArea::AreaNumber, &LegacyFileArea::Name, &LegacyFileArea::EchoTag,
                             &LegacyFileArea::LinkText);
}

}  // namespace tamup::legacy
