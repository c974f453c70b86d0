#include "library/in_place_journal.h"

#include <algorithm>

#include "library/checksum.h"

namespace tamup {

using platform::File;
using platform::Origin;
using platform::Status;

namespace {

// Anyone who may write in the folder could plant a link at the journal's
// name, so none is followed; it is read before it is emptied.
constexpr platform::OpenMode kJournalMode{.access = platform::Access::ReadWrite, .create = true, .own_file_only = true};

// Entries go out, and are summed, a block at a time: the checksum of the
// entries is that of each block folded in order.
constexpr std::size_t kBlock = 1 << 20;

std::array<std::uint32_t, 2> Words(std::uint64_t value) {
  return {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
}
std::uint64_t Value(const std::array<std::uint32_t, 2>& words) {
  return words[0] | static_cast<std::uint64_t>(words[1]) << 32;
}

// The seal's own checksum covers the entries' length and checksum.
std::uint64_t SealSum(const JournalSeal& seal) {
  const RecordImage image = ImageOf<kJournalSealFields>(seal);
  return Checksum64(image.bytes().subspan(8, 16));
}

Status ReadAt(File& file, std::uint64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  if (Status s = file.Seek(static_cast<std::int64_t>(offset), Origin::Start); !s.ok()) return s;
  return file.Read(bytes, got);
}

}  // namespace

std::vector<FieldInfo> JournalHeaderFields(std::vector<FieldInfo> head, std::size_t head_size) {
  kJournalSealFields.Describe(head, {}, head_size);
  return head;
}

InPlaceJournal::InPlaceJournal(platform::Env& env, std::string path, std::size_t head_size, std::string mark)
    : env_(env), path_(std::move(path)), head_size_(head_size), mark_(std::move(mark)) {}

Status InPlaceJournal::Open() {
  if (Status s = file_.Open(env_, path_, kJournalMode); !s.ok()) return s;
  // A second name of the journal could be any file of the sysop's; nothing
  // is read or written through it.
  platform::FileIdentity identity;
  if (Status s = file_.Identity(identity); !s.ok()) return s;
  if (identity.links > 1) {
    return Status::Failed(path_,
                          "has another name too (a hard link); refused, as this file is never written "
                          "through a link");
  }
  return file_.Length(found_length_);
}

// A head is written in one call of a few dozen bytes and synced before
// anything follows it, so a journal that holds less than a head, all of it
// the start of one (the mark as far as it goes, nothing else checked) or
// zeros, was cut there. Anything else without a whole head is no journal of ours.
Status InPlaceJournal::Inspect(Found& found, std::vector<std::uint8_t>& head, std::uint64_t& entry_bytes) {
  entry_bytes = 0;
  head.clear();
  if (found_length_ == 0) {
    found = Found::Nothing;
    return Status::Ok();
  }
  std::vector<std::uint8_t> top(static_cast<std::size_t>(std::min<std::uint64_t>(found_length_, entries_at())));
  std::size_t got = 0;
  if (Status s = ReadAt(file_, 0, top, got); !s.ok()) return s;
  top.resize(got);
  const std::size_t marked = std::min(top.size(), mark_.size());
  const bool starts_as_ours = std::equal(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(marked), mark_.begin());
  // A power cut may also leave the length of that first write with none of
  // its bytes.
  const bool zero = std::all_of(top.begin(), top.end(), [](std::uint8_t byte) { return byte == 0; });
  if (top.size() < head_size_ + 8 || (zero && found_length_ <= entries_at())) {
    found = starts_as_ours || zero ? Found::CutHead : Found::NotOurs;
    return Status::Ok();
  }
  const std::span<const std::uint8_t> head_bytes = std::span(top).first(head_size_);
  const std::uint64_t head_sum =
      DecodeFixed32(&top[head_size_]) | static_cast<std::uint64_t>(DecodeFixed32(&top[head_size_ + 4])) << 32;
  if (!starts_as_ours || head_sum != Checksum64(head_bytes)) {
    found = Found::NotOurs;
    return Status::Ok();
  }
  head.assign(head_bytes.begin(), head_bytes.end());
  found = Found::Unfinished;
  if (top.size() < entries_at()) return Status::Ok();
  const JournalSeal seal = DecodeAs<kJournalSealFields>(std::span<const std::uint8_t>(top).subspan(head_size_));
  const std::uint64_t bytes = Value(seal.EntryBytes);
  if (bytes == 0 || SealSum(seal) != Value(seal.SealSum) || found_length_ != entries_at() + bytes) {
    return Status::Ok();
  }
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t sum = 0;
  for (std::uint64_t at = 0; at < bytes;) {
    const std::span<std::uint8_t> part =
        std::span(block).first(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, bytes - at)));
    if (Status s = ReadEntries(at, part); !s.ok()) return s;
    sum = CombineChecksums(sum, Checksum64(part));
    at += part.size();
  }
  if (sum != Value(seal.EntrySum)) return Status::Ok();
  found = Found::Whole;
  entry_bytes = bytes;
  return Status::Ok();
}

