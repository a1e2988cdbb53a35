// The SELECT grammar: the select list, INTO, FROM with its joins, WHERE, GROUP BY, HAVING,
// ORDER BY, the trailing clauses and the set operations, parsed into the query's TSelectParts.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "expressions/expression_parser.h"

namespace veltra {

class TDataQuery;
class TSourceTable;

// Parses a SELECT from the statement parser's current token (just after the word SELECT, or after
// "(SELECT" when the query is parenthesized) into `query`, including its merged queries and, for a
// top-level query, the end of the statement. Raises 11949 on a syntax error.
void ParseSelect(TDataQuery& query);

// ---- The pieces the data-changing statements share with SELECT ----------------------------------

// FROM's list of sources from the parser's current token (after the word FROM): tables with
// their aliases, EXCLUSIVE and joins, separated by commas, in any number of parentheses. A bare
// alias is not taken when it is a word that goes on with the statement: for SELECT the clause
// words, for UPDATE and DELETE their own (WHERE, COMMIT, NOJOINOPTIMIZE, ...). With `first`,
// the first table is read by it instead (UPDATE's FROM names the UPDATE table again); it reads
// from the first table's name on. Marks the query joined when it has more than one source.
void ParseSourceList(TDataQuery& query, const std::function<void()>& first = {});
// One table of a source list, or the target of INSERT and UPDATE: its name, [AS] alias and
// EXCLUSIVE, appended to the query's source tables. A bare alias is not taken when it is one of
// `alias_stops`, or (when they are empty) a word that goes on with the query's kind of statement.
TSourceTable& ParseSourceTable(TDataQuery& query, std::span<const std::string_view> alias_stops);
// Whether the current token is a word that, after a source table's name, goes on with the query's
// kind of statement instead of being the table's bare alias.
bool IsTableAliasStop(TDataQuery& query);
// The joins after a source table; `open_parentheses` counts the '(' before the sources still
// open, closed after a join.
void ParseJoins(TDataQuery& query, int& open_parentheses);
// [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS].
void ParseJoinOptimizeClauses(TDataQuery& query);
// After the word LOCALE: CODE n, or a locale name (a name or a string), read; the id of a locale
// the engine knows, else the expected-text error for "locale code" or "locale constant".
uint32_t ParseLocaleClause(TDataQuery& query);
// The current token's value as a 32-bit integer, read; the expected-text error for `what`
// otherwise.
int32_t ReadIntegerToken(TExpressionParser& parser, std::string_view what);

// Attaches the nodes parsed meanwhile to another query of the statement.
class TOwnerQueryUse {
 public:
  TOwnerQueryUse(TExpressionParser& parser, TQueryLink& query)
      : parser_(parser), saved_(parser.OwnerQuery()) {
    parser_.SetOwnerQuery(&query);
  }
  ~TOwnerQueryUse() { parser_.SetOwnerQuery(saved_); }
  TOwnerQueryUse(const TOwnerQueryUse&) = delete;
  TOwnerQueryUse& operator=(const TOwnerQueryUse&) = delete;

 private:
  TExpressionParser& parser_;
  TQueryLink* saved_;
};

}  // namespace veltra
