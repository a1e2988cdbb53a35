// The joined rows of SELECTs: optimized and residual-only, over indexed and unindexed copies of
// the same tables, give the same rows; LEFT and RIGHT OUTER JOIN semantics; IN sub-queries.
#include <gtest/gtest.h>

#include <string>

#include "sql/optimizer/optimizer_test_support.h"
#include "sql/statements/data_query.h"

namespace veltra::testing {
namespace {

// `sql` with {A}, {B} and {C} named after the copy `n`.
std::string Named(std::string sql, char n) {
  // Every placeholder of each table is replaced; for example, with n = '1', "FROM {A} a JOIN {B}
  // b" becomes "FROM A1 a JOIN B1 b".
  for (const char table : {'A', 'B', 'C'}) {
    const std::string place = std::string("{") + table + "}";
    // The search restarts from the beginning after each replacement; it ends because the
    // replacement text has no braces and cannot form the placeholder again.
    for (size_t at = sql.find(place); at != std::string::npos; at = sql.find(place)) {
      sql.replace(at, place.size(), std::string(1, table) + n);
    }
  }
  return sql;
}

struct DifferentialCase {
  const char* sql;
  // The expected size of the reference result, which all four runs must share.
  size_t rows;  // the size of the common result
};

class DifferentialTest : public ::testing::TestWithParam<DifferentialCase> {
 protected:
  JoinTables tables_;
};

// The residual-only run over the unindexed copies is the reference; checking its size keeps three
// runs that agree on a wrong result from passing. A multiset compares duplicate rows by count and
// ignores their order.
TEST_P(DifferentialTest, OptimizedAndResidualOnlyAgreeOnIndexedAndUnindexedTables) {
  const DifferentialCase& c = GetParam();
  const JoinedRowSet oracle = tables_.Rows(Named(c.sql, '0'), true);
  EXPECT_EQ(oracle.size(), c.rows) << c.sql;
  EXPECT_EQ(tables_.Rows(Named(c.sql, '0'), false), oracle) << c.sql;
  EXPECT_EQ(tables_.Rows(Named(c.sql, '1'), true), oracle) << c.sql;
  EXPECT_EQ(tables_.Rows(Named(c.sql, '1'), false), oracle) << c.sql;
}

// Worked count for the first case: k = id % 7 is 3 for ids 3, 10, 17, 24, 31 and 38, none of them
// a multiple of 11, which gives 6 rows. For "{C} c, {A} a WHERE a.id < 3", 15 C rows times 2 A
// rows gives 30. The last two cases add the NOJOINOPTIMIZE and JOINOPTIMIZECOSTS clauses.
INSTANTIATE_TEST_SUITE_P(
    Queries, DifferentialTest,
    ::testing::Values(
        DifferentialCase{"SELECT * FROM {A} a WHERE a.k = 3", 6},
        DifferentialCase{"SELECT * FROM {A} a WHERE a.v > 20 AND a.s = 's1'", 4},
        DifferentialCase{"SELECT * FROM {A} a WHERE NOT (a.k = 2) OR a.v IS NULL", 35},
        DifferentialCase{"SELECT * FROM {A} a WHERE a.v + 1 > 30 AND a.k IN (1, 3, 5)", 6},
        DifferentialCase{"SELECT * FROM {A} a WHERE a.s LIKE 's1%' OR a.v BETWEEN 10 AND 12", 10},
        DifferentialCase{"SELECT * FROM {A} a JOIN {B} b ON a.k = b.k", 492},
        DifferentialCase{"SELECT * FROM {A} a JOIN {B} b ON a.k = b.k WHERE a.v < 25 AND b.w = 1",
                         56},
        DifferentialCase{"SELECT * FROM {B} b JOIN {A} a ON b.k = a.k WHERE a.id = 7", 13},
        DifferentialCase{"SELECT * FROM {B} b JOIN {A} a ON b.k = a.k WHERE a.id = 8", 14},
        DifferentialCase{"SELECT * FROM {A} a LEFT OUTER JOIN {B} b ON a.k = b.k AND b.w = 2", 127},
        DifferentialCase{"SELECT * FROM {A} a LEFT OUTER JOIN {B} b ON a.k = b.k WHERE b.w = 2",
                         127},
        DifferentialCase{
            "SELECT * FROM {A} a LEFT OUTER JOIN {C} c ON a.k = c.k WHERE c.id IS NULL", 13},
        DifferentialCase{"SELECT * FROM {A} a RIGHT OUTER JOIN {C} c ON a.k = c.k", 81},
        DifferentialCase{"SELECT * FROM {A} a, {C} c WHERE a.k = c.k AND c.id < 8", 38},
        DifferentialCase{
            "SELECT * FROM {A} a, {B} b, {C} c WHERE a.k = b.k AND b.w = c.k AND a.v > 10", 1020},
        DifferentialCase{"SELECT * FROM {C} c, {A} a WHERE a.id < 3", 30},
        DifferentialCase{"SELECT * FROM {A} a JOIN {B} b ON a.k = b.k AND a.v > b.w * 10", 299},
        DifferentialCase{"SELECT * FROM {A} a JOIN {B} b ON a.k = b.k AND (a.v = 5 OR b.w = 1)",
                         136},
        DifferentialCase{"SELECT * FROM {A} a JOIN {C} c ON a.k = c.k WHERE a.v = c.id OR a.k = 1",
                         17},
        DifferentialCase{"SELECT * FROM {A} a LEFT OUTER JOIN {B} b ON a.k = b.k "
                         "LEFT OUTER JOIN {C} c ON b.w = c.k",
                         1476},
        DifferentialCase{"SELECT * FROM {A} a JOIN {B} b ON a.k = b.k JOIN {C} c ON c.k = b.w "
                         "WHERE c.id > 3 NOJOINOPTIMIZE",
                         1104},
        DifferentialCase{"SELECT * FROM {A} a JOIN {C} c ON a.k = c.k WHERE a.v BETWEEN 10 AND 30 "
                         "JOINOPTIMIZECOSTS",
                         30}));

}  // namespace
}  // namespace veltra::testing
