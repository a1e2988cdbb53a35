// The row limits of a canned result: MaxRowCount (the most candidates a loop takes, inserted or
// merged into a group) and TOP, applied by stopping the loop early (a plain result whose order
// is the loop's own), while adding (an order the result's primary index makes, DISTINCT: a row
// past the first n in that order goes again at once), or from the end of the primary index order
// after the loop (grouped results, merged queries).
#pragma once

#include <cstdint>
#include <span>

namespace veltra {

class TDataCursor;
class TDataQuery;

enum class TTopRule : uint8_t { trNone, trStopEarly, trWhileAdding, trFromEnd };

class TRowLimits {
 public:
  explicit TRowLimits(const TDataQuery& query);

  // Whether another candidate may be taken (MaxRowCount); counts it when so.
  bool Take();
  TTopRule Top() const { return rule_; }
  // Inserts `record` into `result` (the loop's insert options), then applies TOP while adding.
  // Answers whether the loop may go on (TOP stopping early ends it at n rows).
  bool Insert(TDataCursor& result, std::span<uint8_t> record);
  // TOP from the end: deletes rows from the end of the primary index order until at most n
  // remain. REQUIRES: the result's primary index is its current index.
  static void TrimFromEnd(TDataCursor& result, int32_t top);

 private:
  int32_t max_rows_;
  int32_t top_;
  TTopRule rule_ = TTopRule::trNone;
  int32_t taken_ = 0;
  int32_t added_ = 0;
};

}  // namespace veltra
