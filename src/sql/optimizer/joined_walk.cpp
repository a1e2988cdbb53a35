/*
 * Drives a depth-first nested-loop enumeration of the joined rows over the join tree's tables.
 * Walk moves an index up and down places_, calling Position to restart a table from its first or
 * last record and Step to advance it. places_ keeps, per table, its parent link and its matched
 * and NULL-row flags, and is rebuilt whenever the walk starts afresh at table 0. filters_ keeps
 * one TJoinFilter per link: ApplyLink creates it on first use and refreshes it afterwards. Reset
 * must run between executions so the cursor filters of the previous run are removed first.
 */
#include "sql/optimizer/joined_walk.h"

#include <algorithm>
#include <string>

#include "sql/optimizer/optimizer_plan.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"

namespace veltra {

TJoinedWalk::TJoinedWalk(TDataQuery& query, TJoinTree& tree, TEvaluationContext& context)
    : query_(query),
      tree_(tree),
      context_(context),
      residual_only_(query.Statement().ResidualOnly()) {}

TJoinedWalk::~TJoinedWalk() = default;

void TJoinedWalk::Reset() {
  for (const auto& link : tree_.Links) {
    if (link->Filter != nullptr) RemoveFilter(*link->Child->Cursor, link->Filter);
    link->Filter = nullptr;
  }
  // With filters_ emptied, the next ApplyLink for each link builds and installs a new filter
  // instead of refreshing one that was just removed.
  filters_.clear();
  // An empty places_ makes the next Next or Prior start over through First or Last.
  places_.clear();
}

bool TJoinedWalk::First() { return Walk(0, true, true); }

bool TJoinedWalk::Last() { return Walk(0, true, false); }

bool TJoinedWalk::Next() {
  // Steps only the innermost table; with three tables this is Walk(2, false, true), which
  // backtracks outward as needed.
  return places_.empty() ? First() : Walk(places_.size() - 1, false, true);
}

bool TJoinedWalk::NextFrom(size_t at) {
  if (places_.empty()) return First();
  // Out-of-range positions are clamped, so at = 5 with three tables steps table 2.
  return Walk(std::min(at, places_.size() - 1), false, true);
}

bool TJoinedWalk::Prior() {
  return places_.empty() ? Last() : Walk(places_.size() - 1, false, false);
}

bool TJoinedWalk::Walk(size_t at, bool fresh, bool forward) {
  // Only a fresh start at table 0 rebuilds places_; the driver table at index 0 keeps a null link.
  if (at == 0 && fresh) {
    places_.assign(tree_.Tables.size(), {});
    for (size_t each = 1; each < places_.size(); ++each) {
      places_[each].link = tree_.ParentLink(*tree_.Tables[each].Table);
    }
  }
  // On success the walk moves one table inward and restarts it; on failure it moves one table
  // outward and steps it. With tables A and B, if B finds nothing under a1, A steps to a2 and B
  // restarts. The result is true when the last table stands on a row and false when table 0 is
  // exhausted.
  while (true) {
    if (fresh ? Position(at, forward) : Step(at, forward)) {
      if (at + 1 == places_.size()) return true;
      ++at;
      fresh = true;
    } else {
      if (at == 0) return false;
      --at;
      fresh = false;
    }
  }
}

bool TJoinedWalk::Position(size_t at, bool forward) {
  TPlace& place = places_[at];
  // Clearing both flags means a left outer child can give its NULL row once per outer row.
  place.matched = false;
  place.null_row = false;
  // The link's condition is installed before the cursor is positioned, so the filter sees the
  // current record values of the earlier tables.
  if (place.link != nullptr && place.link->Condition != nullptr && !residual_only_) {
    ApplyLink(*place.link);
  }
  TDataCursor& cursor = *tree_.Tables[at].Table->Cursor;
  if (forward) {
    cursor.FirstRecord();
  } else {
    cursor.LastRecord();
  }
  return Step(at, forward);
}

bool TJoinedWalk::Step(size_t at, bool forward) {
  TPlace& place = places_[at];
  // After the NULL row has been returned, the next step ends this table for the current outer row.
  if (place.null_row) {
    place.null_row = false;
    return false;
  }
  TSourceTable& table = *tree_.Tables[at].Table;
  TDataCursor& cursor = *table.Cursor;
  // A zero result means a record was read into the table's buffer, which the conditions then read
  // through the context.
  while ((forward ? cursor.GetNextRecord(table.RecordBuffer)
                  : cursor.GetPriorRecord(table.RecordBuffer)) == 0) {
    if (Accepts(at)) {
      place.matched = true;
      return true;
    }
  }
  // The buffer is zero-filled once records run out, so that a NULL row reads as zeros.
  std::fill(table.RecordBuffer.begin(), table.RecordBuffer.end(), uint8_t{0});
  // A left outer child with no accepted record yields exactly one NULL row before it fails.
  if (place.link != nullptr && place.link->Type == kLeftOuterJoin && !place.matched) {
    place.matched = true;
    place.null_row = true;
    return true;
  }
  return false;
}

bool TJoinedWalk::Accepts(size_t at) {
  const TPlace& place = places_[at];
  // In residual-only mode the link condition is checked here for every record, because Position
  // installs no filter.
  if (residual_only_ && place.link != nullptr && place.link->Condition != nullptr &&
      !EvaluateCondition(*place.link->Condition, context_)) {
    return false;
  }
  TExpToken* extra = tree_.Tables[at].Extra.get();
  return extra == nullptr || EvaluateCondition(*extra, context_);
}

void TJoinedWalk::ApplyLink(TJoin& link) {
  // The filter slot is found by the link's position in tree_.Links.
  const size_t index =
      static_cast<size_t>(std::find_if(tree_.Links.begin(), tree_.Links.end(),
                                       [&](const auto& each) { return each.get() == &link; }) -
                          tree_.Links.begin());
  if (filters_.size() < tree_.Links.size()) filters_.resize(tree_.Links.size());
  std::unique_ptr<TJoinFilter>& filter = filters_[index];
  TDataCursor& cursor = *link.Child->Cursor;
  // First use of the link in this execution: fill the filter with the current values, then add and
  // activate it. It estimates costs only under JOINOPTIMIZECOSTS.
  if (filter == nullptr) {
    filter = std::make_unique<TJoinFilter>(*link.Condition, *link.Child);
    filter->Refill(context_);
    const bool costs = query_.Select.JoinOptimizeCosts;
    link.Filter =
        &AddFilter(cursor, filter->Tree(),
                   {.no_partial_compare = true, .narrowing = true, .estimate_costs = costs});
    ActivateFilter(cursor, link.Filter);
    link.Level = link.Filter->OptimizationLevel();
    // Plan lines are written only on this first install, so each link is described once per
    // execution.
    if (query_.CollectPlan()) DescribeLink(link);
    return;
  }
  // Later calls touch the cursor only when Refill reports new values.
  if (filter->Refill(context_)) RefreshFilter(cursor, *link.Filter);
}

void TJoinedWalk::DescribeLink(const TJoin& link) {
  AddConditionNotes(query_, *link.Condition);
  AddExpressionLines(query_, *link.Condition);
  std::string text = InstalledLevelText(*link.Filter);
  if (query_.Select.JoinOptimizeCosts) {
    text += " and is estimated to cost " + std::to_string(FilterCost(*link.Filter)) +
            " bytes per candidate row";
  }
  query_.AddPlanLine(text);
  query_.AddPlanLine("");
  // The child's extra condition is listed as un-optimized because Accepts evaluates it on each
  // record.
  const TExpToken* extra = tree_.Entry(*link.Child).Extra.get();
  if (extra != nullptr) {
    AddExpressionLines(query_, *extra);
    query_.AddPlanLine("is UN-OPTIMIZED");
    query_.AddPlanLine("");
  }
}

}  // namespace veltra
