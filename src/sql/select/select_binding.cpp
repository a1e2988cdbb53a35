/*
 * Prepares a parsed SELECT by running the binding and checking steps in a fixed order, then builds
 * the joined-row source and prepares the result. SELECT @@IDENTITY skips every step except
 * preparing the result.
 */
#include "sql/select/select_binding.h"

#include "sql/execution/select_execution.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/select/column_scope.h"
#include "sql/select/having_binding.h"
#include "sql/select/join_checks.h"
#include "sql/select/result_items.h"
#include "sql/select/select_list_binding.h"
#include "sql/select/set_operations.h"
#include "sql/select/source_tables.h"
#include "sql/statements/data_query.h"

namespace veltra {

void PrepareSelect(TDataQuery& query) {
  TSelectParts& select = query.Select;
  if (select.SelectIdentity) {
    PrepareSelectResult(query);
    return;
  }
  TExpressionVerifier& verifier = query.Verifier();
  // With a GROUP BY, the DISTINCT flag is cleared, so CheckDistinct later does nothing.
  if (select.Distinct && !select.GroupBy.empty()) select.Distinct = false;
  OpenSourceTables(select.SourceTables, query.Database(), verifier);
  BindSelectList(select, verifier, query.SubQueryRole == TSubQueryRole::srInList);
  CheckMergedQueries(query, verifier);
  select.HasGroupBy = !select.GroupBy.empty();
  // HasGroupBy is first set from the written clause alone, so that HAVING without GROUP BY is
  // refused even when the list has aggregates.
  if (!select.HasGroupBy) {
    if (select.Having != nullptr) {
      verifier.RaiseAtNode(*select.Having,
                           "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    // Aggregates without GROUP BY make the whole result one grouped row, and HasGroupBy is set so
    // that the later steps treat the query as grouped.
    select.OneGroupedRow = select.HasAggregates;
    select.HasGroupBy = select.HasAggregates;
  }
  // ORDER BY is resolved only after the select list is bound, because its names and numbers refer
  // to result columns and their final numbers.
  ResolveOrderBy(select, verifier);
  BindCondition(select.Where, select.SourceTables, verifier);
  BindJoins(select, verifier);
  BindHaving(select, verifier);
  ResolveGroupBy(select, verifier);
  CheckDistinct(select, verifier);
  query.Rows = std::make_unique<TJoinedRows>(query);
  query.Rows->Prepare();
  PrepareSelectResult(query);
}

}  // namespace veltra
