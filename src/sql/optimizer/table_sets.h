// Which source tables the nodes of a condition refer to, as the join analysis and the placement of
// the WHERE pieces see them.
//
// A subtree *mixes tables* when it combines two parts (operands, children) whose table sets are
// not contained one in the other; a comparison whose two sides both read columns has the tables of
// both sides and mixes only when one side mixes by itself; an IN sub-query always mixes. A subtree
// *refers to one table* when it does not mix and reads the columns of exactly one table.
#pragma once

#include <vector>

#include "expressions/exp_token.h"
#include "sql/select/select_model.h"

namespace veltra {

struct TTableSet {
  std::vector<TSourceTable*> Tables;  // each once, in the order first met
  bool Mixes = false;

  bool Contains(const TTableSet& other) const;
};

TTableSet TablesOf(const TExpToken& node);

// The one table the subtree refers to, or null when it mixes or reads no table or several.
TSourceTable* SingleTableOf(const TExpToken& node);

// =, <>, <, >, <=, >= with both operands.
bool IsComparison(const TExpToken& node);
bool IsLogical(const TExpToken& node, TOperator op);

// A comparison whose two sides each refer to one table, the two tables differing.
bool IsTwoTableComparison(const TExpToken& node);
// Whether such a comparison stands in the subtree, looking through NOT, AND and OR.
bool ContainsTwoTableComparison(const TExpToken& node);

// Joins `part` to `target` with AND (the new part on the right); `target` may be empty.
void AndInto(std::unique_ptr<TExpToken>& target, std::unique_ptr<TExpToken> part);

}  // namespace veltra
