// GROUP BY and ORDER BY items and DISTINCT at preparation. An item is a 1-based result column
// number or the name of a result column that is not an aggregate (FindResultColumn); at most
// 1024 items; BLOB result columns can be neither grouped nor ordered, nor made distinct.
#pragma once

#include "expressions/type_verification.h"
#include "sql/select/select_model.h"

namespace veltra {

// Sets ResultColumn of every ORDER BY item (an item already resolved keeps its column).
void ResolveOrderBy(TSelectParts& select, const TExpressionVerifier& verifier);
void ResolveGroupBy(TSelectParts& select, const TExpressionVerifier& verifier);
// The DISTINCT limits: at most 1024 columns, none of them a BLOB.
void CheckDistinct(const TSelectParts& select, const TExpressionVerifier& verifier);

}  // namespace veltra
