// The HAVING condition at preparation: every aggregate in it must be one of the result's
// aggregate columns (the same tree, once typed over the source tables) and is rewritten into a
// column node that reads that result column; every other column it names must be a result
// column. The condition is then typed as a condition.
#pragma once

#include "expressions/type_verification.h"
#include "sql/select/select_model.h"

namespace veltra {

// REQUIRES: the select list is bound. Raises "Expression in HAVING clause not found in source
// columns" at an aggregate without its result column.
void BindHaving(TSelectParts& select, TExpressionVerifier& verifier);

}  // namespace veltra
