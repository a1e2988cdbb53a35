// The placement of the WHERE pieces at execution: installed on their table's cursor, or kept in
// the residual condition that is evaluated for each joined row.
#include "sql/optimizer/joined_rows.h"
#include "sql/optimizer/joined_rows_state.h"
#include "sql/optimizer/optimizer_plan.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"

namespace veltra {

namespace {

void Install(TPlacedPiece& placed) {
  TDataCursor& cursor = *placed.Piece.Table->Cursor;
  // The bound copy stays in the piece next to its filter and is dropped with it when the filter is
  // removed.
  placed.Bound = CopyBoundToCursor(*placed.Piece.Node, *placed.Piece.Table);
  placed.Filter = &AddFilter(cursor, *placed.Bound, {.estimate_costs = true});
  ActivateFilter(cursor, placed.Filter);
  placed.Level = placed.Filter->OptimizationLevel();
  placed.Place = TPiecePlace::ppInstalled;
}

void Keep(TJoinedRows::TState& state, TPlacedPiece& placed, TPiecePlace place) {
  placed.Place = place;
  // Residual nodes are evaluated for each joined row instead of on a cursor.
  state.residual.push_back(placed.Piece.Node);
}

void Account(TJoinedRows::TState& state, const TPlacedPiece& placed) {
  // The cost accumulates over every installed filter and is the threshold a later pass compares
  // against.
  state.cost += FilterCost(*placed.Filter);
  state.installed = true;
}

}  // namespace

void TJoinedRows::ApplyWhere(int pass, bool install_all) {
  TState& state = *state_;
  const bool joined = state.tree.Tables.size() > 1;
  // Pieces are split off the WHERE only on the first pass; later passes handle only those still
  // pending.
  if (pass == 1) {
    for (const TConditionPiece& piece :
         SplitConditionPieces(state.tree.Where.get(), state.tree, query_)) {
      state.pieces.emplace_back().Piece = piece;
    }
  }
  for (TPlacedPiece& placed : state.pieces) {
    if (placed.Place != TPiecePlace::ppPending) continue;
    TSourceTable* table = placed.Piece.Table;
    // A residual-only statement, or a piece that names no single table, keeps every such piece in
    // the residual.
    if (query_.Statement().ResidualOnly() || table == nullptr) {
      Keep(state, placed, TPiecePlace::ppResidual);
      continue;
    }
    const bool outer = joined && state.tree.OnOuterSide(*table);
    if (pass == 1) {
      if (!install_all) {
        const std::unique_ptr<TExpToken> bound = CopyBoundToCursor(*placed.Piece.Node, *table);
        placed.Level = GetOptimizationLevel(*table->Cursor, *bound, false);
        // Level 0 (the cursor cannot use the piece) leaves it pending for a later pass; an
        // optimizable piece on a join's outer side goes to the outer residual instead.
        if (placed.Level == 0) continue;
        if (outer) {
          Keep(state, placed, TPiecePlace::ppOuterResidual);
          continue;
        }
      }
      Install(placed);
      Account(state, placed);
    } else if (outer) {
      Keep(state, placed, TPiecePlace::ppOuterResidual);
    } else if (joined) {
      const bool installed_before = state.installed;
      Install(placed);
      // Installed on trial: with cost so far 10, a filter of cost 25 is removed again and kept
      // residual; the first filter installed always stays.
      if (installed_before && FilterCost(*placed.Filter) > state.cost) {
        RemoveFilter(*table->Cursor, placed.Filter);
        placed.Filter = nullptr;
        placed.Bound.reset();
        Keep(state, placed, TPiecePlace::ppResidual);
      } else {
        Account(state, placed);
      }
    } else {
      // A single table on a later pass keeps the piece as residual.
      Keep(state, placed, TPiecePlace::ppResidual);
    }
  }
}

}  // namespace veltra
