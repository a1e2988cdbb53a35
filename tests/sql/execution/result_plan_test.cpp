// Golden texts of the "Tables Involved" and "Result Set Generation" plan sections for a few
// shapes of query.
#include <gtest/gtest.h>

#include <algorithm>

#include "execution_test_support.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using Lines = std::vector<std::string>;

// Two rows under a unique primary index on id; the plan for a live SELECT * names this index as
// the result's order.
void CreateGames(ExecutionDb& db) {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("l1", TDataType::dtSmallInt)};
  TIndexDefinition primary;
  primary.unique = true;
  primary.AddField(1);
  spec.primary = primary;
  db.Create("games", std::move(spec));
  db.Insert("games", {{"1", "4"}, {"2", "4"}});
}

// The plan from "Tables Involved" on, as many lines as `expected` has.
Lines ResultPlan(ExecutionDb& db, std::string_view sql, bool live, size_t count) {
  // A fresh statement per call, so the live flag and the plan of one case do not reach the next.
  TQueryStatement statement(db.directory());
  statement.SetRequestLive(live);
  statement.Prepare(sql);
  statement.Execute({}, true);
  // The plan lines are read only after Execute has run.
  const std::vector<std::string>& plan = statement.PlanLines();
  // If the section is missing, find answers plan.end(), the count below clamps to zero and an
  // empty list is answered, so the comparison fails instead of reading past the plan.
  auto start = std::ranges::find(plan, "Tables Involved");
  // Takes at most the lines left from `start`: with 12 lines left and a count of 20, 12 lines are
  // taken, so any plan text after the expected lines is ignored.
  const auto end = start + static_cast<ptrdiff_t>(
                               std::min<size_t>(count, static_cast<size_t>(plan.end() - start)));
  return Lines(start, end);
}

// Every case expects this section: the table is opened shared and the row count is the 2 rows of
// CreateGames.
const Lines kTables = {"Tables Involved", "---------------", "",
                       "games (games) table opened shared, has 2 rows", ""};

// Puts the shared tables section and the "Result Set Generation" heading before a case's own
// lines; the total size is the count that ResultPlan takes.
Lines WithTables(const Lines& generation) {
  Lines lines = kTables;
  lines.insert(lines.end(), {"Result Set Generation", "---------------------", ""});
  lines.insert(lines.end(), generation.begin(), generation.end());
  return lines;
}

TEST(ResultPlan, GoldenTextsOfTheResultSections) {
  ExecutionDb db;
  CreateGames(db);
  // Only the first case asks for a live result; the other three ask for a canned one.
  const struct {
    const char* sql;
    bool live;
    Lines generation;
  } cases[] = {
      {"SELECT * FROM games",
       true,
       {"Result set will be live", "", "Result set will consist of one or more rows", "",
        "Result set will be ordered by the primary index for the table games", ""}},
      {"select  max(id) as mx,max(l1) as mid from games",
       false,
       {"Result set will be canned", "", "Result set will consist of one grouped row", ""}},
      {"SELECT l1, COUNT(*) AS n FROM games GROUP BY l1 HAVING l1 > 1",
       false,
       {"Result set will be canned", "", "Result set will consist of one or more grouped rows", "",
        "Result set will be grouped by the following column(s) using a temporary index:", "", "l1",
        "", "The expression:", "", "l1 > 1", "",
        // Plan lines wrap at 80 characters after a blank.
        "will be applied to each grouped row in the result set after the result set is ",
        "generated", "",
        "Result set will be ordered by the temporary index created for the grouping", ""}},
      {"SELECT DISTINCT l1 FROM games ORDER BY l1 DESC NOCASE",
       false,
       {"Result set will be canned", "", "Result set will consist of one or more distinct rows", "",
        "Duplicate result set rows will be removed using a temporary index on all of the ",
        "result set columns", "",
        "Result set will be ordered by the following column(s) using a case-insensitive ",
        "temporary index:", "", "l1 DESC", ""}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.sql);
    const Lines expected = WithTables(test.generation);
    // The expected size passes in as the count, so a longer plan still matches when its first
    // lines agree.
    EXPECT_EQ(ResultPlan(db, test.sql, test.live, expected.size()), expected);
  }
}

}  // namespace
}  // namespace veltra
