// TGroupMap: the groups of a grouped result while they are few enough to keep in memory, found
// by the stored bytes of their GROUP BY values (indicator and value of each column, a NULL as
// its indicator and zeros) instead of a search of the result's "GroupBy" index. The row loop
// moves them into the result table, in the order the groups were first seen, when the map is
// full or the loop ends, and then goes on through the index.
//
// Used by the statement's thread only, for one loop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltra {

// The most bytes of groups (accumulators and keys) kept in memory before they move to the result
// table.
inline constexpr size_t kMaxGroupBytesInMemory = 16u << 20;

class TGroupMap {
 public:
  // The accumulator of the group with `key`, or null when there is none yet.
  std::vector<uint8_t>* Find(std::string_view key);
  // A new group with `key` and an accumulator of `record_size` zero bytes.
  // REQUIRES: Find(key) is null.
  std::vector<uint8_t>& Add(std::string_view key, size_t record_size);
  size_t size() const { return accumulators_.size(); }
  bool Full() const { return bytes_ >= kMaxGroupBytesInMemory; }
  // The accumulators in the order their groups were first seen.
  std::vector<std::vector<uint8_t>>& Accumulators() { return accumulators_; }
  void Clear();

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, size_t, THash, std::equal_to<>> positions_;
  std::vector<std::vector<uint8_t>> accumulators_;
  size_t bytes_ = 0;
};

}  // namespace veltra