Status InPlaceJournal::ReadEntries(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  if (Status s = ReadAt(file_, entries_at() + offset, bytes, got); !s.ok()) return s;
  if (got != bytes.size()) return Status::Failed(path_, "holds fewer bytes than were written to it");
  return Status::Ok();
}

Status InPlaceJournal::Discard() {
  if (Status s = file_.Truncate(0); !s.ok()) return s;
  found_length_ = 0;
  return file_.Seek(0, Origin::Start);
}

Status InPlaceJournal::Begin(std::span<const std::uint8_t> head) {
  head_.assign(head.begin(), head.end());
  JournalSeal seal;
  seal.HeadSum = Words(Checksum64(head));
  std::vector<std::uint8_t> top(head.begin(), head.end());
  const RecordImage seal_image = ImageOf<kJournalSealFields>(seal);
  top.insert(top.end(), seal_image.data(), seal_image.data() + seal_image.size());
  pending_.clear();
  pending_.reserve(kBlock);
  written_ = 0;
  sum_ = 0;
  if (Status s = file_.Seek(0, Origin::Start); !s.ok()) return s;
  if (Status s = file_.Write(top); !s.ok()) return s;
  if (Status s = file_.Sync(); !s.ok()) return s;
  // The journal's name must last too before the file it stands for is
  // touched.
  return platform::SyncFolder(env_, platform::FolderOf(path_));
}

Status InPlaceJournal::Append(std::span<const std::uint8_t> entries) {
  while (!entries.empty()) {
    const std::size_t room = kBlock - pending_.size();
    const std::size_t part = std::min(room, entries.size());
    pending_.insert(pending_.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(part));
    entries = entries.subspan(part);
    if (pending_.size() == kBlock) {
      if (Status s = Flush(); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

Status InPlaceJournal::Flush() {
  if (pending_.empty()) return Status::Ok();
  if (Status s = file_.Seek(static_cast<std::int64_t>(entries_at() + written_), Origin::Start); !s.ok()) return s;
  if (Status s = file_.Write(pending_); !s.ok()) return s;
  sum_ = CombineChecksums(sum_, Checksum64(pending_));
  written_ += pending_.size();
  pending_.clear();
  return Status::Ok();
}

Status InPlaceJournal::Seal() {
  if (Status s = Flush(); !s.ok()) return s;
  JournalSeal seal;
  seal.HeadSum = Words(Checksum64(head_));
  seal.EntryBytes = Words(written_);
  seal.EntrySum = Words(sum_);
  seal.SealSum = Words(SealSum(seal));
  const RecordImage seal_image = ImageOf<kJournalSealFields>(seal);
  if (Status s = file_.Seek(static_cast<std::int64_t>(head_size_), Origin::Start); !s.ok()) return s;
  if (Status s = file_.Write(seal_image.bytes()); !s.ok()) return s;
  return file_.Sync();
}

Status InPlaceJournal::Finish() {
  if (Status s = file_.Truncate(0); !s.ok()) {
    (void)file_.Close();
    return s;
  }
  if (Status s = file_.DeleteAndClose(); !s.ok()) return s;
  // Gone for good before the run says it is done, so that no power cut
  // brings back a journal that a later run would take for its own.
  return platform::SyncFolder(env_, platform::FolderOf(path_));
}

void InPlaceJournal::Keep() { (void)file_.Close(); }

}  // namespace tamup
