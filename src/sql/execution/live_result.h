// The live-or-canned decision of a SELECT, made at preparation. A result is live when the
// statement asked for it (RequestLive) and the result can be the source table's own cursor: one
// table, no INTO, DISTINCT, grouping, aggregates, HAVING, TOP, merged queries or sub-queries, an
// ORDER BY only when an index delivers it and no item is calculated, no BLOB-typed calculated
// column, and the query is the statement's top-level query or an IN sub-query without calculated
// columns. Merged queries, whose rows are converted into the first result's records, and the
// residual-only mode, which installs no condition on a cursor, are always canned.
#pragma once

namespace veltra {

class TDataQuery;

bool ResultCanBeLive(const TDataQuery& query);

// Makes the source table's cursor the live result: opened again for update, marked as the source
// of a live result.
void PrepareLiveSource(TDataQuery& query);

}  // namespace veltra
