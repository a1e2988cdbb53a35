// The SELECT grammar: the select list, INTO, FROM with its joins, WHERE, GROUP BY, HAVING,
// ORDER BY, the trailing clauses and the set operations, parsed into the query's TSelectParts.
#pragma once

namespace veltra {

class TDataQuery;

// Parses a SELECT from the statement parser's current token (just after the word SELECT, or after
// "(SELECT" when the query is parenthesized) into `query`, including its merged queries and, for a
// top-level query, the end of the statement. Raises 11949 on a syntax error.
void ParseSelect(TDataQuery& query);

}  // namespace veltra
