/*
 * Keeps each group's accumulator in a vector in first-seen order and finds it by key through a
 * hash map of positions. bytes_ adds up key and record sizes so Full can tell when the limit is
 * reached.
 */
#include "sql/execution/group_map.h"

namespace veltra {

std::vector<uint8_t>* TGroupMap::Find(std::string_view key) {
  const auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : &accumulators_[found->second];
}

std::vector<uint8_t>& TGroupMap::Add(std::string_view key, size_t record_size) {
  positions_.emplace(std::string(key), accumulators_.size());
  bytes_ += key.size() + record_size;
  return accumulators_.emplace_back(record_size, 0);
}

void TGroupMap::Clear() {
  positions_.clear();
  accumulators_.clear();
  bytes_ = 0;
}

}  // namespace veltra
