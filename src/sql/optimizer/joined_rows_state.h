// What TJoinedRows keeps: the join tree, the placement of the WHERE pieces in the current
// execution, the walk, the evaluation host and context, and what the plan sections need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expressions/evaluator.h"
#include "expressions/expression_parser.h"
#include "sql/optimizer/condition_pieces.h"
#include "sql/optimizer/join_tree.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/optimizer/joined_walk.h"
#include "sql/optimizer/parameter_copies.h"
#include "sql/optimizer/statement_host.h"
#include "sql/statements/data_query.h"

namespace veltra {

class TFilter;

enum class TPiecePlace : uint8_t { ppPending, ppInstalled, ppResidual, ppOuterResidual };

struct TPlacedPiece {
  TConditionPiece Piece;
  TPiecePlace Place = TPiecePlace::ppPending;
  std::unique_ptr<TExpToken> Bound;  // the copy installed on the table's cursor
  TFilter* Filter = nullptr;
  uint8_t Level = 0;
};

struct TJoinedRows::TState {
  explicit TState(TDataQuery& query)
      : copies(query.Parser().Parameters()), host(query), walk(query, tree, context) {}

  TParameterCopies copies;
  TJoinTree tree;
  TStatementHost host;
  TEvaluationContext context;
  TJoinedWalk walk;
  bool prepared = false;
  // This execution.
  std::vector<TPlacedPiece> pieces;
  std::vector<TExpToken*> residual;
  uint64_t cost = 0;  // the cost accumulator
  bool installed = false;
  // The join order (decided once).
  bool ordered = false;
  bool order_kept = false;
  std::string declared_order;  // the join description before ordering
};

}  // namespace veltra
