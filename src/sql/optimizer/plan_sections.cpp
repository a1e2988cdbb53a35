// The plan sections of the condition placement and the joins.
#include <string>

#include "sql/optimizer/joined_rows.h"
#include "sql/optimizer/joined_rows_state.h"
#include "sql/optimizer/optimizer_plan.h"
#include "sql/statements/data_query.h"

namespace veltra {

namespace {

// Writes nothing when no WHERE pieces were placed; otherwise each piece's expression is followed
// by one sentence chosen by its place.
void AddWhereSection(TDataQuery& query, const TJoinedRows::TState& state) {
  if (state.pieces.empty()) return;
  AddPlanHeading(query, "WHERE Clause Execution");
  AddConditionNotes(query, *state.tree.Where);
  for (const TPlacedPiece& placed : state.pieces) {
    AddExpressionLines(query, *placed.Piece.Node);
    // A piece with no table is attributed to the driver table.
    const TSourceTable& table =
        placed.Piece.Table != nullptr ? *placed.Piece.Table : *state.tree.Tables.front().Table;
    switch (placed.Place) {
      case TPiecePlace::ppInstalled:
        query.AddPlanLine(InstalledPieceText(*placed.Filter, table));
        break;
      case TPiecePlace::ppOuterResidual:
        query.AddPlanLine(OuterResidualText(table));
        break;
      // Pending pieces fall here too and are reported as residual at their recorded level.
      default:
        query.AddPlanLine(ResidualText(placed.Level, table));
        break;
    }
    query.AddPlanLine("");
  }
}

void AddJoinOrderingSection(TDataQuery& query, const TJoinedRows::TState& state) {
  AddPlanHeading(query, "Join Ordering");
  // When an order description was recorded before reordering, it is shown; otherwise the current
  // tree is described.
  query.AddPlanLine(state.declared_order.empty() ? JoinDescription(state.tree)
                                                 : state.declared_order);
  query.AddPlanLine("");
  // Under NOJOINOPTIMIZE the section ends after this notice.
  if (query.Select.NoJoinOptimize) {
    query.AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
    query.AddPlanLine("");
    return;
  }
  query.AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
  query.AddPlanLine(
      "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
      "leave the joins in their declared order");
  query.AddPlanLine("");
  // When order_kept is set, the current tree order is printed under its own heading; otherwise the
  // joins are reported as already optimal.
  if (state.order_kept) {
    AddPlanHeading(query, "Optimized Join Ordering");
    query.AddPlanLine(JoinDescription(state.tree));
    query.AddPlanLine("");
  } else {
    query.AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    query.AddPlanLine("");
  }
}

void AddJoinExecutionHeading(TDataQuery& query) {
  AddPlanHeading(query, "Join Execution");
  if (query.Select.JoinOptimizeCosts) {
    query.AddPlanLine("Costs ARE being taken into account when executing this join");
    query.AddPlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    query.AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    query.AddPlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to consider costs when optimizing this join");
  }
  query.AddPlanLine("");
}

}  // namespace

// Writes nothing unless the query collects a plan. The sections come in a fixed order: WHERE, then
// join ordering, then the scan expression, then the join execution heading.
void TJoinedRows::AddPlanSections() {
  if (!query_.CollectPlan()) return;
  const TState& state = *state_;
  // The join ordering and join execution sections appear only with more than one table.
  const bool joined = state.tree.Tables.size() > 1;
  AddWhereSection(query_, state);
  if (joined) AddJoinOrderingSection(query_, state);
  if (state.tree.Scan != nullptr) {
    AddPlanHeading(query_, "Scan Expression Execution");
    AddExpressionLines(query_, *state.tree.Scan);
    query_.AddPlanLine(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
        "result set is generated");
    query_.AddPlanLine("");
  }
  if (joined) AddJoinExecutionHeading(query_);
}

}  // namespace veltra
