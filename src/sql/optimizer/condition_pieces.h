// The WHERE tree split into the pieces that are placed one by one at execution, and the copies of
// a piece or a join condition that a source table's cursor can take as a filter.
#pragma once

#include <memory>
#include <vector>

#include "expressions/exp_token.h"
#include "sql/select/select_model.h"

namespace veltra {

class TDataQuery;
class TJoinTree;

// One piece: a node of the WHERE tree and the one table it refers to (the driver for a piece
// that reads no column); no table for a piece that cannot be placed on one table, which is
// evaluated for every joined row.
struct TConditionPiece {
  TExpToken* Node = nullptr;
  TSourceTable* Table = nullptr;
};

// The pieces of `where` (none for an empty tree): the AND nodes over several tables are
// descended into; every other node is a piece. Raises the execution errors of an inconsistent
// query: an extended node over several tables, a table that is not a source.
std::vector<TConditionPiece> SplitConditionPieces(TExpToken* where, const TJoinTree& tree,
                                                  const TDataQuery& query);

// A copy of `node` whose columns of `table` read its cursor (the filter facility's column
// source); the columns of other tables are left as they are.
std::unique_ptr<TExpToken> CopyBoundToCursor(const TExpToken& node, const TSourceTable& table);

}  // namespace veltra
