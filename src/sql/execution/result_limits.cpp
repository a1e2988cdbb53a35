/*
 * Turns a query's MaxRowCount and TOP into counters that a row loop consults. Take gates each
 * candidate, and Insert adds the candidate and enforces TOP either while adding or by stopping
 * early. TrimFromEnd removes surplus rows after the loop. The TOP rule is chosen once, in the
 * constructor, from the shape of the query.
 */
#include "sql/execution/result_limits.h"

#include <vector>

#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"

namespace veltra {
namespace {

TTopRule TopRuleOf(const TDataQuery& query) {
  const TSelectParts& select = query.Select;
  // A negative Top means the statement has no TOP clause.
  if (select.Top < 0) return TTopRule::trNone;
  if (!query.MergedQueries().empty() || select.HasGroupBy) return TTopRule::trFromEnd;
  // Stopping early is possible only for a plain result whose order comes from the loop itself,
  // meaning no ORDER BY or an ORDER BY that an index gives. HAVING and DISTINCT rule it out.
  if (select.Having == nullptr && !select.Distinct &&
      (select.OrderBy.empty() || select.OrderIndex.has_value())) {
    return TTopRule::trStopEarly;
  }
  return TTopRule::trWhileAdding;
}

}  // namespace

TRowLimits::TRowLimits(const TDataQuery& query)
    : max_rows_(query.MaxRowCount), top_(query.Select.Top), rule_(TopRuleOf(query)) {}

bool TRowLimits::Take() {
  if (max_rows_ >= 0 && taken_ >= max_rows_) return false;
  if (rule_ == TTopRule::trStopEarly && added_ >= top_) return false;
  ++taken_;
  return true;
}

bool TRowLimits::Insert(TDataCursor& result, std::span<uint8_t> record) {
  result.InsertRecord(record, {.reposition = false, .no_autoinc = true, .no_key_check = true});
  ++added_;
  // Once more than n rows are held, the row that sorts last in primary order is dropped, so the
  // result stays at n rows. The working index is then restored for the loop's own lookups.
  if (rule_ == TTopRule::trWhileAdding && added_ > top_) {
    const uint8_t working = result.CurrentIndex();
    SwitchIndex(result, kPrimarySlot);
    TrimFromEnd(result, top_);
    SwitchIndex(result, working);
    added_ = top_;
  }
  // For example, with top 3 and the stop-early rule, the third insert answers false and the loop
  // ends.
  return rule_ != TTopRule::trStopEarly || added_ < top_;
}

void TRowLimits::TrimFromEnd(TDataCursor& result, int32_t top) {
  if (top < 0) return;
  uint32_t count = result.GetRecordCount();
  std::vector<uint8_t> record(result.RecordSize());
  // Each deletion leaves the index cursor to find its place again: the last record is looked up
  // anew for every one.
  for (; count > static_cast<uint32_t>(top); --count) {
    result.LastRecord();
    if (result.GetPriorRecord(record) != 0) return;
    result.DeleteRecord(record, false);
  }
}

}  // namespace veltra
