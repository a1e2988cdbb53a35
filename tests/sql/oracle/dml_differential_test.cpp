// Every UPDATE and DELETE shape run three ways over fresh copies of the same rows: optimized over
// indexed tables, in residual-only mode over the same tables, and optimized over copies without
// any index. The three report the same number of rows and leave the same rows in every table.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "oracle_tables.h"

namespace veltra {
namespace {

using testing::OracleTables;

// One UPDATE or DELETE to run. may_change_nothing lets the residual run report zero affected rows;
// only the last entry sets it. Its `grp = 11` can never match, because OracleRowA stores grp as
// (n*3)%11, which is always 0..10.
struct OracleChange {
  const char* sql;
  bool may_change_nothing = false;
};

// GoogleTest uses this overload to print the parameter, so failure messages show the statement
// text.
void PrintTo(const OracleChange& change, std::ostream* out) { *out << change.sql; }

const OracleChange kChanges[] = {
    {"update a set val = val + 1 where grp = 3"},
    {"update a set grp = grp + 1 where grp >= 2"},
    {"update a set val = -val, name = 'x' where val > 10 and val <= 50"},
    {"update a set grp = 7 where not grp = 3 or name like 'n1%'"},
    {"update a set val = val + 100 where id in (select a_id from b where qty > 5)"},
    {"update a set val = b.qty from a, b where b.a_id = a.id and b.qty > 3"},
    {"update a set val = a.val + b.qty from a inner join b on b.a_id = a.id where a.grp = 2"},
    {"update a set val = 0 from a left outer join b on b.a_id = a.id where b.qty is null"},
    {"update a set grp = c.code from a, c where c.code = a.grp + 1"},
    {"update b set qty = qty * 2 from b, a, c where b.a_id = a.id and c.code = a.grp"},
    {"delete from a where grp = 3"},
    {"delete from a where val > 0 and name <> 'n1'"},
    {"delete from a where grp is null or val is null"},
    {"delete from b where a_id in (select id from a where grp = 1)"},
    {"delete from a, b where b.a_id = a.id and b.qty = 4"},
    {"delete from a inner join b on b.a_id = a.id where a.grp = 2"},
    {"delete from b, a, c where b.a_id = a.id and c.code = a.grp and a.val < 20"},
    {"delete from a where grp = 11", true},
};

// The statement's rows, and every table's rows afterwards (sorted).
struct ChangeOutcome {
  // The RowsAffected count that the statement's own Execute reports.
  int32_t rows = 0;
  // Each table's name followed by that table's sorted rows. The names mark where one table ends,
  // so rows shifting from one table to another cannot compare equal.
  std::vector<std::string> tables;
};

// Runs the change and then reads back all three tables. The statement lives in an inner scope, so
// it is destroyed before any read-back starts. The read-backs always use residual-only mode, so
// the same scan method collects the rows in every run.
ChangeOutcome RunChange(TDataDirectory& directory, const std::string& sql, bool residual_only) {
  ChangeOutcome outcome;
  {
    TQueryStatement statement(directory);
    statement.SetResidualOnly(residual_only);
    statement.Prepare(sql);
    outcome.rows = statement.Execute().RowsAffected;
  }
  // Sorting makes the comparison a multiset one, since each run may leave rows in a different
  // physical order.
  for (const char* table : {"a", "b", "c"}) {
    std::vector<std::string> rows =
        OracleTables::Run(directory, std::string("select * from ") + table, true).rows;
    std::sort(rows.begin(), rows.end());
    outcome.tables.push_back(table);
    outcome.tables.insert(outcome.tables.end(), rows.begin(), rows.end());
  }
  return outcome;
}

class DmlDifferentialTest : public ::testing::TestWithParam<OracleChange> {};

// Every change gets fresh tables, so no run sees another run's edits.
TEST_P(DmlDifferentialTest, ResidualOnlyAndUnindexedRunsChangeTheSameRows) {
  const OracleChange& change = GetParam();
  // The optimized and unindexed runs can share one OracleTables because they change different
  // directories (Indexed and Plain). The residual run needs its own set, because the optimized run
  // has already changed optimized_tables.Indexed().
  OracleTables optimized_tables;
  OracleTables residual_tables;
  const ChangeOutcome optimized = RunChange(optimized_tables.Indexed(), change.sql, false);
  const ChangeOutcome unindexed = RunChange(optimized_tables.Plain(), change.sql, false);
  const ChangeOutcome residual = RunChange(residual_tables.Indexed(), change.sql, true);
  // Only the residual run is required to touch rows; the equality checks below then carry that
  // requirement to the other two runs.
  if (!change.may_change_nothing) {
    EXPECT_GT(residual.rows, 0) << change.sql;
  }
  EXPECT_EQ(optimized.rows, residual.rows) << change.sql;
  EXPECT_EQ(unindexed.rows, residual.rows) << change.sql;
  EXPECT_EQ(optimized.tables, residual.tables) << change.sql;
  EXPECT_EQ(unindexed.tables, residual.tables) << change.sql;
}

// One test instance is created for each entry of kChanges.
INSTANTIATE_TEST_SUITE_P(Changes, DmlDifferentialTest, ::testing::ValuesIn(kChanges));

}  // namespace
}  // namespace veltra
