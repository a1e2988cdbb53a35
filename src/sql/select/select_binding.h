// Preparation of a parsed SELECT: opening the source tables, binding and typing the select list,
// output names, the aggregate rules, GROUP BY, ORDER BY and DISTINCT items, the HAVING rewrite,
// the WHERE and JOIN name scopes and the set-operation checks.
#pragma once

namespace veltra {

class TDataQuery;

// Binds and checks `query` (a parsed SELECT). Raises 11949 at the offending node or table; a
// failed preparation leaves the query to be freed.
void PrepareSelect(TDataQuery& query);

}  // namespace veltra
