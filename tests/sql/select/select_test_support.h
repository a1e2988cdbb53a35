// A statement prepared against the SQL tests' database, and the error a statement raises with
// the place it names, for the SELECT tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/engine_error.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"

namespace veltra::testing {

inline constexpr std::string_view kSelectContext = " in SELECT SQL statement";

struct RaisedError {
  std::string message;
  int32_t line = 0;
  int32_t column = 0;
};

class SelectTest : public ::testing::Test {
 protected:
  // Prepares `sql`; the statement stays for the test to look at.
  TDataQuery& Prepare(const std::string& sql) {
    statement_ = std::make_unique<TQueryStatement>(fixture_.directory());
    statement_->Prepare(sql);
    return statement_->RootQuery();
  }

  // The 11949 error that preparing `sql` raises, or nullopt.
  std::optional<RaisedError> PrepareError(const std::string& sql) {
    try {
      Prepare(sql);
    } catch (const EVELTRAEngineError& error) {
      EXPECT_EQ(error.EngineCode(), kErrSqlParse) << sql;
      return RaisedError{error.ContextMessage(), error.ContextLine(), error.ContextColumn()};
    }
    return std::nullopt;
  }

  // Expects `sql` to fail with `message` (the context phrase added) at the last place `at`
  // occurs in the text's first line.
  void ExpectError(const std::string& sql, const std::string& message, const std::string& at) {
    std::optional<RaisedError> error = PrepareError(sql);
    ASSERT_TRUE(error.has_value()) << sql;
    EXPECT_EQ(error->message, message + std::string(kSelectContext)) << sql;
    EXPECT_EQ(error->line, 1) << sql;
    EXPECT_EQ(error->column, static_cast<int32_t>(sql.rfind(at) + 1)) << sql;
  }

  SqlFixture fixture_;
  std::unique_ptr<TQueryStatement> statement_;
};

}  // namespace veltra::testing
