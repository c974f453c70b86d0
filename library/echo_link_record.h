#pragma once

// The record of a link file (echolink.dat, fecholnk.dat) and the status of
// its slots, apart from the image and the store, so that the journal of a
// link file and the file kinds can know it without knowing them.

#include <cstddef>
#include <cstdint>

#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// The status of a slot of a link file, and how many slots are read and
// written at a time.
namespace echo_link_slots {
constexpr std::uint16_t kInUse = 0;
constexpr std::uint16_t kFree = 1;  // every other byte of a free slot is zero

// The file is read and rewritten 32 records at a time.
constexpr std::size_t kChunkRecords = 32;
// EchoLinkImage reads the file some 64 KiB at a time. It writes what it
// saved some 3 MB at a time, in spans of up to some 3 MB that take in gaps
// of up to some 13 KB between the slots written; slots that lie so far
// apart that a span would sweep more than four slots for each one written
// wait, up to as many as the file holds.
constexpr std::size_t kLoadChunkRecords = 1280;
constexpr std::size_t kFlushRecords = 65536;
constexpr std::size_t kSweptPerPut = 4;
constexpr std::size_t kSpanRecords = 65536;
constexpr std::size_t kGapRecords = 256;
}  // namespace echo_link_slots

// What a link says: the address of the linked node and the marks it was
// written with.
struct EchoLink {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
  FixedText<32> Domain;
  std::uint8_t LessMark = 0;
  std::uint8_t GreaterMark = 0;
  std::uint8_t BangMark = 0;
  std::uint8_t ExtraMark1 = 0;
  std::uint8_t ExtraMark2 = 0;
};

// One record of a link file: a link and the key of the tag it belongs to.
struct EchoLinkRecord : EchoLink {
  std::uint16_t Status = echo_link_slots::kInUse;
  std::uint32_t Key = 0;
};

inline constexpr auto kEchoLinkFields = RecordFields<EchoLinkRecord, 51, EchoLink>(
    MakeField("Status", 0, FieldKind::Number, &EchoLinkRecord::Status),
    MakeField("Key", 2, FieldKind::Checksum, &EchoLinkRecord::Key),
    MakeAddress("Address", 6, &EchoLink::Zone, &EchoLink::Net, &EchoLink::Node, &EchoLink::Point),
    MakeField("Domain", 14, FieldKind::Text, &EchoLink::Domain),
    MakeField("LessMark", 46, FieldKind::Number, &EchoLink::LessMark),
    MakeField("GreaterMark", 47, FieldKind::Number, &EchoLink::GreaterMark),
    MakeField("BangMark", 48, FieldKind::Number, &EchoLink::BangMark),
    MakeField("ExtraMark1", 49, FieldKind::Number, &EchoLink::ExtraMark1),
    MakeField("ExtraMark2", 50, FieldKind::Number, &EchoLink::ExtraMark2));

}  // namespace tamup
