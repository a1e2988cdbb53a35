// The join order: re-rooting the join tree at a smaller driver when that keeps the joins
// optimized.
#include <algorithm>
#include <limits>

#include "sql/optimizer/join_filters.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/optimizer/joined_rows_state.h"
#include "sql/optimizer/optimizer_plan.h"
#include "sql/optimizer/table_sets.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"

namespace veltra {

namespace {

// The lowest level of the link conditions on their child cursors, from OPTIMIZED.
uint8_t OverallLevel(const TJoinTree& tree) {
  // With no conditional links the level stays 2. These filters are never refilled: only their
  // trees, with the other tables' columns as NULL constants, are measured.
  uint8_t level = 2;
  for (const auto& link : tree.Links) {
    if (link->Condition == nullptr) continue;
    const TJoinFilter filter(*link->Condition, *link->Child);
    level = std::min(level, GetOptimizationLevel(*link->Child->Cursor, filter.Tree(), false));
  }
  return level;
}

// Whether every join condition refers only to its child and the tables before it.
bool ConditionsLookBack(const TJoinTree& tree) {
  for (const auto& link : tree.Links) {
    if (link->Condition == nullptr) continue;
    const size_t child = tree.IndexOf(*link->Child);
    for (TSourceTable* table : TablesOf(*link->Condition).Tables) {
      // IndexOf gives Tables.size() for a table not in the tree, so such a table also fails the
      // test.
      if (tree.IndexOf(*table) > child) return false;
    }
  }
  return true;
}

bool Candidate(const TJoinTree& tree, const TSourceTable& table,
               const std::vector<const TSourceTable*>& tried) {
  // The target of an UPDATE or DELETE, and what hangs below it through typed links, never drive.
  if (tree.Target != nullptr &&
      (&table == tree.Target || tree.ReachableThroughTyped(*tree.Target, table))) {
    return false;
  }
  const TJoin* link = tree.ParentLink(table);
  // The current driver has no parent link, so it is never a candidate. Only inner children whose
  // parents do not hang below a left outer link qualify, and each only once.
  return link != nullptr && link->Type == kInnerJoin && !tree.OnOuterSide(*link->Parent) &&
         std::find(tried.begin(), tried.end(), &table) == tried.end();
}

}  // namespace

void TJoinedRows::OrderJoins() {
  TState& state = *state_;
  TJoinTree& tree = state.tree;
  // Runs once per state. declared_order keeps the join description from before any re-rooting,
  // even when no reordering follows.
  if (state.ordered || tree.Tables.size() < 2) return;
  state.ordered = true;
  state.declared_order = JoinDescription(tree);
  if (query_.Select.NoJoinOptimize || query_.Statement().ResidualOnly()) return;
  const bool extra = std::any_of(tree.Tables.begin(), tree.Tables.end(),
                                 [](const TJoinTable& entry) { return entry.Extra != nullptr; });
  // Any table with an extra condition keeps the declared order.
  if (extra) return;
  uint8_t level = OverallLevel(tree);
  std::vector<const TSourceTable*> tried;
  for (size_t attempt = 0; attempt < tree.Tables.size(); ++attempt) {
    TSourceTable* smallest = nullptr;
    uint32_t fewest = std::numeric_limits<uint32_t>::max();
    for (const TJoinTable& entry : tree.Tables) {
      if (!Candidate(tree, *entry.Table, tried)) continue;
      const uint32_t count = entry.Table->Cursor->GetRecordCount();
      // The strict comparison keeps the first of equal counts in walking order.
      if (count < fewest) {
        fewest = count;
        smallest = entry.Table;
      }
    }
    TSourceTable& driver = *tree.Tables.front().Table;
    // A candidate must be strictly smaller than the current driver.
    if (smallest == nullptr || fewest >= driver.Cursor->GetRecordCount()) return;
    if (!tree.Reroot(*smallest))
      query_.RaiseExecutionError("Internal error: join optimization error");
    tried.push_back(smallest);
    const uint8_t new_level = OverallLevel(tree);
    // The new root is kept unless the level falls (2 to 1 or 0, or 1 to 0) or some condition names
    // a table walked after its child. For example, a level of 1 staying 1 is kept, while 2 falling
    // to 1 is undone.
    if (!(level == 2 && new_level < 2) && !(level == 1 && new_level == 0) &&
        ConditionsLookBack(tree)) {
      state.order_kept = true;
      return;
    }
    // Undoing re-roots at the old driver. tried stops the rejected table from being picked again,
    // so the next attempt looks at the next smallest.
    if (!tree.Reroot(driver)) query_.RaiseExecutionError("Internal error: join optimization error");
    level = OverallLevel(tree);
  }
}

}  // namespace veltra
