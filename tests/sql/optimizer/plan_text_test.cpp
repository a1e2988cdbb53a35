// The plan texts of the condition placement and the joins.
#include <gtest/gtest.h>

#include <string>

#include "sql/optimizer/optimizer_test_support.h"
#include "sql/statements/data_query.h"

namespace veltra::testing {
namespace {

// The plan lines the optimizer writes for `sql` while its joined rows are placed and walked; an
// IN sub-query's result is `sub_query_result`.
std::string PlanOf(JoinTables& tables, const std::string& sql,
                   TDataCursor* sub_query_result = nullptr) {
  // Prepared optimized, because residual-only preparation installs nothing, so it would write no
  // placement plan.
  TQueryStatement& statement = tables.Prepare(sql, false);
  // Executing switches the plan collection on (whatever the execution makes of the rows).
  try {
    // Any engine error from the execution is swallowed, since only its switching of plan
    // collection is needed here.
    statement.Execute({}, true);
  } catch (const EVELTRAEngineError&) {
  }
  // The result cursor is attached after the execution, so the walk below evaluates IN against it;
  // with the default null none is attached.
  for (const auto& sub_query : statement.RootQuery().SubQueries()) {
    sub_query->ResultCursor = sub_query_result;
  }
  // The lines that the execution wrote are dropped, so the returned text holds only what the
  // single Walk writes: placement, join ordering and the sections from AddPlanSections.
  statement.PlanLines().clear();
  JoinTables::Walk(statement.RootQuery());
  std::string plan;
  // Each line gets its own newline, which is why every expected text below ends in "\n".
  for (const std::string& line : statement.PlanLines()) plan += line + "\n";
  return plan;
}

// The costs section written for a join when JOINOPTIMIZECOSTS is absent; both full-text tests
// expect it after the join ordering sections.
constexpr std::string_view kCostsNotTaken =
    "Join Execution\n"
    "--------------\n"
    "\n"
    "Costs ARE NOT being taken into account when executing this join\n"
    "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \n"
    "optimizer to consider costs when optimizing this join\n"
    "\n";

class PlanTextTest : public ::testing::Test {
 protected:
  JoinTables tables_;
};

// B1 is declared as the driver, but the optimizer reorders so that A1 drives, and it writes the
// join expression again with a's side first. The NOT makes the b piece partially-optimized, and
// the note about it comes before the pieces.
TEST_F(PlanTextTest, WherePiecesTheNotNoteAndTheReorderedJoin) {
  EXPECT_EQ(
      PlanOf(tables_, "SELECT * FROM B1 b JOIN A1 a ON b.k = a.k WHERE a.v > 10 AND NOT (b.w = 2)"),
      "WHERE Clause Execution\n"
      "----------------------\n"
      "\n"
      "NOTE: Using a NOT operator will force an optimized condition to be partially-\n"
      "optimized due to the need for an additional record scan to remove deleted \n"
      "records\n"
      "\n"
      "The expression:\n"
      "\n"
      "a.v > 10\n"
      "\n"
      "is OPTIMIZED, covers 28 rows or index keys, costs 352 bytes, and will be \n"
      "applied to the A1 table (a) before any joins\n"
      "\n"
      "The expression:\n"
      "\n"
      "NOT b.w = 2\n"
      "\n"
      "is PARTIALLY-OPTIMIZED, covers 90 rows or index keys, costs 378 bytes, and will \n"
      "be applied to the B1 table (b) before any joins\n"
      "\n"
      "Join Ordering\n"
      "-------------\n"
      "\n"
      "The driver table is the B1 table (b)\n"
      "\n"
      "The B1 table (b) is joined to the A1 table (a) with the INNER JOIN expression:\n"
      "\n"
      "b.k = a.k\n"
      "\n"
      "Optimizer will attempt to re-order the joins to a more optimal order\n"
      "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the \n"
      "optimizer to leave the joins in their declared order\n"
      "\n"
      "Optimized Join Ordering\n"
      "-----------------------\n"
      "\n"
      "The driver table is the A1 table (a)\n"
      "\n"
      "The A1 table (a) is joined to the B1 table (b) with the INNER JOIN expression:\n"
      "\n"
      "a.k = b.k\n"
      "\n" +
          std::string(kCostsNotTaken) +
          "The expression:\n"
          "\n"
          "a.k = b.k\n"
          "\n"
          "is OPTIMIZED\n"
          "\n");
}

// NOJOINOPTIMIZE keeps the declared order. The WHERE mixes both tables, so it becomes the scan
// expression, and the ON condition is split at its top AND: a.k = c.k is optimized, while the OR
// that spans both tables is not.
TEST_F(PlanTextTest, NoJoinOptimizeTheScanExpressionAndTheExtraCondition) {
  EXPECT_EQ(PlanOf(tables_,
                   "SELECT * FROM A1 a JOIN C1 c ON a.k = c.k AND (a.v = 5 OR c.id = 1) "
                   "WHERE a.id + c.id > 3 NOJOINOPTIMIZE"),
            "Join Ordering\n"
            "-------------\n"
            "\n"
            "The driver table is the A1 table (a)\n"
            "\n"
            "The A1 table (a) is joined to the C1 table (c) with the INNER JOIN expression:\n"
            "\n"
            "a.k = c.k AND (a.v = 5 OR c.id = 1)\n"
            "\n"
            "The joins have not been attempted to be optimized due to the inclusion of the \n"
            "NOJOINOPTIMIZE clause\n"
            "\n"
            "Scan Expression Execution\n"
            "-------------------------\n"
            "\n"
            "The expression:\n"
            "\n"
            "a.id + c.id > 3\n"
            "\n"
            "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \n"
            "the result set is generated\n"
            "\n" +
                std::string(kCostsNotTaken) +
                "The expression:\n"
                "\n"
                "a.k = c.k\n"
                "\n"
                "is OPTIMIZED\n"
                "\n"
                "The expression:\n"
                "\n"
                "a.v = 5 OR c.id = 1\n"
                "\n"
                "is UN-OPTIMIZED\n"
                "\n");
}

// Only fragments are matched, so the order of the sections and the exact cost figures of the other
// lines are not pinned.
TEST_F(PlanTextTest, OuterJoinTargetsAndJoinCosts) {
  const std::string plan = PlanOf(tables_,
                                  "SELECT * FROM A1 a LEFT OUTER JOIN C1 c ON a.k = c.k WHERE "
                                  "c.id > 3 AND a.s LIKE '%1' JOINOPTIMIZECOSTS");
  // c.id > 3 targets the OUTER join's child, so it is kept for each candidate row; a.s LIKE '%1'
  // covers all 40 A1 rows, because s has no index.
  for (const char* part : {
           "c.id > 3\n\nwill be applied to each candidate row in the result set as the result set "
           "is \ngenerated due to the C1 table (c) being the target of an OUTER join\n",
           "a.s LIKE '%1'\n\nis UN-OPTIMIZED, covers 40 rows or index keys, costs 1920 bytes, and "
           "will be \napplied to the A1 table (a) before any joins\n",
           "The joins are already in optimal order and cannot be optimized any further\n",
           "Costs ARE being taken into account when executing this join\n",
           "a.k = c.k\n\nis OPTIMIZED and is estimated to cost 29 bytes per candidate row\n",
       }) {
    // On failure the message shows the missing fragment and then the whole plan.
    EXPECT_NE(plan.find(part), std::string::npos) << part << "\n---\n" << plan;
  }
}

TEST_F(PlanTextTest, SubQueryExecution) {
  // C1 itself, opened as a cursor, stands as the sub-query's result.
  TDataCursor result(tables_.directory());
  result.SetTableName("C1");
  result.OpenCursor();
  const std::string plan =
      PlanOf(tables_, "SELECT * FROM A1 a WHERE a.k IN (SELECT id FROM C1)", &result);
  // The match stops at "estimated to cost ", so the cost figure itself is not pinned.
  const std::string_view expected =
      "Sub-Query Execution\n"
      "-------------------\n"
      "\n"
      "The expression:\n"
      "\n"
      "a.k IN (SELECT id FROM C1)\n"
      "\n"
      "is OPTIMIZED and is estimated to cost ";
  EXPECT_NE(plan.find(expected), std::string::npos) << plan;
  // A second search, starting just past the start of the first match, shows that one walk writes
  // the sub-query section only once.
  EXPECT_EQ(plan.find("Sub-Query Execution", plan.find(expected) + 1), std::string::npos) << plan;
}

}  // namespace
}  // namespace veltra::testing
