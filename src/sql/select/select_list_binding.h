// Binding of a SELECT's select list at preparation: stars expanded into the source tables'
// fields, every column typed by the verifier over the source tables, the size rules of result
// columns, the aggregate rules (aggregates inside an expression become hidden result columns
// that the expression reads), the result field numbers, the output names and the query's
// grouping flags.
#pragma once

#include "expressions/type_verification.h"
#include "sql/select/select_model.h"

namespace veltra {

// Binds the select list of `select`, whose source tables are open. `in_list_sub_query`: the
// query is the SELECT of an IN (SELECT ...), which must have one column. Raises 11949 at the
// offending node.
void BindSelectList(TSelectParts& select, TExpressionVerifier& verifier, bool in_list_sub_query);

}  // namespace veltra
