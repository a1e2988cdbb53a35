// The execution of a prepared SELECT: the live-or-canned decision, the result table, the row
// loops (plain, distinct, grouped, one grouped row, @@IDENTITY), the aggregates, HAVING, ORDER
// BY, TOP, MaxRowCount, the set operations, progress and the result plan lines.
#pragma once

namespace veltra {

class TDataCursor;
class TDataQuery;

// Decides at preparation whether the result is live or canned (TDataQuery::Live, ReadOnly) and
// sets up what the result needs. REQUIRES: the query is bound and its TJoinedRows prepared.
void PrepareSelectResult(TDataQuery& query);

// Places the WHERE pieces (pass 1), orders the joins, places the rest (pass 2) and writes the
// condition and join plan sections. The driver is read in the ORDER BY index, else in natural
// order (every record once, in storage order); UPDATE and DELETE walk their rows the same way.
void ApplyConditions(TDataQuery& query);

// Builds the result of a prepared SELECT; the cursor belongs to the query. Sets StatementRows.
TDataCursor* ExecuteSelect(TDataQuery& query);

}  // namespace veltra
