// IN (SELECT ...) through the statement's evaluation host: a filter on the sub-query's result
// cursor, installed once per execution and refreshed with each outer value.
#include <gtest/gtest.h>

#include <string>

#include "sql/optimizer/optimizer_test_support.h"
#include "sql/statements/data_query.h"
#include "tables/filters/cursor_filters.h"

namespace veltra::testing {
namespace {

class InSubQueryTest : public ::testing::Test {
 protected:
  JoinTables tables_;
};

TEST_F(InSubQueryTest, AnswersFromAFilterOnTheSubQueryResult) {
  // The result of "SELECT id FROM C1" as the sub-query's result cursor (field 1: id 1 to 15).
  TDataCursor result(tables_.directory());
  result.SetTableName("C1");
  result.OpenCursor();
  const struct {
    const char* sql;
    const char* same;
  } cases[] = {
      {"SELECT * FROM A1 a WHERE a.k IN (SELECT id FROM C1)",
       "SELECT * FROM A1 a WHERE a.k BETWEEN 1 AND 15"},
      {"SELECT * FROM A1 a WHERE a.v NOT IN (SELECT id FROM C1) AND a.k = 2",
       "SELECT * FROM A1 a WHERE (a.v < 1 OR a.v > 15 OR a.v IS NULL) AND a.k = 2"},
      {"SELECT * FROM A1 a JOIN B1 b ON a.k = b.k WHERE b.id IN (SELECT id FROM C1)",
       "SELECT * FROM A1 a JOIN B1 b ON a.k = b.k WHERE b.id <= 15"},
  };
  for (const auto& c : cases) {
    for (const bool residual : {false, true}) {
      TDataQuery& query = tables_.Prepare(c.sql, residual).RootQuery();
      ASSERT_EQ(query.SubQueries().size(), 1u);
      query.SubQueries().front()->ResultCursor = &result;
      const JoinedRowSet rows = JoinTables::Walk(query);
      EXPECT_FALSE(rows.empty()) << c.sql;
      EXPECT_EQ(rows, tables_.Rows(c.same, true)) << c.sql;
      EXPECT_EQ(result.Filters().Count(), 1u) << c.sql;
      // Executing again replaces the filter.
      EXPECT_EQ(JoinTables::Walk(query), rows) << c.sql;
      EXPECT_EQ(result.Filters().Count(), 1u) << c.sql;
      query.Rows->StartExecution();
      EXPECT_EQ(result.Filters().Count(), 0u) << c.sql;
    }
  }
}

}  // namespace
}  // namespace veltra::testing
