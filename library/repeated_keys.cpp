#include "library/repeated_keys.h"

#include <algorithm>
#include <bit>

#include "library/checksum.h"

namespace tamup {

namespace {

// A radix sort by checksum in three passes of 11 bits, which keeps records
// of one checksum in the order they came: the checksums of a million keys
// sort in milliseconds, where a comparison sort takes a tenth of a second.
template <typename T, typename SumOf>
void SortBySum(std::vector<T>& items, const SumOf& sum_of) {
  std::vector<T> other(items.size());
  for (const int shift : {0, 11, 22}) {
    std::vector<std::size_t> starts((std::size_t{1} << 11) + 1, 0);
    for (const T& item : items) ++starts[((sum_of(item) >> shift) & 0x7FF) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    for (const T& item : items) other[starts[(sum_of(item) >> shift) & 0x7FF]++] = item;
    items.swap(other);
  }
}

}  // namespace

std::uint32_t KeySum(std::string_view key) {
  // The keys of the release are short: one fits here without a copy on the
  // heap.
  char upper[64];
  if (key.size() > sizeof upper) return StringCrc32(UpperCase(key));
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return StringCrc32(std::string_view(upper, key.size()));
}

SumSet::SumSet(std::size_t count) {
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * count, 2));
  slots_.assign(slots, 0);
  shift_ = 64 - std::countr_zero(slots);
}

// Checksums of the data's own texts are not made to spread: a multiply
// spreads them over the table.
std::size_t SumSet::SlotOf(std::uint32_t sum) const {
  return static_cast<std::size_t>((sum * 0x9E3779B97F4A7C15u) >> shift_);
}

void SumSet::Insert(std::uint32_t sum) {
  if (sum == 0) {
    zero_ = true;
    return;
  }
  for (std::size_t at = SlotOf(sum);; at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == sum) return;
    if (slots_[at] == 0) {
      slots_[at] = sum;
      return;
    }
  }
}

bool SumSet::Has(std::uint32_t sum) const {
  if (sum == 0) return zero_;
  for (std::size_t at = SlotOf(sum);; at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == sum) return true;
    if (slots_[at] == 0) return false;
  }
}

AreaTags::AreaTags(std::size_t areas) { in_order_.reserve(areas); }

void AreaTags::Add(std::string_view tag) { in_order_.push_back(KeySum(tag)); }

bool AreaTags::Has(std::uint32_t sum) {
  if (!last_ || last_->first != sum) last_.emplace(sum, Find(sum));
  return last_->second;
}

bool AreaTags::Find(std::uint32_t sum) {
  for (std::size_t at = next_; at < in_order_.size() && at < next_ + kAhead; ++at) {
    if (in_order_[at] == sum) {
      next_ = at + 1;
      return true;
    }
  }
  if (!all_) {
    all_.emplace(in_order_.size());
    for (const std::uint32_t each : in_order_) all_->Insert(each);
  }
  return all_->Has(sum);
}

RepeatedKeys::RepeatedKeys(std::size_t records, std::size_t width)
    : records_(std::min(records, kMostRecords)), width_(width) {
  sums_.reserve(records_);
  if (kept()) kept_.resize(records_ * kKeptWidth, '\0');
}

void RepeatedKeys::Add(std::size_t n, std::string_view key) {
  if (n >= records_) return;
  sums_.push_back({KeySum(key), static_cast<std::uint32_t>(n)});
  if (kept()) std::copy_n(key.data(), std::min(key.size(), kKeptWidth), kept_.begin() + n * kKeptWidth);
}

std::string_view RepeatedKeys::KeptKey(std::size_t n) const {
  const std::string_view slot = std::string_view(kept_).substr(n * kKeptWidth, kKeptWidth);
  return slot.substr(0, slot.find('\0'));
}

bool RepeatedKeys::Group() {
  SortBySum(sums_, [](const Sum& s) { return s.sum; });
  for (std::size_t at = 0; at < sums_.size();) {
    std::size_t end = at + 1;
    while (end < sums_.size() && sums_[end].sum == sums_[at].sum) ++end;
    if (end - at > 1) {
      if (group_of_.empty()) group_of_.assign(records_, kAlone);
      for (std::size_t i = at; i < end; ++i) group_of_[sums_[i].record] = static_cast<std::uint32_t>(groups_.size());
      groups_.push_back({sums_[at].record, {}, {}});
    }
    at = end;
  }
  sums_ = {};
  NumberInOrder();
  return !groups_.empty();
}

// Groups numbered in the order of their first records are met in that
// order in the second pass, rather than all over memory.
void RepeatedKeys::NumberInOrder() {
  std::vector<std::uint32_t> renumbered(groups_.size(), kAlone);
  std::vector<Shared> in_order;
  in_order.reserve(groups_.size());
  for (std::uint32_t& group : group_of_) {
    if (group == kAlone) continue;
    if (renumbered[group] == kAlone) {
      renumbered[group] = static_cast<std::uint32_t>(in_order.size());
      in_order.push_back(std::move(groups_[group]));
    }
    group = renumbered[group];
  }
  groups_ = std::move(in_order);
}

std::vector<std::uint32_t> RepeatedKeys::Compared() const {
  std::vector<std::uint32_t> compared;
  for (std::size_t n = 0; n < group_of_.size(); ++n) {
    if (group_of_[n] != kAlone) compared.push_back(static_cast<std::uint32_t>(n));
  }
  return compared;
}

std::optional<std::size_t> RepeatedKeys::EarlierOf(std::size_t n, std::string_view key) {
  if (n >= group_of_.size() || group_of_[n] == kAlone) return std::nullopt;
  Shared& group = groups_[group_of_[n]];
  upper_.assign(key);
  UpperCaseInPlace(upper_);
  // The first record of a group is the first of its records to pass.
  if (n == group.first) {
    group.key = upper_;
    return std::nullopt;
  }
  if (upper_ == group.key) return group.first;
  for (const auto& [other, first] : group.others) {
    if (upper_ == other) return first;
  }
  group.others.emplace_back(upper_, static_cast<std::uint32_t>(n));
  return std::nullopt;
}

}  // namespace tamup
