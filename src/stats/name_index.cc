/*
 * Appends names to one byte block and finds them through a table that doubles to stay at most half
 * full. Only a name's first record takes a slot; later ones go to a side list keyed by that
 * record's index. Names are never removed, so a probe can end at the first empty slot.
 */
#include "stats/name_index.h"

#include "base/hash.h"

namespace zelstat {

namespace {

// Must be a power of two, because `hash & mask_` picks the slot; doubling keeps it one.
constexpr size_t kFirstSlots = 64;

}  // namespace

NameIndex::NameIndex() : starts_{0}, slots_(kFirstSlots, 0), mask_(kFirstSlots - 1) {}

std::uint32_t NameIndex::HashOf(std::string_view name) {
  return static_cast<std::uint32_t>(ChecksumOf(name));
}

void NameIndex::Reserve(size_t count) {
  starts_.reserve(count + 1);
  bytes_.reserve(count * 12);
  while (slots_.size() < 2 * count) Grow();
}

size_t NameIndex::SlotOf(std::string_view name, std::uint32_t hash) const {
  for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const std::uint64_t entry = slots_[slot];
    if (entry == 0) return slot;
    if (static_cast<std::uint32_t>(entry >> 32) == hash &&
        Name(static_cast<std::uint32_t>(entry) - 1) == name)
      return slot;
  }
}

void NameIndex::Grow() {
  std::vector<std::uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (std::uint64_t entry : old) {
    if (entry == 0) continue;
    // The entries hold distinct names, so the kept hash is enough to place them again.
    size_t slot = static_cast<std::uint32_t>(entry >> 32) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = entry;
  }
}

void NameIndex::Add(std::string_view name) {
  const std::uint32_t index = static_cast<std::uint32_t>(size());
  bytes_.append(name);
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  // Grows before the slot is sought, since growing moves entries: the 32nd name gives 66 > 64,
  // hence 128 slots.
  if (2 * (size() + 1) > slots_.size()) Grow();
  const std::uint32_t hash = HashOf(name);
  const size_t slot = SlotOf(name, hash);
  if (slots_[slot] != 0) {
    more_[static_cast<std::uint32_t>(slots_[slot]) - 1].push_back(index);
    return;
  }
  // The 1 added keeps record 0 with hash 0 from looking like an empty slot.
  slots_[slot] = static_cast<std::uint64_t>(hash) << 32 | (index + 1);
}

long NameIndex::Find(std::string_view name, const std::vector<std::uint32_t>** more) const {
  *more = nullptr;
  const std::uint64_t entry = slots_[SlotOf(name, HashOf(name))];
  if (entry == 0) return -1;
  const std::uint32_t first = static_cast<std::uint32_t>(entry) - 1;
  if (!more_.empty()) {
    auto it = more_.find(first);
    if (it != more_.end()) *more = &it->second;
  }
  return first;
}

}  // namespace zelstat
