/*
 * Decides at preparation whether a SELECT's result can be the source table's own cursor, rejecting
 * each feature that needs a separate result table. When the result is live, it reopens that cursor
 * for update.
 */
#include "sql/execution/live_result.h"

#include <algorithm>

#include "sql/select/source_tables.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace veltra {
namespace {

bool CalculatedOrderItem(const TSelectParts& select) {
  return std::ranges::any_of(select.OrderBy, [&](const TOrderByField& item) {
    // The range check comes before the index, so ResultColumn - 1 is used only when it lies within
    // Columns. An item naming no result column counts as calculated.
    return item.ResultColumn == 0 || item.ResultColumn > select.Columns.size() ||
           select.Columns[item.ResultColumn - 1]->Calculated;
  });
}

bool BlobCalculated(const TSelectParts& select) {
  return std::ranges::any_of(select.Columns, [](const auto& column) {
    return column->Calculated && column->DataType == TDataType::dtBlob;
  });
}

bool RoleAllowsLive(const TDataQuery& query) {
  if (query.Parent() == nullptr) return true;
  return query.SubQueryRole == TSubQueryRole::srInList && !query.Select.HasCalculated;
}

}  // namespace

bool ResultCanBeLive(const TDataQuery& query) {
  const TSelectParts& select = query.Select;
  if (!query.RequestLive || query.Statement().ResidualOnly() || select.SelectIdentity) {
    return false;
  }
  if (!select.IntoTable.empty() || select.Distinct || select.SourceTables.size() != 1 ||
      select.HasGroupBy || select.HasAggregates || select.Having != nullptr) {
    return false;
  }
  if (!select.OrderBy.empty() && (!select.OrderIndex || CalculatedOrderItem(select))) return false;
  if (select.Top >= 0 || !query.MergedQueries().empty() || !query.SubQueries().empty()) {
    return false;
  }
  return !BlobCalculated(select) && RoleAllowsLive(query);
}

// front() needs a source table; ResultCanBeLive admits a query only when it has exactly one.
void PrepareLiveSource(TDataQuery& query) { ReopenForUpdate(*query.Select.SourceTables.front()); }

}  // namespace veltra
