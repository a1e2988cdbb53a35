/*
 * Splits the WHERE tree into pieces by descending through the AND nodes that span more than one
 * table. Every other node becomes a piece. A piece is assigned to its single table, to the tree's
 * first table when it reads no table, or to no table when it spans several. CopyBoundToCursor
 * deep-copies a node and rebinds one table's columns to that table's cursor.
 */
#include "sql/optimizer/condition_pieces.h"

#include <string>

#include "expressions/evaluator.h"
#include "expressions/tree_utilities.h"
#include "sql/optimizer/join_tree.h"
#include "sql/optimizer/table_sets.h"
#include "sql/statements/data_query.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

void CollectPieces(TExpToken& node, const TJoinTree& tree, const TDataQuery& query,
                   std::vector<TConditionPiece>& pieces) {
  const TTableSet set = TablesOf(node);
  // An AND over one table stays whole: a.x=1 AND a.y=2 is one piece on a, while a.x=1 AND b.y=2
  // gives two pieces.
  if (set.Tables.size() > 1 && IsLogical(node, TOperator::opAnd)) {
    CollectPieces(*node.Left, tree, query, pieces);
    CollectPieces(*node.Right, tree, query, pieces);
    return;
  }
  if (set.Tables.size() > 1) {
    // An extended node cannot be evaluated across several tables, so it raises an error.
    if (node.Kind == TNodeKind::nkExtended) {
      query.RaiseExecutionError("Internal error: table filter error");
    }
    pieces.push_back({.Node = &node, .Table = nullptr});
    return;
  }
  TSourceTable* table = set.Tables.empty() ? tree.Tables.front().Table : set.Tables.front();
  // IndexOf returns the table count when the table is not in the join tree.
  if (tree.IndexOf(*table) == tree.Tables.size()) {
    query.RaiseExecutionError("Internal error: table correlation name " + table->CorrelationName +
                              " referenced in WHERE clause is not defined in the FROM clause");
  }
  pieces.push_back({.Node = &node, .Table = table});
}

}  // namespace

std::vector<TConditionPiece> SplitConditionPieces(TExpToken* where, const TJoinTree& tree,
                                                  const TDataQuery& query) {
  std::vector<TConditionPiece> pieces;
  if (where != nullptr) CollectPieces(*where, tree, query, pieces);
  return pieces;
}

std::unique_ptr<TExpToken> CopyBoundToCursor(const TExpToken& node, const TSourceTable& table) {
  std::unique_ptr<TExpToken> copy = CopyTree(node);
  for (TExpToken* column : FindColumns(*copy)) {
    // Only columns of `table` are rebound; each gets its operation selected again for the cursor
    // source.
    if (column->SourceTable != &table) continue;
    column->SourceTable = table.Cursor.get();
    column->Operation = SelectOperation(*column);
  }
  return copy;
}

}  // namespace veltra
