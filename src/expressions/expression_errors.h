// The error settings that every parse and verification error of one owner of expressions is
// raised with, and the two forms the engine uses: an SQL statement's (11949, "SQL parsing error
// - ... at line, column", ending in "SQL statement") and a table filter's (10051, "Filter error
// for the table '...' - ... at line, column", ending in "filter expression"). The scanner, the
// parser and the verifier take them whole (SetErrors), so that both stages of one owner raise
// the same form.
#pragma once

#include <string>
#include <string_view>

#include "core/error_codes.h"

namespace veltra {

// The phrases that end every message of the two forms. An SQL statement replaces its phrase,
// once the statement is recognised, with its leading keywords ("SELECT SQL statement").
inline constexpr std::string_view kSqlStatementContext = "SQL statement";
inline constexpr std::string_view kFilterContext = "filter expression";

struct TExpressionErrors {
  TEngineCode Code = kErrSqlParse;
  std::string ContextText{kSqlStatementContext};
  std::string DatabaseName{};  // passed with every error
  std::string TableName{};     // passed with every error; the filter form's message names it
};

// An SQL statement's form: 11949, "SQL statement".
inline TExpressionErrors SqlStatementErrors(std::string_view database_name = {}) {
  return {.Code = kErrSqlParse,
          .ContextText = std::string(kSqlStatementContext),
          .DatabaseName = std::string(database_name)};
}

// A table filter's form: 10051 naming the table, "filter expression".
inline TExpressionErrors FilterErrors(std::string_view database_name, std::string_view table_name) {
  return {.Code = kErrFilterError,
          .ContextText = std::string(kFilterContext),
          .DatabaseName = std::string(database_name),
          .TableName = std::string(table_name)};
}

}  // namespace veltra
