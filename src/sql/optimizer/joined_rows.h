// TJoinedRows: where a statement's conditions are applied and how its joined rows are walked.
// At preparation it builds the join tree (the links between the source tables: commas, JOIN ... ON
// and the link candidates of WHERE) and the scan expression (WHERE conditions over several tables
// that are not links). At every execution it places the WHERE pieces (installed as filters on the
// source tables' cursors, or kept as the residual condition evaluated per joined row), orders the
// joins, and walks the joined rows in nested loops, installing each link's condition as a filter
// on its child cursor with the parent's current values.
//
// Residual-only mode (the statement's switch for tests): nothing is installed on a cursor, no
// join is reordered and no index order is used; every condition, join conditions included, is
// evaluated for each joined row. It is the oracle the optimized paths are tested against.
//
// The current joined row is in the source tables' RecordBuffers: a table at its end (a left outer
// child without a match) has a zero-filled buffer, so its columns read as NULL.
//
// Owned by the query (TDataQuery::Rows); used by the statement's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sql/select/select_model.h"

namespace veltra {

class TDataQuery;
class TExpToken;
struct TEvaluationContext;

class TJoinedRows {
 public:
  // The rows of `query`'s source tables (its Select parts: SourceTables, Joins, Where).
  explicit TJoinedRows(TDataQuery& query);
  ~TJoinedRows();
  TJoinedRows(const TJoinedRows&) = delete;
  TJoinedRows& operator=(const TJoinedRows&) = delete;

  // ---- Preparation (after binding) -------------------------------------------------------------
  // Builds the join tree and the scan expression from copies of the JOIN conditions and the
  // WHERE tree (the query's own trees stay as bound; the copies' '?' nodes take the statement's
  // values at every execution), and makes the index decisions (not in residual-only mode).
  // Raises the preparation errors (11949) of the join analysis.
  void Prepare();

  // ---- Execution -------------------------------------------------------------------------------
  // Removes the filters the previous execution installed, clears the residual condition and the
  // cost accumulator; with parameters, type-checks the conditions again.
  void StartExecution();
  // Places the WHERE pieces: pass 1 before join ordering, pass 2 after. With `install_all` (a
  // live result, the single-aggregate shortcut) pass 1 installs every piece on its cursor.
  void ApplyWhere(int pass, bool install_all);
  // Re-roots the join tree at a smaller driver when that keeps the joins optimized (joined
  // queries only; nothing with NOJOINOPTIMIZE or in residual-only mode).
  void OrderJoins();
  // The walk: each answers whether the source tables now hold a joined row. The driver is read
  // in its cursor's current order (the caller selects the index first).
  bool FirstJoinedRow();
  bool NextJoinedRow();
  bool LastJoinedRow();
  bool PriorJoinedRow();
  // The next joined row from `table` on: `table` steps to its next record and the tables after
  // it start afresh (after the current record of `table` was deleted, the walk continues with
  // the record that follows it, whatever rows the tables after it still had).
  bool NextJoinedRowFrom(const TSourceTable& table);
  // True when the scan expression and then the residual condition, each where present, are true
  // for the current joined row.
  bool ScanAccepts();
  // Writes the "Scan Expression Execution" section and, for joined queries, the join ordering
  // and join execution headings (the per-link lines follow as the links are first used).
  void AddPlanSections();

  // The first source table after ordering (the driver of the walk).
  TSourceTable& Driver() const;
  // Whether some WHERE piece was installed on a cursor in this execution.
  bool Installed() const;
  // Whether, in this execution, every condition is applied by the cursors' filters: no scan
  // expression and no residual condition (the driver's filtered record count is then exact).
  bool CursorsApplyEverything() const;
  // The context the statement's trees are evaluated with (calculated columns, HAVING, the
  // expressions over aggregates): columns read the source tables' RecordBuffers, the statement's
  // evaluation host (statement_host.h) answers IN sub-queries and TEXTSEARCH; LASTAUTOINC and
  // custom functions answer as a cursor's filter does (the host's defaults), so that a condition
  // gives the same result installed on a cursor and evaluated per row. The locale is the first
  // source table's.
  TEvaluationContext& Context();

  // The optimizer's own state (joined_rows_state.h).
  struct TState;

 private:
  TDataQuery& query_;
  std::unique_ptr<TState> state_;
};

}  // namespace veltra
