#include "sql/execution/select_execution.h"

#include "expressions/evaluator.h"
#include "sql/execution/live_result.h"
#include "sql/execution/result_limits.h"
#include "sql/execution/result_plan.h"
#include "sql/execution/result_table.h"
#include "sql/execution/row_loops.h"
#include "sql/execution/set_merges.h"
#include "sql/execution/tables_involved.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"
#include "tables/keys/cursor_keys.h"

namespace veltra {
namespace {

TDataCursor* ExecuteLive(TDataQuery& query) {
  TSelectParts& select = query.Select;
  TDataCursor& cursor = *select.SourceTables.front()->Cursor;
  SwitchIndex(cursor, select.OrderIndex.value_or(kPrimarySlot));
  query.Rows->ApplyWhere(1, true);
  cursor.FirstRecord();
  query.StatementRows = static_cast<int32_t>(cursor.GetRecordCount());
  return &cursor;
}

// The result table of the query: made at the first execution, emptied at every later one.
TResultTable& EmptyResultTable(TDataQuery& query) {
  if (query.Result == nullptr) {
    query.Result = std::make_unique<TResultTable>(query, MakeResultLayout(query, {}));
  } else {
    query.Result->Empty();
  }
  return *query.Result;
}

}  // namespace

void ApplyConditions(TDataQuery& query) {
  TSelectParts& select = query.Select;
  TJoinedRows& rows = *query.Rows;
  SwitchIndex(*rows.Driver().Cursor, select.OrderIndex.value_or(kNaturalOrder));
  rows.ApplyWhere(1, select.Shortcut.Kind != TShortcutKind::scNone);
  if (select.Joined && !select.OrderIndex) rows.OrderJoins();
  rows.ApplyWhere(2, false);
  rows.AddPlanSections();
}

void PrepareSelectResult(TDataQuery& query) {
  // The aggregates inside an expression were replaced by nodes reading their hidden columns.
  for (const auto& column : query.Select.Columns) {
    if (column->HasAggregateInside) SelectOperations(*column->Expression);
  }
  query.Live = ResultCanBeLive(query);
  if (query.Live) {
    PrepareLiveSource(query);
    query.ReadOnly = query.Select.SourceTables.front()->Cursor->read_only();
    return;
  }
  query.ReadOnly = true;
  // A canned result makes its own order unless TOP needs the rows in order as they are read.
  if (query.Select.Top < 0) query.Select.OrderIndex.reset();
}

TDataCursor* ExecuteSelect(TDataQuery& query) {
  TSelectParts& select = query.Select;
  if (query.Rows != nullptr) query.Rows->StartExecution();
  RefreshTablesInvolved(query);
  AddTablesInvolved(query);
  AddResultSetGeneration(query);
  if (query.Live) return ExecuteLive(query);
  TResultTable& table = EmptyResultTable(query);
  if (!select.SelectIdentity) ApplyConditions(query);
  RunRowLoop(query, table);
  TDataCursor& cursor = table.Cursor();
  MergeQueryResults(query, table);
  // Merged queries are read in physical order; every other result in its primary index order.
  const bool physical = query.MergeKind != TMergeKind::mkNone;
  SwitchIndex(cursor, physical ? kNaturalOrder : kPrimarySlot);
  if (!query.MergedQueries().empty()) TRowLimits::TrimFromEnd(cursor, select.Top);
  cursor.FirstRecord();
  query.StatementRows = static_cast<int32_t>(cursor.GetRecordCount());
  return &cursor;
}

}  // namespace veltra
