// Where the conditions of a SELECT go: the WHERE pieces installed on their table's cursor or kept
// for each joined row, a LEFT OUTER JOIN's child conditions applied after the join, RIGHT OUTER
// JOIN as the swapped LEFT OUTER JOIN, executing again, '?' values, and the join analysis' errors.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "sql/optimizer/optimizer_test_support.h"
#include "sql/statements/data_query.h"
#include "sql/statements/statement_parameters.h"
#include "tables/filters/cursor_filters.h"

namespace veltra::testing {
namespace {

// The number of filters on each source table's cursor, by correlation name.
std::map<std::string, size_t> FilterCounts(TDataQuery& query) {
  std::map<std::string, size_t> counts;
  for (const auto& table : query.Select.SourceTables) {
    counts[table->CorrelationName] = table->Cursor->Filters().Count();
  }
  return counts;
}

struct PlacementCase {
  const char* sql;
  std::map<std::string, size_t> installed;  // after the WHERE passes, before the walk
  bool cursors_apply_everything;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {
 protected:
  JoinTables tables_;
};

TEST_P(PlacementTest, PiecesAreInstalledOrKeptForEachRow) {
  const PlacementCase& c = GetParam();
  TDataQuery& query = tables_.Prepare(c.sql, false).RootQuery();
  TJoinedRows& rows = *query.Rows;
  rows.StartExecution();
  rows.ApplyWhere(1, false);
  if (query.Select.Joined) rows.OrderJoins();
  rows.ApplyWhere(2, false);
  EXPECT_EQ(FilterCounts(query), c.installed) << c.sql;
  EXPECT_EQ(rows.CursorsApplyEverything(), c.cursors_apply_everything) << c.sql;

  // Residual-only: nothing on any cursor, even while the joined rows are walked.
  TDataQuery& oracle = tables_.Prepare(c.sql, true).RootQuery();
  JoinTables::Walk(oracle);
  for (const auto& [name, count] : FilterCounts(oracle)) EXPECT_EQ(count, 0u) << c.sql;
  EXPECT_FALSE(oracle.Rows->Installed()) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, PlacementTest,
    ::testing::Values(
        PlacementCase{"SELECT * FROM A1 a WHERE a.k = 3", {{"a", 1}}, true},
        // Without joins an un-optimized piece is evaluated for each row.
        PlacementCase{"SELECT * FROM A1 a WHERE a.s LIKE '%1'", {{"a", 0}}, false},
        // A single table's WHERE is one piece, installed when partly optimized.
        PlacementCase{"SELECT * FROM A1 a WHERE a.k = 3 AND a.s LIKE '%1'", {{"a", 1}}, true},
        // With joins it is installed when nothing cheaper was.
        PlacementCase{"SELECT * FROM A0 a JOIN B0 b ON a.k = b.k WHERE a.v + 1 > 30",
                      {{"a", 1}, {"b", 0}},
                      true},
        PlacementCase{"SELECT * FROM A1 a JOIN B1 b ON a.k = b.k WHERE b.w = 2 AND a.v > 10",
                      {{"a", 1}, {"b", 1}},
                      true},
        // The single-table part of an inner JOIN condition is placed like a WHERE piece.
        PlacementCase{
            "SELECT * FROM A1 a JOIN B1 b ON a.k = b.k AND a.v > 10", {{"a", 1}, {"b", 0}}, true},
        // A LEFT OUTER JOIN child's WHERE piece applies to the joined rows.
        PlacementCase{"SELECT * FROM A1 a LEFT OUTER JOIN B1 b ON a.k = b.k WHERE b.w = 2",
                      {{"a", 0}, {"b", 0}},
                      false},
        // Its ON parts stay in the join.
        PlacementCase{"SELECT * FROM A1 a LEFT OUTER JOIN B1 b ON a.k = b.k AND b.w = 2",
                      {{"a", 0}, {"b", 0}},
                      true},
        // A condition mixing tables goes to the scan expression.
        PlacementCase{"SELECT * FROM A1 a JOIN B1 b ON a.k = b.k WHERE a.id = b.w + a.k",
                      {{"a", 0}, {"b", 0}},
                      false}));

class JoinedRowsTest : public ::testing::Test {
 protected:
  JoinTables tables_;
};

TEST_F(JoinedRowsTest, LeftOuterJoinKeepsUnmatchedParentsWithNulls) {
  // A row 5 (k 5) has no C row with k 5; A row 1 (k 1, v 13) has.
  const JoinedRowSet joined =
      tables_.Rows("SELECT * FROM A1 a LEFT OUTER JOIN C1 c ON a.k = c.k", false);
  EXPECT_EQ(joined.count("5|5|15|s0|-|-|"), 1u);
  EXPECT_EQ(joined.count("1|1|13|s1|1|1|"), 1u);
  // A single-table ON part on the parent's side decides the match, not the parent row.
  const JoinedRowSet on_parent =
      tables_.Rows("SELECT * FROM A1 a LEFT OUTER JOIN C1 c ON a.k = c.k AND a.v > 40", false);
  EXPECT_EQ(on_parent.count("1|1|13|s1|-|-|"), 1u);
  EXPECT_EQ(on_parent.count("1|1|13|s1|1|1|"), 0u);
  // The same condition in WHERE drops the parent row.
  const JoinedRowSet in_where =
      tables_.Rows("SELECT * FROM A1 a LEFT OUTER JOIN C1 c ON a.k = c.k WHERE a.v > 40", false);
  EXPECT_EQ(in_where.count("1|1|13|s1|-|-|"), 0u);
  EXPECT_EQ(in_where.count("1|1|13|s1|1|1|"), 0u);
  // A WHERE piece on the child's side removes the unmatched rows instead of matching fewer.
  const JoinedRowSet child_where =
      tables_.Rows("SELECT * FROM A1 a LEFT OUTER JOIN C1 c ON a.k = c.k WHERE c.id > 10", false);
  EXPECT_EQ(child_where.count("5|5|15|s0|-|-|"), 0u);
  EXPECT_EQ(child_where.count("1|1|13|s1|11|1|"), 1u);
  EXPECT_EQ(child_where.count("1|1|13|s1|-|-|"), 0u);
}

TEST_F(JoinedRowsTest, RightOuterJoinIsTheSwappedLeftOuterJoin) {
  for (const bool residual : {false, true}) {
    const JoinedRowSet right = tables_.Rows(
        "SELECT * FROM A1 a RIGHT OUTER JOIN B1 b ON a.k = b.k AND a.v < 20", residual);
    EXPECT_EQ(right,
              tables_.Rows("SELECT * FROM B1 b LEFT OUTER JOIN A1 a ON a.k = b.k AND a.v < 20",
                           residual));
    EXPECT_GT(
        right.size(),
        tables_.Rows("SELECT * FROM A1 a JOIN B1 b ON a.k = b.k AND a.v < 20", residual).size());
  }
}

TEST_F(JoinedRowsTest, ExecutingAgainRemovesThePreviousFilters) {
  TDataQuery& query =
      tables_.Prepare("SELECT * FROM A1 a JOIN B1 b ON a.k = b.k WHERE b.w = 2 AND a.v > 10", false)
          .RootQuery();
  const JoinedRowSet first = JoinTables::Walk(query);
  const std::map<std::string, size_t> counts = FilterCounts(query);
  EXPECT_EQ(counts, (std::map<std::string, size_t>{{"a", 1}, {"b", 2}}));  // b: WHERE and join
  EXPECT_EQ(JoinTables::Walk(query), first);
  EXPECT_EQ(FilterCounts(query), counts);
}

TEST_F(JoinedRowsTest, ParametersTakeTheValuesOfEachExecution) {
  TQueryStatement& statement =
      tables_.Prepare("SELECT * FROM A1 a JOIN B1 b ON a.k = b.k AND b.w = ? WHERE a.v > ?", false);
  TDataQuery& query = statement.RootQuery();
  for (const auto& [w, v] : {std::pair{1, 10}, std::pair{3, 30}}) {
    std::vector<TParameterValue> values(2);
    for (size_t at = 0; at < 2; ++at) {
      values[at].DataType = TDataType::dtInteger;
      values[at].Bytes = std::vector<uint8_t>(4);
      StoreU32Le(values[at].Bytes->data(), static_cast<uint32_t>(at == 0 ? w : v));
    }
    AssignParameters(statement.Parser().Parameters(), values, query);
    const std::string literal =
        "SELECT * FROM A0 a JOIN B0 b ON a.k = b.k AND b.w = " + std::to_string(w) +
        " WHERE a.v > " + std::to_string(v);
    const JoinedRowSet expected = tables_.Rows(literal, true);
    EXPECT_EQ(JoinTables::Walk(query), expected) << literal;
  }
}

TEST_F(JoinedRowsTest, TableJoinedTwiceIsAPreparationError) {
  try {
    tables_.Prepare("SELECT * FROM A1 a, B1 b LEFT OUTER JOIN C1 c ON b.k = c.k WHERE a.k = c.k",
                    false);
    FAIL() << "no error";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), kErrSqlParse);
    EXPECT_EQ(error.ContextMessage(),
              "Table correlation name c is the target of multiple join conditions in the WHERE "
              "or JOIN clause in SELECT SQL statement");
  }
}

}  // namespace
}  // namespace veltra::testing
