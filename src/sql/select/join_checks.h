// The JOIN ... ON conditions at preparation: each condition is typed over the source tables and
// names the joined table's parent (the table it links the joined table to); a RIGHT OUTER JOIN
// becomes a LEFT OUTER JOIN with the two exchanged; no table may be the joined table of two
// joins. The join order itself is the optimizer's.
#pragma once

#include "expressions/type_verification.h"
#include "sql/select/select_model.h"

namespace veltra {

// REQUIRES: the source tables are open.
void BindJoins(TSelectParts& select, TExpressionVerifier& verifier);

}  // namespace veltra
