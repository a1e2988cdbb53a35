// The plan sections of SELECT execution: "Tables Involved" (each source table, how it was opened
// and its record count) and "Result Set Generation" (live or canned, the shape of the rows, the
// grouping, HAVING, DISTINCT, the order and the merges). Written only when the statement collects
// a plan.
#pragma once

namespace veltra {

class TDataQuery;

void AddTablesInvolved(TDataQuery& query);
void AddResultSetGeneration(TDataQuery& query);

}  // namespace veltra
