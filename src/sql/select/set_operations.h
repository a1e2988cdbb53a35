// The checks of a query with merged queries (UNION, INTERSECT, EXCEPT) at preparation: every
// merged query has as many visible columns as the first; each pair of columns is compatible as
// an assignment of the merged column to the first query's; without ALL no column may be a BLOB.
#pragma once

#include "expressions/type_verification.h"

namespace veltra {

class TDataQuery;

// REQUIRES: the select lists of `first` and of its merged queries are bound.
void CheckMergedQueries(const TDataQuery& first, TExpressionVerifier& verifier);

}  // namespace veltra
