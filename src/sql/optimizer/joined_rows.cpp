/*
 * Implements TJoinedRows over its heap-held TState. The constructor wires the evaluation context
 * to read rows through the source tables and to answer through the state's host. Prepare builds
 * the join tree, sets the context's locale and makes the index decisions, while StartExecution
 * takes off the previous execution's filters and resets the per-execution state. The walk methods
 * delegate to the state's walk, and ScanAccepts tests the current joined row.
 */
#include "sql/optimizer/joined_rows.h"

#include "platform/locale.h"
#include "sql/optimizer/index_decisions.h"
#include "sql/optimizer/joined_rows_state.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "storage/data/data_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/filters/cursor_filters.h"
#include "tables/table/data_table.h"

namespace veltra {

TJoinedRows::TJoinedRows(TDataQuery& query)
    : query_(query), state_(std::make_unique<TState>(query)) {
  state_->context.Fetcher = FetchThroughSourceTable;
  state_->context.Host = &state_->host;
}

TJoinedRows::~TJoinedRows() = default;

void TJoinedRows::Prepare() {
  TSelectParts& select = query_.Select;
  BuildJoinTree(query_, state_->copies, state_->tree);
  // The locale comes from the first FROM table, not from the driver.
  TDataCursor& first = *select.SourceTables.front()->Cursor;
  state_->context.Locale = platform::LocaleServicesOf(first.table().files().Data().Locale());
  if (!query_.Statement().ResidualOnly()) DecideIndexes(query_, Driver());
}

void TJoinedRows::StartExecution() {
  TState& state = *state_;
  state.copies.Refresh();
  // Filters are taken off their cursors before the list is cleared, because clearing loses their
  // pointers.
  for (TPlacedPiece& placed : state.pieces) {
    if (placed.Filter != nullptr) RemoveFilter(*placed.Piece.Table->Cursor, placed.Filter);
  }
  state.pieces.clear();
  state.residual.clear();
  state.cost = 0;
  state.installed = false;
  state.walk.Reset();
  state.host.Reset();
}

TSourceTable& TJoinedRows::Driver() const { return *state_->tree.Tables.front().Table; }

bool TJoinedRows::Installed() const { return state_->installed; }

bool TJoinedRows::CursorsApplyEverything() const {
  return state_->tree.Scan == nullptr && state_->residual.empty();
}

TEvaluationContext& TJoinedRows::Context() { return state_->context; }

bool TJoinedRows::FirstJoinedRow() { return state_->walk.First(); }

bool TJoinedRows::NextJoinedRow() { return state_->walk.Next(); }

bool TJoinedRows::NextJoinedRowFrom(const TSourceTable& table) {
  // Positions are walking-order indexes, and a table not in the tree maps to Tables.size().
  return state_->walk.NextFrom(state_->tree.IndexOf(table));
}

bool TJoinedRows::LastJoinedRow() { return state_->walk.Last(); }

bool TJoinedRows::PriorJoinedRow() { return state_->walk.Prior(); }

bool TJoinedRows::ScanAccepts() {
  TState& state = *state_;
  // The scan expression is tested first, then each residual piece in order, stopping at the first
  // false.
  if (state.tree.Scan != nullptr && !EvaluateCondition(*state.tree.Scan, state.context)) {
    return false;
  }
  for (TExpToken* piece : state.residual) {
    if (!EvaluateCondition(*piece, state.context)) return false;
  }
  return true;
}

}  // namespace veltra
