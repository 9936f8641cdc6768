// The names of the player records in memory, and the lookup from a name to
// every record that holds it. The names stand one after the other in one
// block of bytes and the lookup is an open-addressing table of record
// numbers, so that a record's name costs its bytes and a few more, and a
// lookup touches one or two cache lines instead of walking a tree of nodes.
//
// Two records may hold the same name (a damaged or hand-made database); a
// lookup then gives all of them, in record order.
#ifndef ZELSTAT_STATS_NAME_INDEX_H_
#define ZELSTAT_STATS_NAME_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelstat {

class NameIndex {
 public:
  NameIndex();

  // Room for `count` names without growing.
  void Reserve(size_t count);

  // The name of the next record (index size()).
  void Add(std::string_view name);

  size_t size() const { return starts_.size() - 1; }
  std::string_view Name(size_t index) const {
    return std::string_view(bytes_.data() + starts_[index], starts_[index + 1] - starts_[index]);
  }

  // The index of the first record holding `name`, or -1; the others that
  // hold it, in record order, are then in `*more` (nullptr when none).
  long Find(std::string_view name, const std::vector<std::uint32_t>** more) const;

 private:
  static std::uint32_t HashOf(std::string_view name);
  void Grow();
  // The slot that holds `name` or the empty one where it would go.
  size_t SlotOf(std::string_view name, std::uint32_t hash) const;

  std::string bytes_;                  // every name, one after the other
  std::vector<std::uint32_t> starts_;  // name i is bytes_[starts_[i], starts_[i + 1])
  std::vector<std::uint64_t> slots_;   // hash << 32 | (index + 1); 0 is an empty slot
  size_t mask_ = 0;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> more_;  // first index: later ones
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_NAME_INDEX_H_
