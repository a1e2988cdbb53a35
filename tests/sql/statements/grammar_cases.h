// The grammar tests' table of cases: a statement text that Prepare accepts, or refuses with the
// parse error (11949) of an exact message and, where the case gives them, line and column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/error_codes.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_test_support.h"

namespace veltra::testing {

struct GrammarCase {
  std::string text;
  std::string message;  // "" when Prepare succeeds
  int32_t line = 0;     // 0: not checked
  int32_t column = 0;
};

inline void PrintTo(const GrammarCase& c, std::ostream* out) { *out << c.text; }

// Prepares the case's text against the SQL fixture's tables and checks the outcome.
inline void ExpectPrepareOutcome(const GrammarCase& c) {
  SqlFixture db;
  TQueryStatement statement(db.directory());
  const auto error = ErrorRaisedBy([&] { statement.Prepare(c.text); });
  if (c.message.empty()) {
    EXPECT_FALSE(error) << error->ContextMessage();
    return;
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->EngineCode(), kErrSqlParse);
  EXPECT_EQ(error->ContextMessage(), c.message);
  if (c.line != 0) {
    EXPECT_EQ(error->ContextLine(), c.line);
  }
  if (c.column != 0) {
    EXPECT_EQ(error->ContextColumn(), c.column);
  }
}

}  // namespace veltra::testing
